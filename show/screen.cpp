#include "show/screen.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

uint8_t* const screen = platform_screen_memory();
FrameBuffer back_buffer;

void set_graphics_mode() { platform_set_graphics_mode(); }

void set_text_mode() { platform_set_text_mode(); }

void set_palette_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    platform_set_palette_entry(index, red, green, blue);
}

uint8_t get_palette_red(uint8_t index) { return platform_palette_component(index, PLATFORM_RED); }
uint8_t get_palette_green(uint8_t index) { return platform_palette_component(index, PLATFORM_GREEN); }
uint8_t get_palette_blue(uint8_t index) { return platform_palette_component(index, PLATFORM_BLUE); }

bool escape_pressed() { return platform_last_scan_code() == KEY_ESCAPE; }

void clear_frame(uint8_t value, uint8_t* frame) { std::memset(frame, value, FRAME_SIZE); }

void copy_frame(const uint8_t* source, uint8_t* target) {
    if (source != target) std::memcpy(target, source, FRAME_SIZE);
    if (target == screen) platform_present_copy();
}

void busy_delay(int32_t units) { platform_delay(units); }

void black_palette(int count) {
    int end = std::min(count, 256);
    for (int i = 0; i < end; ++i) set_palette_entry(static_cast<uint8_t>(i), 0, 0, 0);
}

void set_palette_from_head(const ImageHead* head) {
    const uint8_t* rgb = head->palette.rgb;
    for (int i = 0; i < 256; ++i) set_palette_entry(static_cast<uint8_t>(i), rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

namespace {

uint8_t palette_component(uint8_t index, int component) {
    switch (component) {
        case 0: return get_palette_red(index);
        case 1: return get_palette_green(index);
        default: return get_palette_blue(index);
    }
}

}  // namespace

// Each step raises a working component by one while the displayed one is
// still below the target. Sixty steps, so a target of 61..63 stops at 60.
void fade_in(ImageHead* head, int32_t delay) {
    black_palette(255);
    ImageHead target;
    std::memcpy(&target, head, sizeof target);
    std::memset(head, 0, sizeof *head);
    uint8_t* working = head->palette.rgb;
    for (int step = 0; step < FADE_STEPS; ++step) {
        for (int e = 1; e < 256; ++e) {
            uint8_t index = static_cast<uint8_t>(e);
            for (int c = 0; c < 3; ++c) {
                if (palette_component(index, c) < target.palette.rgb[3 * e + c]) working[3 * e + c] += 1;
            }
            set_palette_entry(index, working[3 * e], working[3 * e + 1], working[3 * e + 2]);
            busy_delay(delay);
        }
    }
}

// Each step lowers the head's component by one while the displayed one is
// above 0. The head component is never taken below 0 either: when the head
// and the registers disagree, wrapping to 255 would flash the colour at full
// brightness.
void fade_out(ImageHead* head, int32_t delay) {
    uint8_t* working = head->palette.rgb;
    for (int step = 0; step < FADE_STEPS; ++step) {
        for (int e = 1; e < 256; ++e) {
            uint8_t index = static_cast<uint8_t>(e);
            for (int c = 0; c < 3; ++c) {
                if (palette_component(index, c) > 0 && working[3 * e + c] > 0) working[3 * e + c] -= 1;
            }
            set_palette_entry(index, working[3 * e], working[3 * e + 1], working[3 * e + 2]);
            busy_delay(delay);
        }
    }
}
