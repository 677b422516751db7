// The SDL2 platform: the 320x200 screen in a window at 4:3, paced in real time
// by the virtual VGA clock. Waits sleep; nothing spins.

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/frame_scaler.h"
#include "platform/platform.h"
#include "platform/quiet_stderr.h"
#include "platform/tool_input.h"
#include "platform/vga_clock.h"

// Last: with the X11 driver it brings Xlib and its macros.
#include <SDL_syswm.h>

namespace {

constexpr int DEFAULT_WINDOW_WIDTH = 1280;
constexpr int DEFAULT_WINDOW_HEIGHT = 960;
// A wait shorter than this (1 ms) that no retrace ends is left to the next.
constexpr int64_t SHORTEST_SLEEP_TICKS = VGA_TICKS_PER_SECOND / 1000;
// While the show draws, its keyboard polls take in events at most this
// often (4 ms); every retrace takes them in as well.
constexpr int64_t EVENT_POLL_TICKS = VGA_TICKS_PER_SECOND / 250;
constexpr int POLLS_PER_CLOCK_READ = 32;

struct SdlState {
    VgaClock clock;
    VgaState vga;
    bool clock_started = false;
    uint64_t counter_origin = 0;
    uint64_t counter_frequency = 1;
    int64_t last_pump = 0;
    int polls_since_clock_read = 0;
    bool first_poll_after_wait = false;
    SDL_Window* window = nullptr;
    // The picture goes straight into the window's own surface through the
    // frame scaler below: no GPU context, which under a software OpenGL would
    // cost most of a core and tens of MiB. The renderer is only the fallback
    // for a window without a usable 32-bit surface.
    bool use_surface = false;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    FrameScaler scaler;
    bool quit_requested = false;
    // What the window shows now; a retrace that would show the same again
    // is skipped, unless the window lost its contents (exposed, resized).
    FrameBuffer shown_screen{};
    uint8_t shown_palette[768]{};
    bool window_stale = true;
    PlatformWindowOptions options;
    // The window's size as the windowing system has it (see real_window_size).
    int real_width = DEFAULT_WINDOW_WIDTH;
    int real_height = DEFAULT_WINDOW_HEIGHT;
    // Fullscreen carried out by the platform itself (no window manager),
    // and the window's place before it.
    bool bare_fullscreen = false;
    SDL_Rect bare_windowed{};
};

SdlState sdl;

// What interactive tools take through platform/tool_input.h, collected as
// the events are pumped.
struct SdlToolInput {
    PlatformToolInput collected{};
    std::string title = "mode13";
};
SdlToolInput sdl_tool;

int32_t tool_key(SDL_Scancode key) {
    switch (key) {
        case SDL_SCANCODE_ESCAPE: return TOOL_KEY_ESCAPE;
        case SDL_SCANCODE_SPACE: return TOOL_KEY_SPACE;
        case SDL_SCANCODE_LEFT: return TOOL_KEY_LEFT;
        case SDL_SCANCODE_RIGHT: return TOOL_KEY_RIGHT;
        case SDL_SCANCODE_UP: return TOOL_KEY_UP;
        case SDL_SCANCODE_DOWN: return TOOL_KEY_DOWN;
        case SDL_SCANCODE_EQUALS: case SDL_SCANCODE_KP_PLUS: return TOOL_KEY_PLUS;
        case SDL_SCANCODE_MINUS: case SDL_SCANCODE_KP_MINUS: return TOOL_KEY_MINUS;
        case SDL_SCANCODE_HOME: return TOOL_KEY_HOME;
        default: return TOOL_KEY_NONE;
    }
}

void collect_tool_event(const SDL_Event& event) {
    PlatformToolInput& in = sdl_tool.collected;
    if (event.type == SDL_KEYDOWN) {
        const int32_t key = tool_key(event.key.keysym.scancode);
        if (key != TOOL_KEY_NONE && in.press_count < TOOL_INPUT_MAX_PRESSES) {
            in.presses[in.press_count++] = {key, (event.key.keysym.mod & KMOD_SHIFT) != 0};
        }
    } else if (event.type == SDL_MOUSEMOTION && (event.motion.state & SDL_BUTTON_LMASK) != 0) {
        in.drag_x += event.motion.xrel;
        in.drag_y += event.motion.yrel;
    } else if (event.type == SDL_MOUSEWHEEL) {
        in.wheel += event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
    }
}

// The PC keyboard's set 1 scan code of a key going down, 0 for keys it lacks.
uint8_t set1_scan_code(SDL_Scancode key) {
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return letters[key - SDL_SCANCODE_A];
    }
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) return static_cast<uint8_t>(0x02 + (key - SDL_SCANCODE_1));
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) return static_cast<uint8_t>(0x3B + (key - SDL_SCANCODE_F1));
    switch (key) {
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x1C;
        case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return 0x1D;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_LSHIFT: return 0x2A;
        case SDL_SCANCODE_BACKSLASH: return 0x2B;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH: case SDL_SCANCODE_KP_DIVIDE: return 0x35;
        case SDL_SCANCODE_RSHIFT: return 0x36;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return 0x38;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_CAPSLOCK: return 0x3A;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
        case SDL_SCANCODE_SCROLLLOCK: return 0x46;
        case SDL_SCANCODE_KP_7: case SDL_SCANCODE_HOME: return 0x47;
        case SDL_SCANCODE_KP_8: case SDL_SCANCODE_UP: return 0x48;
        case SDL_SCANCODE_KP_9: case SDL_SCANCODE_PAGEUP: return 0x49;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_KP_4: case SDL_SCANCODE_LEFT: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_KP_6: case SDL_SCANCODE_RIGHT: return 0x4D;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_KP_1: case SDL_SCANCODE_END: return 0x4F;
        case SDL_SCANCODE_KP_2: case SDL_SCANCODE_DOWN: return 0x50;
        case SDL_SCANCODE_KP_3: case SDL_SCANCODE_PAGEDOWN: return 0x51;
        case SDL_SCANCODE_KP_0: case SDL_SCANCODE_INSERT: return 0x52;
        case SDL_SCANCODE_KP_PERIOD: case SDL_SCANCODE_DELETE: return 0x53;
        case SDL_SCANCODE_F12: return 0x58;
        default: return 0;
    }
}

void start_clock() {
    if (sdl.clock_started) return;
    sdl.clock_started = true;
    sdl.counter_frequency = SDL_GetPerformanceFrequency();
    sdl.counter_origin = SDL_GetPerformanceCounter();
}

int64_t real_now() {
    uint64_t elapsed = SDL_GetPerformanceCounter() - sdl.counter_origin;
    // Split to keep elapsed * ticks-per-second from overflowing.
    uint64_t whole = elapsed / sdl.counter_frequency;
    uint64_t part = elapsed % sdl.counter_frequency;
    return static_cast<int64_t>(whole * VGA_TICKS_PER_SECOND + part * VGA_TICKS_PER_SECOND / sdl.counter_frequency);
}

void wait_until(int64_t tick, bool exact) {
    // The first poll after any wait reads the clock, and takes in events
    // if a millisecond has passed since they were last taken in.
    sdl.polls_since_clock_read = POLLS_PER_CLOCK_READ - 1;
    sdl.first_poll_after_wait = true;
    int64_t gap = tick - real_now();
    if (gap <= 0) return;
    if (!exact && gap < SHORTEST_SLEEP_TICKS) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(gap * 1000000000 / VGA_TICKS_PER_SECOND));
}

// The window's size as the windowing system has it. SDL takes a window that
// went fullscreen for the size of the display; an X server without a window
// manager leaves it as it was, so the picture drawn for the display would
// show only its top left corner. On X11 the server is asked; elsewhere SDL's
// size stands.
void update_real_window_size() {
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl.window, &width, &height);
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0) {
            width = attributes.width;
            height = attributes.height;
        }
    }
#endif
    sdl.real_width = std::max(width, 1);
    sdl.real_height = std::max(height, 1);
    sdl.window_stale = true;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Whether a window manager runs on the display: one that follows the common
// conventions names its window on the root window.
bool x11_window_manager_runs(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data);
    const bool runs = status == Success && type == XA_WINDOW && count == 1;
    if (data != nullptr) XFree(data);
    return runs;
}
#endif

// Without a window manager nobody carries out a fullscreen request on X11:
// the window is moved over the whole display itself, and back to the size
// and place it had when it leaves fullscreen.
void place_window_on_bare_x11(bool fullscreen) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Window window = info.info.x11.window;
    if (fullscreen) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(sdl.window), 0), &bounds) != 0) return;
        if (sdl.real_width == bounds.w && sdl.real_height == bounds.h) return;  // carried out
        // A window manager may take its time; it carries the request out.
        if (x11_window_manager_runs(display)) return;
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) == 0) return;
        sdl.bare_windowed = SDL_Rect{attributes.x, attributes.y, attributes.width, attributes.height};
        sdl.bare_fullscreen = true;
        XMoveResizeWindow(display, window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                          static_cast<unsigned>(bounds.h));
        XRaiseWindow(display, window);
    } else if (sdl.bare_fullscreen) {
        sdl.bare_fullscreen = false;
        const SDL_Rect& r = sdl.bare_windowed;
        XMoveResizeWindow(display, window, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
    }
    XSync(display, False);
#else
    (void)fullscreen;
#endif
}

void toggle_fullscreen() {
    if (!sdl.window) return;
    bool fullscreen = (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(sdl.window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
    update_real_window_size();
    place_window_on_bare_x11(!fullscreen);
    update_real_window_size();
}

void show(bool);

void pump_events() {
    sdl.last_pump = real_now();
    if (!sdl.window) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        collect_tool_event(event);
        switch (event.type) {
            case SDL_QUIT:
                sdl.quit_requested = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) sdl.quit_requested = true;
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED) sdl.window_stale = true;
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    event.window.event == SDL_WINDOWEVENT_RESIZED) {
                    update_real_window_size();
                }
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                SDL_Scancode key = event.key.keysym.scancode;
                // F11 belongs to the platform and never reaches the show.
                if (key == SDL_SCANCODE_F11) {
                    if (event.type == SDL_KEYDOWN && !event.key.repeat) toggle_fullscreen();
                    break;
                }
                uint8_t code = set1_scan_code(key);
                if (code == 0) break;
                vga_key_event(&sdl.clock, event.type == SDL_KEYDOWN ? code : static_cast<uint8_t>(code | 0x80));
                break;
            }
            default:
                break;
        }
    }
    if (sdl.quit_requested) {
        sdl.quit_requested = false;
        throw PlatformQuit{};
    }
    // A window that lost its contents while the clock sleeps across repeated
    // retraces is drawn again now; nothing changes the picture in a wait.
    if (sdl.window_stale && sdl.clock.waiting) show(false);
}

SDL_Rect shown_area() {
    int width = DEFAULT_WINDOW_WIDTH, height = DEFAULT_WINDOW_HEIGHT;
    SDL_GetRendererOutputSize(sdl.renderer, &width, &height);
    // The part of the output that the window really shows: from the top left.
    width = std::min(width, sdl.real_width);
    height = std::min(height, sdl.real_height);
    VgaArea area = vga_shown_area(width, height);
    return SDL_Rect{area.x, area.y, area.width, area.height};
}

// Draws screen and palette into the window surface and hands SDL the parts
// written. previous: the screen the surface shows now (through the colours
// the scaler last drew with), so only what changed is drawn; null draws
// everything.
bool show_on_surface(const uint8_t* palette, bool clear_borders, const uint8_t* previous) {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl.window);
    if (!surface || surface->format->BytesPerPixel != 4) return false;
    // The surface may be larger than what the window shows (its top left):
    // the picture is drawn for the window as it really is.
    const int width = std::min(surface->w, sdl.real_width);
    const int height = std::min(surface->h, sdl.real_height);
    if (width != sdl.scaler.surface_width || height != sdl.scaler.surface_height) {
        frame_scaler_prepare(&sdl.scaler, width, height);
        clear_borders = true;
    }
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = palette + 3 * i;
        colours[i] = SDL_MapRGB(surface->format, vga_component_to_8bit(entry[0]),
                                vga_component_to_8bit(entry[1]), vga_component_to_8bit(entry[2]));
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    FrameRect rects[FRAME_SCALER_MAX_RECTS];
    int count = frame_scaler_draw(&sdl.scaler, sdl.vga.screen, clear_borders ? nullptr : previous, colours,
                                  static_cast<uint8_t*>(surface->pixels), surface->pitch, clear_borders,
                                  SDL_MapRGB(surface->format, 0, 0, 0), rects);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (count == 0) return true;
    SDL_Rect updated[FRAME_SCALER_MAX_RECTS];
    for (int i = 0; i < count; ++i) updated[i] = SDL_Rect{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
    return SDL_UpdateWindowSurfaceRects(sdl.window, updated, count) == 0;
}

void show_with_renderer();

void show(bool) {
    if (!sdl.window) return;
    bool same_palette = std::memcmp(sdl.shown_palette, sdl.vga.palette, sizeof sdl.shown_palette) == 0;
    if (!sdl.window_stale && same_palette && std::memcmp(sdl.shown_screen, sdl.vga.screen, FRAME_SIZE) == 0) return;
    bool stale = sdl.window_stale;
    sdl.window_stale = false;
    bool shown = sdl.use_surface && show_on_surface(sdl.vga.palette, stale, sdl.shown_screen);
    std::memcpy(sdl.shown_screen, sdl.vga.screen, FRAME_SIZE);
    std::memcpy(sdl.shown_palette, sdl.vga.palette, sizeof sdl.shown_palette);
    if (shown) return;
    if (sdl.use_surface) {
        // The surface went away (or was never usable): fall back for good.
        sdl.use_surface = false;
        if (!sdl.renderer) {
            sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
            if (sdl.renderer)
                sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                                SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH, SCREEN_HEIGHT);
        }
    }
    show_with_renderer();
}

void show_with_renderer() {
    if (!sdl.renderer || !sdl.texture) return;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = sdl.vga.palette + 3 * i;
        colours[i] = 0xFF000000u | uint32_t{vga_component_to_8bit(entry[0])} << 16 |
                     uint32_t{vga_component_to_8bit(entry[1])} << 8 | vga_component_to_8bit(entry[2]);
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(sdl.texture, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            const uint8_t* source = sdl.vga.screen + y * SCREEN_WIDTH;
            for (int x = 0; x < SCREEN_WIDTH; ++x) row[x] = colours[source[x]];
        }
        SDL_UnlockTexture(sdl.texture);
    }
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl.renderer);
    SDL_Rect area = shown_area();
    SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &area);
    SDL_RenderPresent(sdl.renderer);
}

const VgaBackend backend = {real_now, wait_until, show, pump_events, true};

void close_window() {
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    sdl.texture = nullptr;
    sdl.renderer = nullptr;
    sdl.window = nullptr;
}

[[noreturn]] void fail_display(const std::string& reason) {
    close_window();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw PlatformNoDisplay{reason};
}

// SDL quietly falls back to its offscreen driver when no display can be
// reached; that only counts as a display when SDL_VIDEODRIVER asked for it.
bool driver_is_unasked_fallback(const char* driver) {
    if (!driver || std::strcmp(driver, "offscreen") != 0) return false;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return !asked || !std::strstr(asked, "offscreen");
}

}  // namespace

void platform_set_window_options(const PlatformWindowOptions& options) { sdl.options = options; }

void platform_set_graphics_mode() {
    start_clock();
    if (sdl.window) return;
    int video = 0;
    {
        // Without a session the windowing libraries complain on stderr
        // themselves; the program says one line of its own.
        QuietStderr quiet;
        video = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (video != 0) throw PlatformNoDisplay{SDL_GetError()};
    if (driver_is_unasked_fallback(SDL_GetCurrentVideoDriver())) {
        fail_display("no display to open (SDL found only its offscreen driver)");
    }
    if (SDL_GetNumVideoDisplays() < 1) fail_display("no display to open");
    const int scale = std::clamp(sdl.options.scale, 0, PLATFORM_MAX_SCALE);
    const int width = scale > 0 ? SCREEN_WIDTH * scale : DEFAULT_WINDOW_WIDTH;
    const int height = scale > 0 ? SCREEN_WIDTH * 3 / 4 * scale : DEFAULT_WINDOW_HEIGHT;
    sdl.window = SDL_CreateWindow(sdl_tool.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                  height, SDL_WINDOW_RESIZABLE);
    if (!sdl.window) fail_display(SDL_GetError());
    update_real_window_size();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The windowing system's own framebuffer first (shared memory on X11);
    // where there is none (Wayland), SDL's texture-backed surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(sdl.window);
    if (!surface) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
        surface = SDL_GetWindowSurface(sdl.window);
    }
    sdl.use_surface = surface && surface->format->BytesPerPixel == 4;
    sdl.scaler = FrameScaler{};
    if (!sdl.use_surface) {
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, 0);
        if (!sdl.renderer) fail_display(SDL_GetError());
        sdl.texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        SCREEN_WIDTH, SCREEN_HEIGHT);
        if (!sdl.texture) fail_display(SDL_GetError());
    }
    // The mode set clears the frame memory; the palette starts black.
    std::memset(sdl.vga.screen, 0, sizeof sdl.vga.screen);
    std::memset(sdl.vga.palette, 0, sizeof sdl.vga.palette);
    sdl.clock.keyboard = VgaKeyboard{};
    sdl.window_stale = true;
    if (sdl.options.fullscreen) toggle_fullscreen();
    show(false);
}

void platform_set_text_mode() {
    if (!sdl.window) return;
    close_window();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

uint8_t* platform_screen_memory() { return sdl.vga.screen; }

void platform_present_copy() {
    start_clock();
    vga_clock_present_copy(&sdl.clock, backend);
}

void platform_set_palette_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    vga_set_palette_entry(&sdl.vga, index, red, green, blue);
}

uint8_t platform_palette_component(uint8_t index, int component) {
    return sdl.vga.palette[3 * index + std::clamp(component, 0, 2)];
}

uint8_t platform_last_scan_code() {
    // A 3D frame polls between faces, thousands of times: the clock is read
    // at the first poll after a wait and then only every POLLS_PER_CLOCK_READ
    // polls, which still takes in events within a few milliseconds.
    if (sdl.window && ++sdl.polls_since_clock_read >= POLLS_PER_CLOCK_READ) {
        sdl.polls_since_clock_read = 0;
        int64_t every = sdl.first_poll_after_wait ? SHORTEST_SLEEP_TICKS : EVENT_POLL_TICKS;
        sdl.first_poll_after_wait = false;
        if (real_now() - sdl.last_pump >= every) pump_events();
    }
    return vga_poll_scan_code(&sdl.clock);
}

void platform_delay(int32_t units) {
    start_clock();
    vga_clock_delay(&sdl.clock, backend, units);
}

void platform_tool_input(PlatformToolInput* out) {
    *out = sdl_tool.collected;
    sdl_tool.collected = PlatformToolInput{};
}

void platform_set_window_title(const std::string& title) {
    sdl_tool.title = title;
    if (sdl.window) SDL_SetWindowTitle(sdl.window, title.c_str());
}
