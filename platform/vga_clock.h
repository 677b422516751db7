// The virtual VGA clock shared by the SDL and the headless platform, with the
// screen memory, palette and scan code that both keep. Internal to platform/.
//
// Time is counted in ticks of 1/7,000,000 s so that a retrace (1/70 s,
// 100,000 ticks) and a delay unit (10 us, 70 ticks) are both whole numbers.
// Retrace k falls at k x 100,000 ticks.
#pragma once

#include <cstdint>

#include "platform/picture_types.h"

constexpr int64_t VGA_TICKS_PER_SECOND = 7000000;
constexpr int64_t VGA_TICKS_PER_RETRACE = VGA_TICKS_PER_SECOND / 70;
constexpr int64_t VGA_TICKS_PER_DELAY_UNIT = 70;

// What a platform supplies to the clock.
struct VgaBackend {
    // Real time in ticks since the clock started; the headless platform returns 0.
    int64_t (*real_now)();
    // Sleeps until real time reaches the tick. exact: a retrace is due then, so
    // sleep for the whole gap; otherwise a gap under a millisecond may be left
    // to the next wait, since the virtual timeline keeps the total exact.
    void (*wait_until)(int64_t tick, bool exact);
    // Shows the screen and palette as they are; ends_copy marks the retrace
    // that ends a screen copy.
    void (*show)(bool ends_copy);
    // Takes in key and window events.
    void (*take_events)();
    // Nothing can change the screen or the palette while the program waits,
    // so after the first retrace of a wait the others would show the same
    // picture again. A backend that only needs what changes sets this: the
    // clock then shows the picture of a wait's first retrace as the wait
    // begins (a fraction of a retrace early; nothing could change it in
    // between) and sleeps across the retraces that follow, several at once,
    // taking in events every VGA_RETRACES_PER_QUIET_STEP retraces. The
    // headless platform leaves it off and sees every retrace.
    bool skip_repeated_retraces = false;
};

constexpr int64_t VGA_RETRACES_PER_QUIET_STEP = 6;  // about 86 ms

// The keyboard port: the scan code the show reads, the byte of the last key
// event, with two rules on top.
//
// A press is read at least once. While the port holds a press that no poll
// has read yet, later events queue behind it; a poll that reads it lets the
// queue move on. So a key pressed and released between two polls (a quick
// tap, or one that falls inside a wait) still reads as pressed once, then
// as released. Of the events queued behind, only presses are kept for their
// own read (a release or a repeat of the same press adds nothing to read).
//
// A change taken in while the clock waits (a delay or a screen copy) is
// hidden from the one poll that directly follows the wait, and shows from
// the next poll or from the start of the next wait, whichever comes first.
//
// Why: the show's frame loops were written to run flat out, so nearly all of
// a frame's time went into drawing it, where a 3D part's renderer polls
// between faces; the loop's own test came right after the copy. Pacing adds a
// wait between the two. A key that arrives during that wait reaches the
// polls in the same order as it would have without the wait: Escape in a 3D
// part still ends the show, in a 2D part it ends the part one frame later.
constexpr int VGA_KEY_QUEUE_SIZE = 8;
struct VgaKeyboard {
    uint8_t scan_code = 0;
    bool press_unread = false;  // scan_code is a press that no poll has read yet
    // Events behind the port's byte, oldest first; all but the last are presses.
    uint8_t queued[VGA_KEY_QUEUE_SIZE]{};
    int queued_count = 0;
    bool hide_once = false;  // the next poll still reads the port's byte as it is
};

struct VgaClock {
    int64_t ticks = 0;                 // virtual time
    int64_t last_retrace = 0;          // the last retrace that passed (shown or not)
    int64_t last_copy_retrace = -2;    // the retrace that ended the last screen copy
    int64_t screen_copies = 0;
    bool waiting = false;              // inside a delay or a screen copy
    VgaKeyboard keyboard;
};

// The display state both platforms keep: what the screen memory and the DAC hold.
struct VgaState {
    FrameBuffer screen{};
    uint8_t palette[768]{};
};

// A key event (set 1 scan code) taken in by a platform, in or out of a wait.
void vga_key_event(VgaClock* clock, uint8_t scan_code);
// What a poll of the keyboard port reads.
uint8_t vga_poll_scan_code(VgaClock* clock);

// Brings virtual time up to real time (a no-op when real time lags behind);
// retraces that real time has already left behind pass unseen.
void vga_clock_sync(VgaClock* clock, const VgaBackend& backend);
// A delay of units x 10 us, showing each retrace that passes. units <= 0: no time.
void vga_clock_delay(VgaClock* clock, const VgaBackend& backend, int32_t units);
// A screen copy: runs on to the second retrace after the previous copy, and at
// least to the next retrace, showing each one that passes.
void vga_clock_present_copy(VgaClock* clock, const VgaBackend& backend);

// Palette writes keep the low 6 bits of each component.
void vga_set_palette_entry(VgaState* state, uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// Where the 320x200 picture goes in an output of width x height pixels: the
// largest whole multiple of 320x240 that fits (one screen pixel 1.2 times as
// tall as wide, so the picture is 4:3), at least one, centred.
struct VgaArea {
    int x, y, width, height;
    bool operator==(const VgaArea&) const = default;
};
VgaArea vga_shown_area(int width, int height);

// The 8-bit display value of a 6-bit component: (v << 2) | (v >> 4), so 63 is 255.
inline uint8_t vga_component_to_8bit(uint8_t v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}
