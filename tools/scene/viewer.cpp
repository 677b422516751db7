#include "tools/scene/viewer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "render/driver.h"
#include "render/face_looks.h"
#include "render/render.h"
#include "scene/scene.h"
#include "show/images.h"
#include "tools/scene/scene_tool.h"

namespace {

// Framing looks at no more corners than this: percentiles need no more.
constexpr size_t FRAMING_POINTS = 200000;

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

// Fills the slots that --texture names; the first file's palette is the
// picture's. Returns an error line.
std::string fill_slots(const ViewerSlotOptions& slots, Palette* palette, bool* have_palette) {
    *have_palette = false;
    for (const auto& [slot, file] : slots.textures) {
        std::vector<uint8_t> bytes;
        if (!platform_read_file(file.c_str(), &bytes)) return file + ": missing";
        const ImageError error = parse_texture(bytes.data(), bytes.size(), &texture_slots[slot]);
        if (error != IMAGE_OK) return file + ": " + image_error_text(error);
        if (!*have_palette) *palette = texture_slots[slot].palette;
        *have_palette = true;
    }
    return "";
}

Camera* camera_named(const Scene* scene, const std::string& name, std::string* names) {
    for (WorldNode* n = scene ? scene->world_first : nullptr; n; n = n->next) {
        if (n->type != WORLD_CAMERA || n->element == nullptr) continue;
        Camera* camera = static_cast<Camera*>(n->element);
        const std::string camera_name = camera->name ? camera->name : "";
        if (camera_name == name) return camera;
        *names += (names->empty() ? "" : ", ") + std::string("\"") + camera_name + "\"";
    }
    return nullptr;
}

void use_camera(Camera* camera) {
    render_state.camera = camera;
    scn_set_camera(camera);
}

}  // namespace

std::string viewer_open(const ViewerOptions& options, Viewer* viewer) {
    viewer->file = options.file;
    viewer->open = false;
    viewer->file_camera = nullptr;
    viewer->orbiting = false;
    viewer->own_camera = Camera{};
    static char own_name[] = "(viewer camera)";
    viewer->own_camera.name = own_name;
    viewer->own_camera.id = -1;
    viewer->own_camera.parent = viewer->own_camera.target_parent = -1;

    float start = 0, end = 0;
    std::string error = check_scene(options.file, &start, &end);
    if (!error.empty()) return error;
    // Valid frames f satisfy start <= f < end: whole frames from the first to
    // the last of them, and frame 0 alone for a range a file got wrong.
    const double first = std::ceil(static_cast<double>(start));
    const double last = std::ceil(static_cast<double>(end)) - 1.0;
    const bool sane = first >= 0.0 && last <= 1e7 && first <= last;
    viewer->first_frame = sane ? static_cast<int>(first) : 0;
    viewer->last_frame = sane ? static_cast<int>(last) : viewer->first_frame;

    Palette slot_palette;
    bool have_slot_palette = false;
    error = fill_slots(options.slots, &slot_palette, &have_slot_palette);
    if (!error.empty()) return error;

    render_looks = RenderLooksHook{viewer_object_looks, &viewer->looks};
    render_setup(options.file.c_str());
    // The viewer shows objects nothing animates where the file puts them.
    scn_engine.flags |= SCN_PLACE_STATIC;
    viewer->open = true;
    Scene* scene = render_state.scene;
    viewer_build_looks(scene, options.file, options.slots, have_slot_palette ? &slot_palette : nullptr,
                       &viewer->looks);
    viewer->palette = viewer->looks.palette;

    // The framing view, from the world positions of the first frame.
    scn_set_camera(nullptr);
    scn_set_frame(static_cast<float>(viewer->first_frame));
    scn_update();
    Vec3 low, high;
    const bool framed = viewer_robust_box(viewer_face_points(scene, FRAMING_POINTS), &low, &high);
    if (framed) {
        viewer->framing = viewer_framing_orbit(low, high);
        viewer_turn_to_faces(scene, low, high, &viewer->framing);
    }

    Camera* camera = nullptr;
    if (!options.camera.empty()) {
        std::string names;
        camera = camera_named(scene, options.camera, &names);
        if (camera == nullptr) {
            viewer_close(viewer);
            return options.file + ": no camera named \"" + options.camera + "\"" +
                   (names.empty() ? " (the file has none)" : " (it has " + names + ")");
        }
    } else {
        camera = render_state.camera != nullptr ? render_state.camera : tool_pick_camera(scene);
    }
    if (camera == nullptr && !framed) {
        viewer_close(viewer);
        return options.file + ": nothing to look at (no camera, no faces)";
    }
    viewer->file_camera = camera;
    if (camera != nullptr) {
        camera->screen_width = 320.0f;
        camera->screen_height = 200.0f;
        camera->aspect = 0.75f;
    }
    if (!framed) viewer->framing = viewer_orbit_of(*camera);
    viewer_home(viewer);
    return "";
}

void viewer_draw(Viewer* viewer, int frame) {
    if (!viewer->open) return;
    if (viewer->orbiting) {
        viewer_place_camera(viewer->orbit, &viewer->own_camera);
        use_camera(&viewer->own_camera);
    } else {
        // A camera no keyframer node animates is built by no world update:
        // build it here, from where the file puts it (an animated one is
        // built again by the update).
        scn_build_camera(viewer->file_camera);
        use_camera(viewer->file_camera);
    }
    render_draw(frame, DRAW_CLEAR);
}

void viewer_start_orbit(Viewer* viewer) {
    if (viewer->orbiting) return;
    viewer->orbit = viewer->file_camera ? viewer_orbit_of(*viewer->file_camera) : viewer->framing;
    viewer->orbiting = true;
}

void viewer_home(Viewer* viewer) {
    viewer->orbiting = viewer->file_camera == nullptr;
    viewer->orbit = viewer->framing;
    use_camera(viewer->orbiting ? &viewer->own_camera : viewer->file_camera);
    if (viewer->orbiting) viewer_place_camera(viewer->orbit, &viewer->own_camera);
}

void viewer_close(Viewer* viewer) {
    if (viewer->open) render_teardown();
    viewer->open = false;
    render_looks = RenderLooksHook{};
    viewer->looks = ViewerLooks{};
    viewer->file_camera = nullptr;
}
