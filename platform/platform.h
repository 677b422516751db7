// The display, keyboard and clock that the show runs on: a 320x200 screen of
// palette indices, a 256-entry palette of 6-bit components, the scan code of
// the last key event, and a virtual VGA clock.
//
// Two implementations, chosen by what a program links:
//   mode13_platform_sdl       an SDL2 window, paced in real time (sleeps, never spins)
//   mode13_platform_headless  the same clock without sleeping, every presentation
//                             handed to the test or tool (platform/headless.h)
//
// The clock. A retrace comes every 1/70 s. At every retrace that passes, the
// platform shows the screen and the palette as they are at that moment, so a
// palette fade is seen smoothly on an unchanged frame. A copy onto the screen
// presents: it lasts until the second retrace after the previous screen copy
// (at most 35 frames per second) and never less than up to the next retrace.
// A delay of n units lasts n x 10 us. Key events are taken in at presents, at
// retraces and, between them, at most once per millisecond of real time.
//
// A press is read at least once: events that come while the scan code is a
// press that no poll has read yet wait behind it, so a key pressed and
// released between two polls reads as pressed once, then as released.
//
// A key event taken in while the platform waits (a delay or a screen copy)
// is hidden from the one poll that directly follows the wait; it shows from
// the next poll, or from the start of the next wait. The show's loops were
// made to run flat out, so a key pressed during a frame met the renderer's
// polls between faces before the loop's own test; with the waits of pacing,
// this keeps that order (see platform/vga_clock.h).
//
// Closing the window throws PlatformQuit out of whichever call noticed it; the
// show's entry catches it and runs its ending steps. A display that cannot be
// opened throws PlatformNoDisplay out of platform_set_graphics_mode.
#pragma once

#include <cstdint>
#include <string>

// Thrown when the user closes the window: the show ends through its ending steps, exit 0.
struct PlatformQuit {};

// Thrown by platform_set_graphics_mode when there is no display to open.
struct PlatformNoDisplay {
    std::string reason;  // e.g. the windowing system's own message
};

// Component indices for platform_palette_component.
constexpr int PLATFORM_RED = 0;
constexpr int PLATFORM_GREEN = 1;
constexpr int PLATFORM_BLUE = 2;

constexpr int PLATFORM_RETRACE_HZ = 70;

// How the window opens, set before platform_set_graphics_mode: the screen
// scaled by a whole factor (320N x 240N at 4:3; 0 for the default 1280x960)
// and whether it starts fullscreen. The headless platform has no window and
// keeps none of it.
struct PlatformWindowOptions {
    int scale = 0;
    bool fullscreen = false;
};
constexpr int PLATFORM_MAX_SCALE = 16;
void platform_set_window_options(const PlatformWindowOptions& options);

// Opens the 320x200 display; clears the screen memory and blacks the whole palette.
void platform_set_graphics_mode();
// Closes the display and leaves the terminal as it was; safe when it is not open.
void platform_set_text_mode();
// The 64000 bytes of screen memory, pixel (x, y) at y * 320 + x; valid for the whole run.
uint8_t* platform_screen_memory();
// Call after a whole frame was copied onto the screen memory: presents it and waits as above.
void platform_present_copy();
// Writes palette entry index; each component keeps its low 6 bits.
void platform_set_palette_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Reads one component (PLATFORM_RED, _GREEN or _BLUE) of palette entry index: 0..63.
uint8_t platform_palette_component(uint8_t index, int component);
// Scan code of the last key event (PC set 1: a press is the code, its release the code + 128); 0 before any.
uint8_t platform_last_scan_code();
// Waits units x 10 us on the virtual clock, showing every retrace that passes.
void platform_delay(int32_t units);
