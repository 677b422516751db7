// The device menu in the terminal, shown before the window opens.
//
// First menu: the output devices ("Default output device", then each device
// by name) and "No sound". Enter on a device leads to the second menu, the
// mixing rate; Enter there confirms, Escape goes back to the first menu.
// Escape in the first menu, "No sound", or the end of the input leave with no
// device. Up/Down (or k/j) move, Enter confirms.
//
// The menu logic is a small state machine fed with keys, so it can be
// driven without a terminal; sound_menu_run puts a terminal into raw mode
// for it and always restores the terminal's settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int SOUND_MENU_RATES[] = {48000, 44100, 32000, 22050};
constexpr int SOUND_MENU_RATE_COUNT = 4;

enum SoundMenuKey {
    MENU_KEY_NONE,    // a byte or sequence the menu ignores
    MENU_KEY_UP,
    MENU_KEY_DOWN,
    MENU_KEY_ENTER,
    MENU_KEY_ESCAPE,
    MENU_KEY_END,        // input closed (or Ctrl-D): leave with no device
    MENU_KEY_INTERRUPT,  // Ctrl-C
};

struct SoundMenuChoice {
    bool device = false;     // false: no sound
    int device_index = -1;   // -1: the default device, else an index into the names
    int rate = 48000;
};

struct SoundMenu {
    std::vector<std::string> devices;  // names as shown (already made printable)
    int level = 0;                     // 0: devices, 1: mixing rate
    int cursor = 0;                    // in the current level
    int device_cursor = 0;             // kept when going back from level 1
    bool done = false;
    SoundMenuChoice choice;
};

// Starts a menu over the given device names (control characters are shown
// as '?', long names cut at a character boundary).
void sound_menu_begin(SoundMenu* menu, const std::vector<std::string>& device_names);
// Applies one key; sets done (and choice) when the menu is finished.
void sound_menu_key(SoundMenu* menu, SoundMenuKey key);
// The whole screen as the terminal shows it, lines ending in "\r\n".
std::string sound_menu_screen(const SoundMenu& menu);

// Decodes one key from the start of bytes; *used gets how many bytes it
// took, or 0 when the bytes begin a sequence that is not complete yet. A
// lone Escape byte is Escape only when escape_complete says that nothing
// followed it in time (else it may begin an arrow key's sequence).
SoundMenuKey sound_menu_decode(const uint8_t* bytes, size_t size, bool escape_complete, size_t* used);

// Runs the menu on a terminal: in_fd in raw mode (restored on every way
// out, also when a signal ends the program meanwhile), the screen drawn on
// out_fd in the terminal's alternate screen, which is left again afterwards.
// Ctrl-C restores the terminal and then interrupts the program as usual.
SoundMenuChoice sound_menu_run(int in_fd, int out_fd, const std::vector<std::string>& device_names);
