// The browser platform: the 320x200 screen on the page's canvas, the page's
// keyboard, and the virtual VGA clock paced by the browser's own clock.
//
// The show's loops block as on the desktop. A wait sleeps through
// emscripten_sleep, which (the program is built with ASYNCIFY) unwinds to the
// browser and resumes when the time is due; meanwhile the page draws the
// canvas, plays the music and delivers key events. Those are queued here and
// taken in at the clock's event points, as the SDL platform pumps its queue.
//
// The canvas keeps 320x200 pixels; the page scales it to 4:3 with crisp
// pixels. F11 and a double click toggle fullscreen and never reach the show.
//
// The page's controls for a screen without a keyboard (page.js) reach the
// show here. "Skip part" is Escape as a part's own end test sees it: the
// first poll right after the next screen copy reads Escape down, which in
// every frame loop is the loop's test, so the part ends and a 3D part's
// renderer never sees it. Where the next copy is followed by a wait instead
// (a part's first picture before its fade-in) the skip is dropped: it came
// where no part could end. "End show" ends the show at the next event point
// as Escape in a 3D frame does, through the show's ending steps.
//
// Check mode (platform/web.h): the headless platform's clock, which never
// sleeps, Escape scripted by show time, every presentation hashed and drawn.
// Only now and then does it hand the browser a moment, so the page shows
// how far it got.

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/vga_clock.h"
#include "platform/web.h"

namespace {

// The browser's timers fire a few milliseconds late (4 ms at the least once
// they nest), so a wait that no retrace ends is left to the next retrace's
// wait unless it spans a whole retrace: the virtual timeline keeps the total
// exact, and the pictures are shown at the retraces, which sleep in full.
constexpr int64_t SHORTEST_SLEEP_TICKS = VGA_TICKS_PER_RETRACE;
constexpr int64_t TICKS_PER_MS = VGA_TICKS_PER_SECOND / 1000;
// In check mode the page is given a moment at most this often (real ms);
// the fades wait thousands of times a second, so the clock is read only at
// every CHECK_WAITS_PER_CLOCK_READ-th wait.
constexpr double CHECK_YIELD_MS = 100.0;
constexpr int CHECK_WAITS_PER_CLOCK_READ = 256;
// The page element that goes fullscreen: the canvas with its surround.
constexpr const char* FULLSCREEN_TARGET = "#stage";
constexpr uint8_t ESCAPE_DOWN = 0x01;

struct WebState {
    VgaClock clock;
    VgaState vga;
    bool graphics_mode = false;
    bool listening = false;
    std::vector<uint8_t> keys;  // scan codes from the page, not taken in yet
    double origin_ms = 0.0;
    bool clock_started = false;
    // What the canvas shows now; a retrace that would show the same again
    // draws nothing.
    FrameBuffer shown_screen{};
    uint8_t shown_palette[768]{};
    bool canvas_stale = true;
    uint8_t rgba[FRAME_SIZE * 4]{};
    // Check mode.
    bool check = false;
    int64_t escape_at = -1;  // ticks; -1: never
    bool escape_sent = false;
    int64_t presents = 0;
    double last_yield_ms = 0.0;
    int waits_since_clock_read = 0;
    uint64_t drawn_hash = 0;  // of the picture the canvas shows; 0: none yet
    std::string hash_lines;
    // The page's controls: set from the page (non-zero: asked for).
    int32_t skip_asked = 0;
    int32_t end_asked = 0;
    bool skip_ready = false;  // the next poll, if it comes before any wait, reads Escape down
};

WebState web;

struct KeyCode {
    const char* code;  // KeyboardEvent.code
    uint8_t scan_code; // PC set 1, key going down
};

// The keys a PC keyboard has, by their place on the keyboard.
constexpr KeyCode KEY_CODES[] = {
    {"Escape", 0x01}, {"Digit1", 0x02}, {"Digit2", 0x03}, {"Digit3", 0x04}, {"Digit4", 0x05},
    {"Digit5", 0x06}, {"Digit6", 0x07}, {"Digit7", 0x08}, {"Digit8", 0x09}, {"Digit9", 0x0A},
    {"Digit0", 0x0B}, {"Minus", 0x0C}, {"Equal", 0x0D}, {"Backspace", 0x0E}, {"Tab", 0x0F},
    {"KeyQ", 0x10}, {"KeyW", 0x11}, {"KeyE", 0x12}, {"KeyR", 0x13}, {"KeyT", 0x14},
    {"KeyY", 0x15}, {"KeyU", 0x16}, {"KeyI", 0x17}, {"KeyO", 0x18}, {"KeyP", 0x19},
    {"BracketLeft", 0x1A}, {"BracketRight", 0x1B}, {"Enter", 0x1C}, {"NumpadEnter", 0x1C},
    {"ControlLeft", 0x1D}, {"ControlRight", 0x1D}, {"KeyA", 0x1E}, {"KeyS", 0x1F},
    {"KeyD", 0x20}, {"KeyF", 0x21}, {"KeyG", 0x22}, {"KeyH", 0x23}, {"KeyJ", 0x24},
    {"KeyK", 0x25}, {"KeyL", 0x26}, {"Semicolon", 0x27}, {"Quote", 0x28}, {"Backquote", 0x29},
    {"ShiftLeft", 0x2A}, {"Backslash", 0x2B}, {"KeyZ", 0x2C}, {"KeyX", 0x2D}, {"KeyC", 0x2E},
    {"KeyV", 0x2F}, {"KeyB", 0x30}, {"KeyN", 0x31}, {"KeyM", 0x32}, {"Comma", 0x33},
    {"Period", 0x34}, {"Slash", 0x35}, {"ShiftRight", 0x36}, {"NumpadMultiply", 0x37},
    {"AltLeft", 0x38}, {"AltRight", 0x38}, {"Space", 0x39}, {"CapsLock", 0x3A}, {"F1", 0x3B},
    {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E}, {"F5", 0x3F}, {"F6", 0x40}, {"F7", 0x41},
    {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44}, {"NumLock", 0x45}, {"ScrollLock", 0x46},
    {"Numpad7", 0x47}, {"Home", 0x47}, {"Numpad8", 0x48}, {"ArrowUp", 0x48}, {"Numpad9", 0x49},
    {"PageUp", 0x49}, {"NumpadSubtract", 0x4A}, {"Numpad4", 0x4B}, {"ArrowLeft", 0x4B},
    {"Numpad5", 0x4C}, {"Numpad6", 0x4D}, {"ArrowRight", 0x4D}, {"NumpadAdd", 0x4E},
    {"Numpad1", 0x4F}, {"End", 0x4F}, {"Numpad2", 0x50}, {"ArrowDown", 0x50}, {"Numpad3", 0x51},
    {"PageDown", 0x51}, {"Numpad0", 0x52}, {"Insert", 0x52}, {"NumpadDecimal", 0x53},
    {"Delete", 0x53}, {"F12", 0x58},
};

uint8_t set1_scan_code(const char* code) {
    for (const KeyCode& key : KEY_CODES)
        if (std::strcmp(key.code, code) == 0) return key.scan_code;
    return 0;
}

// Hands the canvas the RGBA picture; the page keeps one ImageData for it.
EM_JS(void, web_draw_canvas, (const uint8_t* rgba), {
    const canvas = Module['canvas'];
    if (!canvas) return;
    if (!Module.mode13Picture) {
        Module.mode13Context = canvas.getContext('2d');
        Module.mode13Picture = Module.mode13Context.createImageData(320, 200);
    }
    Module.mode13Picture.data.set(HEAPU8.subarray(rgba, rgba + 256000));
    Module.mode13Context.putImageData(Module.mode13Picture, 0, 0);
});

// Lets the page's controls ask for a skip or the end (page.js).
EM_JS(void, web_offer_controls, (int32_t* skip_asked, int32_t* end_asked), {
    Module.mode13Controls = {
        skipPart: () => { HEAP32[skip_asked >> 2] = 1; },
        endShow: () => { HEAP32[end_asked >> 2] = 1; },
    };
});

// Tells the page how many screen copies the show has made.
EM_JS(void, web_note_copy, (int copies), {
    if (Module.mode13Copy) Module.mode13Copy(copies);
});

void toggle_fullscreen() {
    EmscriptenFullscreenChangeEvent status;
    if (emscripten_get_fullscreen_status(&status) == EMSCRIPTEN_RESULT_SUCCESS && status.isFullscreen) {
        emscripten_exit_fullscreen();
    } else {
        // Must run inside the key or mouse event: the browser allows
        // fullscreen only on a user's gesture.
        emscripten_request_fullscreen(FULLSCREEN_TARGET, 1);
    }
}

bool is_scrolling_key(const char* code) {
    static const char* const SCROLLING[] = {"Space", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
                                            "PageUp", "PageDown", "Home", "End"};
    for (const char* key : SCROLLING)
        if (std::strcmp(key, code) == 0) return true;
    return false;
}

EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* event, void*) {
    if (std::strcmp(event->code, "F11") == 0) {
        if (type == EMSCRIPTEN_EVENT_KEYDOWN && !event->repeat) toggle_fullscreen();
        return EM_TRUE;  // the browser's own F11 would fight ours
    }
    uint8_t code = set1_scan_code(event->code);
    if (code == 0 || web.check || !web.graphics_mode) return EM_FALSE;
    web.keys.push_back(type == EMSCRIPTEN_EVENT_KEYDOWN ? code : static_cast<uint8_t>(code | 0x80));
    // The keys that would scroll the page stay with the show; every other
    // key keeps its meaning to the browser (Escape leaves fullscreen, Ctrl+R
    // reloads).
    return !event->ctrlKey && !event->altKey && !event->metaKey && is_scrolling_key(event->code);
}

EM_BOOL on_double_click(int, const EmscriptenMouseEvent*, void*) {
    toggle_fullscreen();
    return EM_TRUE;
}

void listen() {
    if (web.listening) return;
    web.listening = true;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, on_key);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, on_key);
    emscripten_set_dblclick_callback("#screen", nullptr, EM_TRUE, on_double_click);
    web_offer_controls(&web.skip_asked, &web.end_asked);
}

void draw_canvas() {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = web.vga.palette + 3 * i;
        // Little-endian RGBA bytes in memory, as ImageData holds them.
        colours[i] = 0xFF000000u | uint32_t{vga_component_to_8bit(entry[2])} << 16 |
                     uint32_t{vga_component_to_8bit(entry[1])} << 8 | vga_component_to_8bit(entry[0]);
    }
    uint32_t* out = reinterpret_cast<uint32_t*>(web.rgba);
    for (int i = 0; i < FRAME_SIZE; ++i) out[i] = colours[web.vga.screen[i]];
    web_draw_canvas(web.rgba);
}

// Draws the screen with its palette unless the canvas shows just that.
void show_if_changed() {
    if (!web.graphics_mode) return;
    if (!web.canvas_stale && std::memcmp(web.shown_palette, web.vga.palette, sizeof web.shown_palette) == 0 &&
        std::memcmp(web.shown_screen, web.vga.screen, FRAME_SIZE) == 0)
        return;
    web.canvas_stale = false;
    std::memcpy(web.shown_screen, web.vga.screen, FRAME_SIZE);
    std::memcpy(web.shown_palette, web.vga.palette, sizeof web.shown_palette);
    draw_canvas();
}

// The live clock: the browser's.

void start_clock() {
    if (web.clock_started) return;
    web.clock_started = true;
    web.origin_ms = emscripten_get_now();
}

int64_t real_now() {
    return static_cast<int64_t>((emscripten_get_now() - web.origin_ms) * (VGA_TICKS_PER_SECOND / 1000));
}

void wait_until(int64_t tick, bool exact) {
    int64_t gap = tick - real_now();
    if (gap <= 0) return;
    if (!exact && gap < SHORTEST_SLEEP_TICKS) return;
    // To the nearest millisecond: the timer is late more often than early.
    emscripten_sleep(static_cast<unsigned>((gap + TICKS_PER_MS / 2) / TICKS_PER_MS));
}

void show(bool) { show_if_changed(); }

void take_events() {
    for (uint8_t code : web.keys) vga_key_event(&web.clock, code);
    web.keys.clear();
    if (web.end_asked != 0 && web.graphics_mode) {
        web.end_asked = 0;
        web.skip_asked = 0;
        web.skip_ready = false;
        throw PlatformQuit{};
    }
}

const VgaBackend live_backend = {real_now, wait_until, show, take_events, true};

// The check clock: the headless platform's.

int64_t check_real_now() { return 0; }

void check_wait_until(int64_t, bool) {
    if (++web.waits_since_clock_read < CHECK_WAITS_PER_CLOCK_READ) return;
    web.waits_since_clock_read = 0;
    double now = emscripten_get_now();
    if (now - web.last_yield_ms < CHECK_YIELD_MS) return;
    web.last_yield_ms = now;
    emscripten_sleep(0);
}

void check_show(bool) {
    if (!web.graphics_mode) return;
    web.presents += 1;
    char line[24];
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < FRAME_SIZE; ++i) hash = (hash ^ web.vga.screen[i]) * 1099511628211ull;
    for (int i = 0; i < 768; ++i) hash = (hash ^ web.vga.palette[i]) * 1099511628211ull;
    std::snprintf(line, sizeof line, "%016" PRIx64 "\n", hash);
    web.hash_lines += line;
    // The hash says whether the picture changed: no need to compare it.
    if (hash != web.drawn_hash) {
        web.drawn_hash = hash;
        draw_canvas();
    }
}

void check_take_events() {
    if (web.escape_at >= 0 && !web.escape_sent && web.clock.ticks >= web.escape_at) {
        web.escape_sent = true;
        vga_key_event(&web.clock, 1);
    }
}

const VgaBackend check_backend = {check_real_now, check_wait_until, check_show, check_take_events, false};

const VgaBackend& backend() { return web.check ? check_backend : live_backend; }

}  // namespace

void platform_web_start_check(double escape_at) {
    web.check = true;
    if (escape_at >= 0) {
        // As the headless platform converts a show time: to the nearest tick.
        constexpr double NEVER = 9.0e18;
        double ticks = escape_at * VGA_TICKS_PER_SECOND + 0.5;
        web.escape_at = escape_at <= 0 ? 0 : !(ticks < NEVER) ? INT64_MAX : static_cast<int64_t>(ticks);
    }
}

WebCheckStats platform_web_check_stats() {
    return WebCheckStats{web.presents, web.clock.screen_copies,
                         static_cast<double>(web.clock.ticks) / VGA_TICKS_PER_SECOND};
}

const std::string& platform_web_hash_lines() { return web.hash_lines; }

void platform_set_graphics_mode() {
    if (web.check) {
        check_take_events();
    } else {
        start_clock();
        listen();
    }
    web.graphics_mode = true;
    // The mode set clears the frame memory; the palette starts black.
    std::memset(web.vga.screen, 0, sizeof web.vga.screen);
    std::memset(web.vga.palette, 0, sizeof web.vga.palette);
    if (!web.check) web.clock.keyboard = VgaKeyboard{};
    web.canvas_stale = true;
    web.drawn_hash = 0;
    if (!web.check) show_if_changed();
}

void platform_set_text_mode() {
    if (!web.graphics_mode) return;
    web.graphics_mode = false;
    // The display goes away as the desktop's window closes: the canvas turns
    // black, and the page says that the show has ended.
    if (!web.check) {
        std::memset(web.rgba, 0, sizeof web.rgba);
        for (int i = 0; i < FRAME_SIZE; ++i) web.rgba[4 * i + 3] = 255;
        web_draw_canvas(web.rgba);
    }
}

uint8_t* platform_screen_memory() { return web.vga.screen; }

void platform_present_copy() {
    web.skip_ready = false;
    vga_clock_present_copy(&web.clock, backend());
    if (web.check) return;
    web_note_copy(static_cast<int>(web.clock.screen_copies));
    if (web.skip_asked != 0) {
        web.skip_asked = 0;
        web.skip_ready = true;
    }
}

void platform_set_palette_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    vga_set_palette_entry(&web.vga, index, red, green, blue);
}

uint8_t platform_palette_component(uint8_t index, int component) {
    return web.vga.palette[3 * index + std::clamp(component, 0, 2)];
}

uint8_t platform_last_scan_code() {
    // Page events only arrive while the program sleeps; what came then is
    // taken in here at the latest.
    backend().take_events();
    if (web.skip_ready) {
        // A tap of Escape that this poll alone sees; the port stays as it was.
        web.skip_ready = false;
        return ESCAPE_DOWN;
    }
    return vga_poll_scan_code(&web.clock);
}

void platform_delay(int32_t units) {
    web.skip_ready = false;
    if (!web.check) start_clock();
    vga_clock_delay(&web.clock, backend(), units);
}
