#include "platform/sound_menu.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// Device names come from the audio system; keep them to one screen line
// and out of the terminal's control sequences.
constexpr size_t MENU_NAME_BYTES = 60;
// How long a lone Escape byte waits for the rest of an arrow key.
constexpr int MENU_ESCAPE_WAIT_MS = 100;

constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l";  // alternate screen, cursor hidden
constexpr char LEAVE_SCREEN[] = "\x1b[?25h\x1b[?1049l";
constexpr char CLEAR_SCREEN[] = "\x1b[H\x1b[2J";

std::string printable_name(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    if (out.size() > MENU_NAME_BYTES) {
        size_t cut = MENU_NAME_BYTES;
        // Step back over UTF-8 continuation bytes so no character is split.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out += "...";
    }
    return out.empty() ? "?" : out;
}

int item_count(const SoundMenu& menu) {
    // Default device, the named devices, "No sound"; or the rates.
    return menu.level == 0 ? static_cast<int>(menu.devices.size()) + 2 : SOUND_MENU_RATE_COUNT;
}

std::string device_label(const SoundMenu& menu, int item) {
    if (item == 0) return "Default output device";
    if (item <= static_cast<int>(menu.devices.size())) return menu.devices[item - 1];
    return "No sound";
}

void finish(SoundMenu* menu, bool device) {
    menu->done = true;
    menu->choice.device = device;
    if (device) {
        menu->choice.device_index = menu->device_cursor - 1;
        menu->choice.rate = SOUND_MENU_RATES[menu->cursor];
    } else {
        menu->choice.device_index = -1;
    }
}

// The terminal as found, for the way out and for a signal that ends the
// program while the menu runs.
struct MenuTerminal {
    int in_fd = -1;
    int out_fd = -1;
    termios saved{};
    volatile sig_atomic_t raw = 0;
};
MenuTerminal menu_terminal;

constexpr int MENU_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};  // SIGINT first
constexpr int MENU_SIGNAL_COUNT = 4;

void restore_terminal() {
    if (!menu_terminal.raw) return;
    menu_terminal.raw = 0;
    // write and tcsetattr are async-signal-safe: this also runs from a signal.
    // The mode first, so that whoever sees the screen switch back finds the
    // terminal already as it was.
    tcsetattr(menu_terminal.in_fd, TCSADRAIN, &menu_terminal.saved);
    ssize_t ignored = write(menu_terminal.out_fd, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    (void)ignored;
}

// A signal that ends the program while the menu runs (SIGTERM, a hangup, a
// SIGINT from outside): the terminal is put back first, then the signal
// takes its default action. The default is wanted even where a library had
// a handler of its own (SDL turns SIGINT and SIGTERM into a quit event that
// nobody reads while the menu waits for a key).
void restore_and_end(int signal_number) {
    restore_terminal();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads more input into buffer; false when the input has closed. With a
// timeout, true and nothing read means nothing came in time.
bool read_more(int fd, std::string* buffer, int timeout_ms) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) return true;
        char chunk[64];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        buffer->append(chunk, static_cast<size_t>(n));
        return true;
    }
}

}  // namespace

void sound_menu_begin(SoundMenu* menu, const std::vector<std::string>& device_names) {
    *menu = SoundMenu{};
    for (const std::string& name : device_names) menu->devices.push_back(printable_name(name));
}

void sound_menu_key(SoundMenu* menu, SoundMenuKey key) {
    if (menu->done) return;
    const int count = item_count(*menu);
    switch (key) {
        case MENU_KEY_UP: menu->cursor = (menu->cursor + count - 1) % count; break;
        case MENU_KEY_DOWN: menu->cursor = (menu->cursor + 1) % count; break;
        case MENU_KEY_ENTER:
            if (menu->level == 1) {
                finish(menu, true);
            } else if (menu->cursor == count - 1) {
                finish(menu, false);  // "No sound"
            } else {
                menu->device_cursor = menu->cursor;
                menu->level = 1;
                menu->cursor = 0;  // the default rate
            }
            break;
        case MENU_KEY_ESCAPE:
            if (menu->level == 1) {
                menu->level = 0;
                menu->cursor = menu->device_cursor;
            } else {
                finish(menu, false);
            }
            break;
        case MENU_KEY_END:
        case MENU_KEY_INTERRUPT: finish(menu, false); break;
        case MENU_KEY_NONE: break;
    }
}

std::string sound_menu_screen(const SoundMenu& menu) {
    std::string s = CLEAR_SCREEN;
    s += "  mode13 sound setup\r\n\r\n";
    if (menu.level == 0) {
        s += "  Output device\r\n\r\n";
    } else {
        s += "  Device: " + device_label(menu, menu.device_cursor) + "\r\n";
        s += "  Mixing rate\r\n\r\n";
    }
    for (int i = 0; i < item_count(menu); ++i) {
        s += i == menu.cursor ? "  > " : "    ";
        s += menu.level == 0 ? device_label(menu, i)
                             : std::to_string(SOUND_MENU_RATES[i]) + " Hz";
        s += "\r\n";
    }
    s += menu.level == 0 ? "\r\n  Up/Down: choose   Enter: confirm   Escape: no sound\r\n"
                         : "\r\n  Up/Down: choose   Enter: start   Escape: back\r\n";
    return s;
}

SoundMenuKey sound_menu_decode(const uint8_t* bytes, size_t size, bool escape_complete, size_t* used) {
    *used = 0;
    if (size == 0) return MENU_KEY_NONE;
    const uint8_t c = bytes[0];
    if (c == 0x1b) {
        if (size == 1) {
            if (!escape_complete) return MENU_KEY_NONE;  // wait for more
            *used = 1;
            return MENU_KEY_ESCAPE;
        }
        if (bytes[1] != '[' && bytes[1] != 'O') {
            *used = 1;  // Escape, then another key typed quickly
            return MENU_KEY_ESCAPE;
        }
        // A control sequence: parameters, then a final byte in 0x40..0x7e.
        for (size_t i = 2; i < size; ++i) {
            if (bytes[i] >= 0x40 && bytes[i] <= 0x7e) {
                *used = i + 1;
                if (i == 2 && bytes[i] == 'A') return MENU_KEY_UP;
                if (i == 2 && bytes[i] == 'B') return MENU_KEY_DOWN;
                return MENU_KEY_NONE;
            }
        }
        if (escape_complete) {
            *used = size;  // a broken sequence: drop it
        }
        return MENU_KEY_NONE;
    }
    *used = 1;
    switch (c) {
        case '\r':
            if (size > 1 && bytes[1] == '\n') *used = 2;  // one Enter sent as CR LF
            return MENU_KEY_ENTER;
        case '\n': return MENU_KEY_ENTER;
        case 'k': return MENU_KEY_UP;
        case 'j': return MENU_KEY_DOWN;
        case 0x03: return MENU_KEY_INTERRUPT;
        case 0x04: return MENU_KEY_END;
        default: return MENU_KEY_NONE;
    }
}

SoundMenuChoice sound_menu_run(int in_fd, int out_fd, const std::vector<std::string>& device_names) {
    SoundMenu menu;
    sound_menu_begin(&menu, device_names);

    termios saved{};
    if (tcgetattr(in_fd, &saved) != 0) return menu.choice;  // not a terminal: no device
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the screen is written with its own "\r\n"
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    menu_terminal.in_fd = in_fd;
    menu_terminal.out_fd = out_fd;
    menu_terminal.saved = saved;
    struct sigaction action{};
    action.sa_handler = restore_and_end;
    sigemptyset(&action.sa_mask);
    struct sigaction old_actions[MENU_SIGNAL_COUNT];
    bool caught[MENU_SIGNAL_COUNT] = {};
    for (int i = 0; i < MENU_SIGNAL_COUNT; ++i) {
        // A signal the program ignores (SIGHUP under nohup) stays ignored.
        sigaction(MENU_SIGNALS[i], nullptr, &old_actions[i]);
        if (old_actions[i].sa_handler == SIG_IGN) continue;
        sigaction(MENU_SIGNALS[i], &action, nullptr);
        caught[i] = true;
    }

    bool interrupted = false;
    menu_terminal.raw = 1;  // before the switch, so a signal right after it still restores
    if (tcsetattr(in_fd, TCSAFLUSH, &raw) != 0) {
        menu_terminal.raw = 0;
    } else {
        write_all(out_fd, ENTER_SCREEN);
        write_all(out_fd, sound_menu_screen(menu));
        std::string input;
        bool open = true;
        while (!menu.done) {
            size_t used = 0;
            SoundMenuKey key = sound_menu_decode(reinterpret_cast<const uint8_t*>(input.data()),
                                                 input.size(), !open, &used);
            if (used == 0) {
                if (!open) {
                    key = MENU_KEY_END;
                } else {
                    // An incomplete sequence waits briefly; an empty buffer waits.
                    const size_t before = input.size();
                    open = read_more(in_fd, &input, input.empty() ? -1 : MENU_ESCAPE_WAIT_MS);
                    if (open && input.size() == before && !input.empty()) {
                        // Nothing followed in time: decode what is there as complete.
                        key = sound_menu_decode(reinterpret_cast<const uint8_t*>(input.data()),
                                                input.size(), true, &used);
                        input.erase(0, used);
                    } else {
                        continue;
                    }
                }
            } else {
                input.erase(0, used);
            }
            if (key == MENU_KEY_INTERRUPT) interrupted = true;
            if (key == MENU_KEY_NONE) continue;
            sound_menu_key(&menu, key);
            if (!menu.done) write_all(out_fd, sound_menu_screen(menu));
        }
    }
    restore_terminal();
    for (int i = 0; i < MENU_SIGNAL_COUNT; ++i)
        if (caught[i]) sigaction(MENU_SIGNALS[i], &old_actions[i], nullptr);
    // Ctrl-C in the menu ends the program as it does everywhere (unless
    // the program ignores SIGINT), with the terminal already as it was.
    if (interrupted && caught[0]) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    return menu.choice;
}
