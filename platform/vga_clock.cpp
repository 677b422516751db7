#include "platform/vga_clock.h"

#include <algorithm>

namespace {

bool is_press(uint8_t scan_code) { return scan_code != 0 && scan_code < 0x80; }

// Moves queued events onto the port until it holds a press that waits to be
// read, or the queue is empty.
void advance_keys(VgaKeyboard* keyboard) {
    int taken = 0;
    while (!keyboard->press_unread && taken < keyboard->queued_count) {
        keyboard->scan_code = keyboard->queued[taken++];
        keyboard->press_unread = is_press(keyboard->scan_code);
    }
    if (taken == 0) return;
    keyboard->queued_count -= taken;
    std::copy(keyboard->queued + taken, keyboard->queued + taken + keyboard->queued_count, keyboard->queued);
}

void queue_key(VgaKeyboard* keyboard, uint8_t scan_code) {
    int& count = keyboard->queued_count;
    const uint8_t last = count > 0 ? keyboard->queued[count - 1]
                                   : keyboard->press_unread ? keyboard->scan_code : uint8_t{0};
    // The same press again (a key's repeat) waits behind itself for nothing.
    if (is_press(scan_code) && scan_code == last) return;
    // A release or other code at the end is passed over by the next event.
    if (count > 0 && (!is_press(last) || count == VGA_KEY_QUEUE_SIZE)) {
        keyboard->queued[count - 1] = scan_code;
        return;
    }
    keyboard->queued[count++] = scan_code;
}

// Marks the clock as waiting; a key taken in meanwhile is hidden from the
// poll that follows. Also when an exception (a closed window) leaves the wait.
struct Wait {
    explicit Wait(VgaClock* clock) : clock(clock) {
        advance_keys(&clock->keyboard);
        clock->keyboard.hide_once = false;
        clock->waiting = true;
    }
    ~Wait() {
        clock->waiting = false;
        if (clock->keyboard.queued_count > 0) clock->keyboard.hide_once = true;
    }
    VgaClock* clock;
};

// Runs the clock on to target, showing every retrace in (ticks, target].
// copy_retrace is the retrace that ends a screen copy, or -1.
void advance_to(VgaClock* clock, const VgaBackend& backend, int64_t target, int64_t copy_retrace) {
    Wait wait(clock);
    bool shown = false;
    // Nothing can change the picture between now and the wait's first
    // retrace, so a backend that skips repeated retraces shows it at once
    // and sleeps on from there: one wake-up per frame instead of two.
    if (backend.skip_repeated_retraces && (clock->last_retrace + 1) * VGA_TICKS_PER_RETRACE <= target) {
        backend.show(clock->last_retrace + 1 == copy_retrace);
        shown = true;
    }
    for (;;) {
        int64_t next = clock->last_retrace + 1;
        if (next * VGA_TICKS_PER_RETRACE > target) break;
        // After the wait's first retrace the others would show the same
        // picture: a backend that skips them sleeps on to a later retrace,
        // but not so far that the window stops answering.
        const bool repeat = shown && backend.skip_repeated_retraces;
        if (repeat) next = std::min(target / VGA_TICKS_PER_RETRACE, clock->last_retrace + VGA_RETRACES_PER_QUIET_STEP);
        const int64_t next_tick = next * VGA_TICKS_PER_RETRACE;
        backend.wait_until(next_tick, true);
        clock->ticks = std::max(clock->ticks, next_tick);
        clock->last_retrace = next;
        if (!repeat) backend.show(next == copy_retrace);
        backend.take_events();
        shown = true;
    }
    clock->ticks = std::max(clock->ticks, target);
    backend.wait_until(target, false);
}

}  // namespace

void vga_clock_sync(VgaClock* clock, const VgaBackend& backend) {
    int64_t real = backend.real_now();
    if (real <= clock->ticks) return;
    clock->ticks = real;
    // On a real screen these retraces showed the frame as it stood; here the
    // program was busy building the next one, so they pass without a show.
    clock->last_retrace = std::max(clock->last_retrace, real / VGA_TICKS_PER_RETRACE);
}

void vga_clock_delay(VgaClock* clock, const VgaBackend& backend, int32_t units) {
    vga_clock_sync(clock, backend);
    if (units <= 0) return;
    advance_to(clock, backend, clock->ticks + int64_t{units} * VGA_TICKS_PER_DELAY_UNIT, -1);
}

void vga_clock_present_copy(VgaClock* clock, const VgaBackend& backend) {
    vga_clock_sync(clock, backend);
    clock->screen_copies += 1;
    int64_t retrace = std::max(clock->last_copy_retrace + 2, clock->last_retrace + 1);
    clock->last_copy_retrace = retrace;
    advance_to(clock, backend, retrace * VGA_TICKS_PER_RETRACE, retrace);
}

void vga_set_palette_entry(VgaState* state, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t* entry = state->palette + 3 * index;
    entry[0] = red & 63;
    entry[1] = green & 63;
    entry[2] = blue & 63;
}

void vga_key_event(VgaClock* clock, uint8_t scan_code) {
    VgaKeyboard* keyboard = &clock->keyboard;
    queue_key(keyboard, scan_code);
    if (clock->waiting) return;
    keyboard->hide_once = false;
    advance_keys(keyboard);
}

uint8_t vga_poll_scan_code(VgaClock* clock) {
    VgaKeyboard* keyboard = &clock->keyboard;
    if (keyboard->hide_once) {
        keyboard->hide_once = false;
    } else {
        advance_keys(keyboard);
    }
    keyboard->press_unread = false;
    return keyboard->scan_code;
}

VgaArea vga_shown_area(int width, int height) {
    int factor = std::max(1, std::min(width / 320, height / 240));
    VgaArea area;
    area.width = 320 * factor;
    area.height = 240 * factor;
    area.x = (width - area.width) / 2;
    area.y = (height - area.height) / 2;
    return area;
}
