/*
 * Draws a scene with the engine's renderer, once into a PNG for render or again and again into a
 * window for play. Both commands share parse_options and a Viewer, which viewer_open sets up and
 * viewer_close ends. Pictures arrive as palette indices in the global render_buffer: render turns
 * them into RGB with a copy of the viewer's palette, while play loads that palette into the
 * display and copies the buffer to the screen. Each round of play draws, then applies input, then
 * moves the frame, and exceptions from the display or the renderer end the loop.
 */
#include "tools/scene/render_commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/tool_input.h"
#include "render/render.h"
#include "show/ending.h"
#include "show/screen.h"
#include "tools/scene/scene_tool.h"
#include "tools/scene/viewer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// The --scale message spells this limit out, so the two have to change together.
constexpr int MAX_SCALE = 16;
// A key press (or its repeat) turns the orbit by this many radians; drags
// and zoom steps move it by the viewer's own steps (viewer_camera.h).
constexpr float ORBIT_KEY_STEP = 0.08f;
constexpr float ORBIT_DRAG_STEP = VIEWER_DRAG_TURN;
constexpr float ZOOM_STEP = VIEWER_ZOOM_STEP;

// The parsed arguments of either command; play fills only viewer. has_frame is needed because
// every int, negative ones included, is a valid frame and none is left to mean "not given".
struct DrawOptions {
    ViewerOptions viewer;
    bool has_frame = false;
    int frame = 0;
    std::string out;
    int scale = 1;
};

int fail(const std::string& message) { return tool_fail(message); }

// Accepts the text only when all of it is one number in range; otherwise *out is untouched.
bool parse_int(const std::string& text, int low, int high, int* out) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || value < low || value > high) return false;
    *out = value;
    return true;
}

// Parses the arguments after the command name. `play` takes no frame, out
// or scale. Returns an error message, empty on success.
std::string parse_options(int argc, char** argv, bool for_play, DrawOptions* options) {
    ViewerOptions& viewer = options->viewer;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as it stands and moves i past it, so the loop never sees a value
        // as an option. That is what lets `--frame -5` through although the value starts with a
        // dash.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--texture") {
            if (!value(&text)) return "--texture needs K=FILE.raw";
            const size_t eq = text.find('=');
            int slot = 0;
            // "7=sky.raw" splits into slot 7 and "sky.raw"; a missing '=', a slot outside the
            // range and an empty file name share one message.
            if (eq == std::string::npos || !parse_int(text.substr(0, eq), 0, VIEWER_SLOT_COUNT - 1, &slot) ||
                eq + 1 == text.size()) {
                return "--texture needs K=FILE.raw with K from 0 to 99, not '" + text + "'";
            }
            // Repeated options add up in the order given; nothing here drops a slot named twice.
            viewer.slots.textures.emplace_back(slot, text.substr(eq + 1));
        } else if (arg == "--env") {
            int slot = 0;
            if (!value(&text) || !parse_int(text, 0, VIEWER_SLOT_COUNT - 1, &slot)) {
                return "--env needs a slot from 0 to 99";
            }
            viewer.slots.env_slots.push_back(slot);
        } else if (arg == "--camera") {
            if (!value(&viewer.camera) || viewer.camera.empty()) return "--camera needs a camera name";
        } else if (!for_play && arg == "--frame") {
            // With for_play set, this test and those for --out and --scale fail, so play answers
            // these options as unknown.
            if (!value(&text) || !parse_int(text, INT32_MIN, INT32_MAX, &options->frame)) {
                return "--frame needs a whole frame number";
            }
            options->has_frame = true;
        } else if (!for_play && arg == "--out") {
            if (!value(&options->out) || options->out.empty()) return "--out needs a file name";
        } else if (!for_play && arg == "--scale") {
            if (!value(&text) || !parse_int(text, 1, MAX_SCALE, &options->scale)) {
                return "--scale needs a whole factor from 1 to 16";
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option '" + arg + "' (try --help)";
        } else if (viewer.file.empty()) {
            viewer.file = arg;
        } else {
            return "more than one scene file given";
        }
    }
    if (viewer.file.empty()) return "no scene file given";
    // Checked after the loop, since options and the file may come in any order.
    if (!for_play && !options->has_frame) return "render needs --frame F";
    if (!for_play && options->out.empty()) return "render needs --out PNG";
    return "";
}

// Reads the picture from render_buffer, so it must run before anything else is drawn.
bool write_png(const std::string& path, const Palette& palette, int scale) {
    const int width = SCREEN_WIDTH * scale;
    const int height = SCREEN_HEIGHT * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    // Widens 6-bit palette components to 8 bits by repeating the top bits: 21 gives 85 and 63
    // gives 255.
    auto component = [](uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The integer divisions repeat each source pixel scale times both ways: at scale 3, x
            // from 0 to 2 reads column 0 and x = 3 reads column 1.
            const uint8_t index = render_buffer[(y / scale) * SCREEN_WIDTH + x / scale];
            uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) out[c] = component(palette.rgb[3 * index + c]);
        }
    }
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

// Maps the looks could not use: the picture is still drawn (those faces
// shaded in their colour), so these are notes, not failures.
void print_notes(const Viewer& viewer) {
    for (const std::string& note : viewer.looks.notes) std::fprintf(stderr, "mode13-scene: note: %s\n", note.c_str());
}

std::string base_name(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// play's state between frames.
struct Playback {
    // Starts at the viewer's first frame and stays between its first and last; both stepping and
    // playing wrap around.
    int frame;
    bool paused;
};

// Applies what came in since the last frame; false when the user leaves.
bool take_input(Viewer* viewer, Playback* play) {
    PlatformToolInput input;
    platform_tool_input(&input);
    // Stepping also pauses, or the loop would move on from the chosen frame at once.
    auto step = [&](int by) {
        play->paused = true;
        const int span = viewer->last_frame - viewer->first_frame + 1;
        // % keeps the sign of its left side in C++, hence the added span: in frames 10 to 14,
        // stepping back from 10 gives -1, then 4, which is frame 14.
        play->frame = viewer->first_frame + ((play->frame - viewer->first_frame + by) % span + span) % span;
    };
    // Both turn and zoom call viewer_start_orbit before they change the orbit, so the first such
    // input is what leaves the file's camera.
    auto turn = [&](float yaw, float pitch) {
        viewer_start_orbit(viewer);
        viewer_orbit_turn(&viewer->orbit, yaw, pitch);
    };
    auto zoom = [&](float factor) {
        viewer_start_orbit(viewer);
        viewer_orbit_zoom(&viewer->orbit, factor);
    };
    // Presses apply in the order they came. Escape returns at once, leaving later presses, the
    // drag and the wheel unused.
    for (int i = 0; i < input.press_count; ++i) {
        const PlatformToolPress press = input.presses[i];
        switch (press.key) {
            case TOOL_KEY_ESCAPE: return false;
            case TOOL_KEY_SPACE: play->paused = !play->paused; break;
            // Shift changes only Left and Right, from stepping to turning; Up and Down orbit with
            // or without it.
            case TOOL_KEY_LEFT: press.shift ? turn(-ORBIT_KEY_STEP, 0) : step(-1); break;
            case TOOL_KEY_RIGHT: press.shift ? turn(ORBIT_KEY_STEP, 0) : step(1); break;
            case TOOL_KEY_UP: turn(0, ORBIT_KEY_STEP); break;
            case TOOL_KEY_DOWN: turn(0, -ORBIT_KEY_STEP); break;
            case TOOL_KEY_PLUS: zoom(1.0f / ZOOM_STEP); break;
            case TOOL_KEY_MINUS: zoom(ZOOM_STEP); break;
            case TOOL_KEY_HOME: viewer_home(viewer); break;
            default: break;
        }
    }
    // Dragging to the right turns the scene to the right: the camera goes
    // the other way round it; dragging down tilts the view from above.
    if (input.drag_x != 0 || input.drag_y != 0) turn(-ORBIT_DRAG_STEP * input.drag_x, ORBIT_DRAG_STEP * input.drag_y);
    // Each wheel notch weighs as much as one key press: a wheel value of 2 gives ZOOM_STEP to the
    // power -2, the same as pressing plus twice.
    if (input.wheel != 0) zoom(std::pow(ZOOM_STEP, static_cast<float>(-input.wheel)));
    return true;
}

std::string title_of(const Viewer& viewer, const Playback& play) {
    std::string title = "mode13-scene: " + base_name(viewer.file) + "  frame " + std::to_string(play.frame) + " of " +
                        std::to_string(viewer.first_frame) + ".." + std::to_string(viewer.last_frame);
    if (play.paused) title += "  (paused)";
    // The hint about Home appears only when the file has a camera to go back to.
    if (viewer.orbiting && viewer.file_camera != nullptr) title += "  (orbit; Home: file camera)";
    return title;
}

}  // namespace

// One error string carries a parse or open failure to a single exit, and viewer_open is skipped
// when parsing failed.
int scene_render_command(int argc, char** argv) {
    DrawOptions options;
    std::string error = parse_options(argc, argv, false, &options);
    Viewer viewer{};
    if (error.empty()) error = viewer_open(options.viewer, &viewer);
    if (!error.empty()) return fail(error);
    print_notes(viewer);
    viewer_draw(&viewer, options.frame);
    // Copied because the viewer is closed before the PNG is written; the pixels themselves are
    // read from render_buffer, which isn't part of the viewer.
    const Palette palette = viewer.palette;
    viewer_close(&viewer);
    if (!write_png(options.out, palette, options.scale)) return fail(options.out + ": cannot write");
    return 0;
}

// Runs until Escape, a closed window or a display that can't be opened; only the last returns
// failure.
int scene_play_command(int argc, char** argv) {
    DrawOptions options;
    std::string error = parse_options(argc, argv, true, &options);
    Viewer viewer{};
    if (error.empty()) error = viewer_open(options.viewer, &viewer);
    if (!error.empty()) return fail(error);
    print_notes(viewer);

    Playback play{viewer.first_frame, false};
    // Lets Escape be noticed while a frame is still being drawn. The hook is global to the
    // renderer, so both ways out below reset it to null.
    render_set_poll(show_poll_escape);
    try {
        set_graphics_mode();
        // Loaded once, ahead of the loop: the colours stay the same for all frames, and only
        // indices are copied to the screen after this.
        for (int i = 0; i < 256; ++i) {
            set_palette_entry(static_cast<uint8_t>(i), viewer.palette.rgb[3 * i], viewer.palette.rgb[3 * i + 1],
                              viewer.palette.rgb[3 * i + 2]);
        }
        std::string shown_title;
        for (;;) {
            const std::string title = title_of(viewer, play);
            // The window is told only of a changed title. The first round always sets it, as
            // shown_title starts empty and a title never is.
            if (title != shown_title) platform_set_window_title(title);
            shown_title = title;
            viewer_draw(&viewer, play.frame);
            copy_frame(render_buffer, screen);
            if (escape_pressed()) break;
            if (!take_input(&viewer, &play)) break;
            // Comes after the input, so a pause or step takes effect before the frame would move.
            // While paused the same frame is still drawn each round, which is how orbiting and
            // zooming show. A scene with a single frame wraps onto itself.
            if (!play.paused) play.frame = play.frame >= viewer.last_frame ? viewer.first_frame : play.frame + 1;
        }
    } catch (const PlatformNoDisplay& no_display) {
        // With no window there was nothing to play, so this way cleans up and returns on its own,
        // before set_text_mode.
        render_set_poll(nullptr);
        viewer_close(&viewer);
        return fail("cannot open a window: " + no_display.reason);
    } catch (const PlatformQuit&) {
        // The window was closed: leave as with Escape.
    } catch (const ShowExit&) {
        // Escape seen by the renderer between faces: the ending steps ran.
    }
    // Escape, a closed window and ShowExit all meet here and count as a normal end with exit code
    // 0.
    render_set_poll(nullptr);
    viewer_close(&viewer);
    set_text_mode();
    return 0;
}
