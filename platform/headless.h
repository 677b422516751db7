// The headless platform (library mode13_platform_headless): the virtual VGA
// clock of platform/platform.h without a window and without sleeping. Tests and
// the recorder link it instead of mode13_platform_sdl and watch every
// presentation through this header.
//
// Virtual time only moves through the platform: a delay adds its length, a
// screen copy runs the clock on to the retrace that ends it. Building a frame
// takes no virtual time. Each retrace that passes while the display is open is
// one presentation, handed to the callback with the screen and palette as they
// stand at that retrace.
//
// Key events are scripted: at a virtual time, after a given presentation or
// after a given screen copy. The scan code then stays until the next event,
// as a keyboard port holds its last byte; a press that no poll has read yet
// stays until one has (platform/platform.h). As on the SDL platform, an event
// taken in during a wait (a delay or a screen copy: every presentation or
// copy event, and a timed one that falls inside a wait) is hidden from the
// one poll that directly follows the wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The clock counts ticks of 1/7,000,000 s: a retrace is 100,000 ticks and a
// delay unit (10 us) 70 ticks, so both are exact.
constexpr int64_t HEADLESS_TICKS_PER_SECOND = 7000000;
constexpr int64_t HEADLESS_TICKS_PER_RETRACE = HEADLESS_TICKS_PER_SECOND / 70;
constexpr int64_t HEADLESS_TICKS_PER_DELAY_UNIT = 70;

// One presentation: a retrace that passed while the display was open.
struct HeadlessPresentation {
    int64_t number;          // 1 for the first presentation after a reset
    int64_t screen_copies;   // screen copies so far, the one under way included
    bool ends_copy;          // this retrace ends a screen copy (it shows a new frame)
    int64_t ticks;           // virtual time of the retrace
    double show_time;        // the same in seconds
    const uint8_t* screen;   // 64000 palette indices, valid during the callback
    const uint8_t* palette;  // 768 components 0..63, entry e at 3e, 3e+1, 3e+2
    uint64_t hash;           // headless_hash(screen, palette)
};

using HeadlessPresentCallback = std::function<void(const HeadlessPresentation&)>;

struct HeadlessStats {
    int64_t presents;        // retraces shown since the reset
    int64_t screen_copies;   // calls of platform_present_copy since the reset
    int64_t ticks;           // virtual time since the reset
    double show_time;        // the same in seconds
    bool graphics_mode;      // the display is open now
    int32_t graphics_mode_calls;
    int32_t text_mode_calls;
    uint64_t last_hash;      // hash of the last presentation, 0 before any
};

// Called at every presentation; an empty function removes it. The hash is only
// computed while a callback is set.
void headless_set_present_callback(HeadlessPresentCallback callback);
HeadlessStats headless_stats();

// Scripted key events (PC set 1 scan codes: Escape down 1, up 129).
// At virtual time seconds (0 or less: before anything else happens).
void headless_key_at_time(double seconds, uint8_t scan_code);
// Right after presentation number (1-based) has been shown.
void headless_key_at_present(int64_t number, uint8_t scan_code);
// Right after screen copy number (1-based) has been presented.
void headless_key_at_copy(int64_t number, uint8_t scan_code);
// The user closes the window right after presentation number: the next
// platform call that takes in events throws PlatformQuit.
void headless_close_window_at_present(int64_t number);
// The next platform_set_graphics_mode throws PlatformNoDisplay with this reason.
void headless_fail_display(const std::string& reason);

// Back to the start: clock 0, counts 0, display closed, screen and palette
// zero, scan code 0, no scripted events, no callback, no display failure.
void headless_reset();

// 64-bit FNV-1a over the 64000 screen bytes, then the 768 palette bytes.
uint64_t headless_hash(const uint8_t* screen, const uint8_t* palette);
