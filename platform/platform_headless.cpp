// The headless platform: the virtual clock runs without sleeping and every
// retrace shown while the display is open goes to the present callback.

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/vga_clock.h"

namespace {

struct ScriptedKey {
    int64_t at;  // ticks, presentation number or copy number
    uint8_t scan_code;
};

struct HeadlessState {
    VgaClock clock;
    VgaState vga;
    bool graphics_mode = false;
    int32_t graphics_mode_calls = 0;
    int32_t text_mode_calls = 0;
    int64_t presents = 0;
    uint64_t last_hash = 0;
    HeadlessPresentCallback callback;
    // Each list is kept sorted by its "at" and consumed from the front.
    std::vector<ScriptedKey> keys_by_time;
    std::vector<ScriptedKey> keys_by_present;
    std::vector<ScriptedKey> keys_by_copy;
    // Index of the first key not yet applied; applied ones stay in the list before it.
    size_t next_by_time = 0;
    size_t next_by_present = 0;
    size_t next_by_copy = 0;
    int64_t close_at_present = -1;
    bool window_closed = false;
    bool fail_display = false;
    std::string fail_reason;
};

HeadlessState headless;

// Searches only from consumed on, so a key whose moment has passed still lands among the pending
// ones and is not lost. Keys with equal at keep their insertion order.
void insert_sorted(std::vector<ScriptedKey>* list, size_t consumed, ScriptedKey key) {
    auto position = std::upper_bound(list->begin() + static_cast<std::ptrdiff_t>(consumed), list->end(),
                                     key.at, [](int64_t at, const ScriptedKey& k) { return at < k.at; });
    list->insert(position, key);
}

// Applies every event of the list due at or before now.
void apply_due(const std::vector<ScriptedKey>& list, size_t* next, int64_t now) {
    while (*next < list.size() && list[*next].at <= now) {
        vga_key_event(&headless.clock, list[*next].scan_code);
        *next += 1;
    }
}

void take_timed_events() {
    apply_due(headless.keys_by_time, &headless.next_by_time, headless.clock.ticks);
}

// Real time stands still and wait_until returns at once, so only headless.clock.ticks measures
// time here.
int64_t real_now() { return 0; }

void wait_until(int64_t, bool) {}

// Retraces with the display closed are not counted. The callback runs before the keys due at this
// presentation are applied, so a key it scripts for the current number still takes effect in this
// call.
void show(bool ends_copy) {
    if (!headless.graphics_mode) return;
    headless.presents += 1;
    if (headless.callback) {
        HeadlessPresentation presentation;
        presentation.number = headless.presents;
        presentation.screen_copies = headless.clock.screen_copies;
        presentation.ends_copy = ends_copy;
        presentation.ticks = headless.clock.ticks;
        presentation.show_time = static_cast<double>(headless.clock.ticks) / VGA_TICKS_PER_SECOND;
        presentation.screen = headless.vga.screen;
        presentation.palette = headless.vga.palette;
        presentation.hash = headless_hash(headless.vga.screen, headless.vga.palette);
        // Nothing is hashed without a callback, so last_hash then keeps its old value.
        headless.last_hash = presentation.hash;
        headless.callback(presentation);
    }
    apply_due(headless.keys_by_present, &headless.next_by_present, headless.presents);
    if (ends_copy) apply_due(headless.keys_by_copy, &headless.next_by_copy, headless.clock.screen_copies);
    // The close is only flagged here; take_events throws it. With >=, a number already passed
    // closes at the next presentation.
    if (headless.close_at_present >= 0 && headless.presents >= headless.close_at_present) {
        headless.window_closed = true;
    }
}

// Timed keys are applied before a close is thrown. A flagged close stays pending while the display
// is not open.
void take_events() {
    take_timed_events();
    if (headless.window_closed && headless.graphics_mode) {
        // Reported once, as a window system reports its close request once.
        headless.window_closed = false;
        // Without this, the next presentation would again satisfy presents >= close_at_present and
        // flag a second close.
        headless.close_at_present = -1;
        throw PlatformQuit{};
    }
}

const VgaBackend backend = {real_now, wait_until, show, take_events};

}  // namespace

void platform_set_window_options(const PlatformWindowOptions&) {}

// A failing call still counts, leaves graphics_mode as it was and uses up the scripted failure.
// The clock, the presentation count and pending keys carry on across mode sets.
void platform_set_graphics_mode() {
    take_timed_events();
    headless.graphics_mode_calls += 1;
    if (headless.fail_display) {
        headless.fail_display = false;
        throw PlatformNoDisplay{headless.fail_reason};
    }
    headless.graphics_mode = true;
    std::memset(headless.vga.screen, 0, sizeof headless.vga.screen);
    std::memset(headless.vga.palette, 0, sizeof headless.vga.palette);
}

void platform_set_text_mode() {
    headless.text_mode_calls += 1;
    headless.graphics_mode = false;
}

uint8_t* platform_screen_memory() { return headless.vga.screen; }

void platform_present_copy() { vga_clock_present_copy(&headless.clock, backend); }

void platform_set_palette_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    vga_set_palette_entry(&headless.vga, index, red, green, blue);
}

uint8_t platform_palette_component(uint8_t index, int component) {
    // The clamp keeps the read inside the 768 bytes: entry 255 with component 7 reads 3 * 255 + 2
    // = 767.
    return headless.vga.palette[3 * index + std::clamp(component, 0, 2)];
}

uint8_t platform_last_scan_code() {
    take_events();
    return vga_poll_scan_code(&headless.clock);
}

void platform_delay(int32_t units) { vga_clock_delay(&headless.clock, backend, units); }

void headless_set_present_callback(HeadlessPresentCallback callback) {
    headless.callback = std::move(callback);
}

HeadlessStats headless_stats() {
    HeadlessStats stats;
    stats.presents = headless.presents;
    stats.screen_copies = headless.clock.screen_copies;
    stats.ticks = headless.clock.ticks;
    stats.show_time = static_cast<double>(headless.clock.ticks) / VGA_TICKS_PER_SECOND;
    stats.graphics_mode = headless.graphics_mode;
    stats.graphics_mode_calls = headless.graphics_mode_calls;
    stats.text_mode_calls = headless.text_mode_calls;
    stats.last_hash = headless.last_hash;
    return stats;
}

void headless_key_at_time(double seconds, uint8_t scan_code) {
    // A time past what the tick count can hold (or no number at all) never
    // comes; converting it would overflow and could land before the start.
    constexpr double NEVER = 9.0e18;
    double ticks = seconds * VGA_TICKS_PER_SECOND + 0.5;
    // Adding 0.5 rounds to the nearest tick, and zero or negative seconds give tick 0, due at the
    // next check. The test is negated because NaN fails every comparison: !(ticks < NEVER) sends
    // it to INT64_MAX along with the huge values.
    int64_t at = seconds <= 0 ? 0 : !(ticks < NEVER) ? INT64_MAX : static_cast<int64_t>(ticks);
    insert_sorted(&headless.keys_by_time, headless.next_by_time, {at, scan_code});
}

// Numbers count from 1, since show raises presents before it applies keys.
void headless_key_at_present(int64_t number, uint8_t scan_code) {
    insert_sorted(&headless.keys_by_present, headless.next_by_present, {number, scan_code});
}

void headless_key_at_copy(int64_t number, uint8_t scan_code) {
    insert_sorted(&headless.keys_by_copy, headless.next_by_copy, {number, scan_code});
}

// A negative number cancels a scheduled close, but not one already flagged.
void headless_close_window_at_present(int64_t number) { headless.close_at_present = number; }

void headless_fail_display(const std::string& reason) {
    headless.fail_display = true;
    headless.fail_reason = reason;
}

// Drops everything at once, including the callback, scripted keys and clock. The screen memory
// keeps its address, as only contents are swapped.
void headless_reset() {
    HeadlessState fresh;
    std::swap(headless, fresh);
}

// Each byte is xored in before the multiplication, which wraps modulo 2^64, so byte order matters.
// The palette follows the screen, so a fade over an unchanged frame also feeds into the hash.
uint64_t headless_hash(const uint8_t* screen, const uint8_t* palette) {
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < FRAME_SIZE; ++i) hash = (hash ^ screen[i]) * 1099511628211ull;
    for (int i = 0; i < 768; ++i) hash = (hash ^ palette[i]) * 1099511628211ull;
    return hash;
}
