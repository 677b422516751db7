#include "tools/scene/render_commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"
#include "render/driver.h"
#include "render/render.h"
#include "scene/scene.h"
#include "show/ending.h"
#include "show/images.h"
#include "show/screen.h"
#include "tools/scene/scene_tool.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr int MAX_SCALE = 16;

struct DrawOptions {
    std::string file;
    bool has_frame = false;
    int frame = 0;
    std::string out;
    int scale = 1;
    std::vector<std::pair<int, std::string>> textures;  // slot, file
    std::vector<int> env_slots;
};

int fail(const std::string& message) { return tool_fail(message); }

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
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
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
            if (eq == std::string::npos || !parse_int(text.substr(0, eq), 0, TEXTURE_SLOT_COUNT - 1, &slot) ||
                eq + 1 == text.size()) {
                return "--texture needs K=FILE.raw with K from 0 to 99, not '" + text + "'";
            }
            options->textures.emplace_back(slot, text.substr(eq + 1));
        } else if (arg == "--env") {
            int slot = 0;
            if (!value(&text) || !parse_int(text, 0, TEXTURE_SLOT_COUNT - 1, &slot)) {
                return "--env needs a slot from 0 to 99";
            }
            options->env_slots.push_back(slot);
        } else if (!for_play && arg == "--frame") {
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
        } else if (options->file.empty()) {
            options->file = arg;
        } else {
            return "more than one scene file given";
        }
    }
    if (options->file.empty()) return "no scene file given";
    if (!for_play && !options->has_frame) return "render needs --frame F";
    if (!for_play && options->out.empty()) return "render needs --out PNG";
    return "";
}

// The built-in palette: 0 black; 1..127 bright hues around the colour wheel;
// 128..255 a grey ramp.
Palette builtin_palette() {
    Palette palette = {};
    for (int i = 1; i < 128; ++i) {
        const double hue = (i - 1) / 127.0 * 6.0;
        const double x = 1.0 - std::fabs(std::fmod(hue, 2.0) - 1.0);
        double r = 0, g = 0, b = 0;
        switch (static_cast<int>(hue)) {
            case 0: r = 1, g = x; break;
            case 1: r = x, g = 1; break;
            case 2: g = 1, b = x; break;
            case 3: g = x, b = 1; break;
            case 4: r = x, b = 1; break;
            default: r = 1, b = x; break;
        }
        palette.rgb[3 * i] = static_cast<uint8_t>(16 + 47 * r);
        palette.rgb[3 * i + 1] = static_cast<uint8_t>(16 + 47 * g);
        palette.rgb[3 * i + 2] = static_cast<uint8_t>(16 + 47 * b);
    }
    for (int i = 128; i < 256; ++i) {
        const uint8_t grey = static_cast<uint8_t>((i - 128) / 2);
        palette.rgb[3 * i] = palette.rgb[3 * i + 1] = palette.rgb[3 * i + 2] = grey;
    }
    return palette;
}

// Slots without a file: a checker of one hue and a dark grey, a different
// hue per slot; environment-mapped slots get a round highlight on the grey
// ramp instead, so that they look lit.
void fill_builtin_texture(int slot, bool env) {
    uint8_t* texels = texture_slots[slot].texels;
    const uint8_t hue = static_cast<uint8_t>(1 + (slot * 37) % 127);
    for (int v = 0; v < 256; ++v) {
        for (int u = 0; u < 256; ++u) {
            uint8_t texel;
            if (env) {
                const double d = std::hypot(u - 127.5, v - 127.5) / 181.0;
                texel = static_cast<uint8_t>(128 + 127 * std::fmax(0.0, 1.0 - d));
            } else {
                texel = (((u >> 5) + (v >> 5)) & 1) ? hue : 150;
            }
            texels[v * 256 + u] = texel;
        }
    }
}

// Fills every slot and picks the picture's palette. Returns an error message.
std::string prepare_slots(const DrawOptions& options, Palette* palette) {
    bool filled[TEXTURE_SLOT_COUNT] = {};
    bool env[TEXTURE_SLOT_COUNT] = {};
    for (int slot : options.env_slots) env[slot] = true;
    *palette = builtin_palette();
    bool have_palette = false;
    for (const auto& [slot, file] : options.textures) {
        std::vector<uint8_t> bytes;
        if (!platform_read_file(file.c_str(), &bytes)) return file + ": missing";
        const ImageError error = parse_texture(bytes.data(), bytes.size(), &texture_slots[slot]);
        if (error != IMAGE_OK) return file + ": " + image_error_text(error);
        if (!have_palette) *palette = texture_slots[slot].palette;
        have_palette = true;
        filled[slot] = true;
    }
    for (int slot = 0; slot < TEXTURE_SLOT_COUNT; ++slot) {
        if (!filled[slot]) fill_builtin_texture(slot, env[slot]);
        texture_slots[slot].env_mapped = env[slot] ? 1 : 0;
    }
    return "";
}

// Loads the file once to learn whether it loads and which frames it has;
// the renderer then loads it for itself.
std::string check_scene(const std::string& file, float* frame_start, float* frame_end) {
    ToolScene loaded = {};
    tool_load_scene(file.c_str(), SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM, &loaded);
    SceneError error = loaded.world != SCN_OK ? loaded.world : loaded.motion;
    if (loaded.scene != nullptr) {
        *frame_start = loaded.scene->frame_start;
        *frame_end = loaded.scene->frame_end;
    }
    tool_release_scene(&loaded);
    if (error != SCN_OK) return file + ": " + scn_error_text(error);
    return "";
}

// A camera of the tool's own for scenes that bring none: it looks at the
// middle of the objects' world boxes from the front, to the right and above,
// far enough back for them all to fit. It has no motion node, so the world
// update leaves the view built here alone.
Camera* framing_camera(const Scene* scene) {
    static char name[] = "(framing camera)";
    static Camera camera;
    Vec3 low = {0, 0, 0}, high = {0, 0, 0};
    bool any = false;
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        if (object->face_count <= 0) continue;
        const Vec3 a = object->world_box_min, b = object->world_box_max;
        const float values[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
        bool finite = true;
        for (float v : values) finite = finite && std::isfinite(v) && std::fabs(v) < 1e15f;
        if (!finite) continue;
        if (!any) low = a, high = b;
        low = {std::fmin(low.x, a.x), std::fmin(low.y, a.y), std::fmin(low.z, a.z)};
        high = {std::fmax(high.x, b.x), std::fmax(high.y, b.y), std::fmax(high.z, b.z)};
        any = true;
    }
    if (!any) return nullptr;
    const Vec3 centre = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
    const double radius = std::fmax(1e-3, 0.5 * std::hypot(high.x - low.x, high.y - low.y, high.z - low.z));
    const double distance = radius * 2.6;
    const double direction[3] = {0.45, 0.35, -0.82};  // unit length
    camera = Camera{};
    camera.name = name;
    camera.id = -1;
    camera.parent = camera.target_parent = -1;
    camera.position = {static_cast<float>(centre.x + direction[0] * distance),
                       static_cast<float>(centre.y + direction[1] * distance),
                       static_cast<float>(centre.z + direction[2] * distance)};
    camera.target = centre;
    camera.fov = 50.0f;
    camera.screen_width = 320.0f;
    camera.screen_height = 200.0f;
    camera.aspect = 0.75f;
    scn_build_camera(&camera);
    return &camera;
}

// Sets the scene up in the renderer. A scene whose cameras have other names
// than "Camera01" and "rolli" is seen through its first camera, one without
// any through a framing camera of the tool's.
std::string setup_renderer(const std::string& file) {
    render_setup(file.c_str());
    if (render_state.camera != nullptr) return "";
    Camera* camera = tool_pick_camera(render_state.scene);
    if (camera == nullptr) camera = framing_camera(render_state.scene);
    if (camera == nullptr) {
        render_teardown();
        return file + ": nothing to look at (no camera, no faces)";
    }
    camera->screen_width = 320.0f;
    camera->screen_height = 200.0f;
    camera->aspect = 0.75f;
    render_state.camera = camera;
    scn_set_camera(camera);
    return "";
}

bool write_png(const std::string& path, const Palette& palette, int scale) {
    const int width = SCREEN_WIDTH * scale;
    const int height = SCREEN_HEIGHT * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    auto component = [](uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t index = render_buffer[(y / scale) * SCREEN_WIDTH + x / scale];
            uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) out[c] = component(palette.rgb[3 * index + c]);
        }
    }
    return stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

// What render and play share: the options, the scene checked, the texture
// slots filled (palette of the first texture given) and the renderer set up.
// "" when all went well, else the one line to print.
std::string prepare_drawing(int argc, char** argv, bool for_play, DrawOptions* options,
                            Palette* palette, float* start, float* end) {
    std::string error = parse_options(argc, argv, for_play, options);
    if (error.empty()) error = check_scene(options->file, start, end);
    if (error.empty()) error = prepare_slots(*options, palette);
    if (error.empty()) error = setup_renderer(options->file);
    return error;
}

}  // namespace

int scene_render_command(int argc, char** argv) {
    DrawOptions options;
    Palette palette;
    float start = 0, end = 0;
    const std::string error = prepare_drawing(argc, argv, false, &options, &palette, &start, &end);
    if (!error.empty()) return fail(error);
    render_draw(options.frame, DRAW_CLEAR);
    render_teardown();
    if (!write_png(options.out, palette, options.scale)) return fail(options.out + ": cannot write");
    return 0;
}

int scene_play_command(int argc, char** argv) {
    DrawOptions options;
    Palette palette;
    float start = 0, end = 0;
    const std::string error = prepare_drawing(argc, argv, true, &options, &palette, &start, &end);
    if (!error.empty()) return fail(error);

    // Valid frames f satisfy start <= f < end; whole frames from the first to
    // the last of them, and frame 0 alone for a range a file got wrong.
    const double first_frame = std::ceil(static_cast<double>(start));
    const double last_frame = std::ceil(static_cast<double>(end)) - 1.0;
    const bool sane = first_frame >= 0.0 && last_frame <= 1e7 && first_frame <= last_frame;
    const int first = sane ? static_cast<int>(first_frame) : 0;
    const int last = sane ? static_cast<int>(last_frame) : first;
    render_set_poll(show_poll_escape);
    try {
        set_graphics_mode();
        for (int i = 0; i < 256; ++i) {
            set_palette_entry(static_cast<uint8_t>(i), palette.rgb[3 * i], palette.rgb[3 * i + 1],
                              palette.rgb[3 * i + 2]);
        }
        for (int frame = first;; frame = frame >= last ? first : frame + 1) {
            render_draw(frame, DRAW_CLEAR);
            copy_frame(render_buffer, screen);
            if (escape_pressed()) break;
        }
    } catch (const PlatformNoDisplay& no_display) {
        render_teardown();
        return fail("cannot open a window: " + no_display.reason);
    } catch (const PlatformQuit&) {
        // The window was closed: leave as with Escape.
    } catch (const ShowExit&) {
        // Escape seen by the renderer between faces: the ending steps ran.
    }
    render_teardown();
    set_text_mode();
    return 0;
}
