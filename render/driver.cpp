// The 3D part driver: set-up, one picture per call, teardown.
#include <cstdio>
#include <cstring>

#include "platform/output.h"
#include "render/blur.h"
#include "render/clip.h"
#include "render/driver.h"
#include "render/faces.h"
#include "render/render.h"
#include "scene/scene.h"

FrameBuffer render_buffer;
RenderState render_state;
RenderPoll render_poll_hook = nullptr;

void render_set_poll(RenderPoll poll) { render_poll_hook = poll; }

namespace {

// Engine flags of the show's scenes: hierarchy, morph, transform.
constexpr uint32_t RENDER_ENGINE_FLAGS = SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM;

void report_load(const char* format, SceneError result) {
    if (result == SCN_OK) {
        platform_print("ok!\n");
        return;
    }
    char line[160];
    std::snprintf(line, sizeof line, format, scn_error_text(result));
    platform_print(line);
}

// The first camera of the current scene with this name. The name is looked
// up as any element's; a node of another type under that name is passed
// over for a camera further on, never taken for one.
Camera* find_camera(const char* name) {
    WorldNode* node = nullptr;
    if (scn_find_by_name(name, &node) != SCN_OK) return nullptr;
    if (node != nullptr && node->type == WORLD_CAMERA) return static_cast<Camera*>(node->element);
    const Scene* scene = scn_engine.scene;
    for (WorldNode* n = scene ? scene->world_first : nullptr; n; n = n->next) {
        if (n->type != WORLD_CAMERA || n->element == nullptr) continue;
        Camera* camera = static_cast<Camera*>(n->element);
        if (camera->name != nullptr && std::strcmp(camera->name, name) == 0) return camera;
    }
    return nullptr;
}

}  // namespace

void render_setup(const char* file_name) {
    // A part that was never torn down would lose its lists to the new load.
    if (render_state.loaded) render_teardown();

    std::memset(render_buffer, 0, sizeof render_buffer);
    scn_init(RENDER_ENGINE_FLAGS);
    // One scene record serves every part: the world load clears it, and the
    // teardown releases everything it holds.
    if (render_state.scene == nullptr && scn_alloc_scene(&render_state.scene) != SCN_OK) {
        render_state.scene = nullptr;
    }
    Scene* scene = render_state.scene;
    const SceneError world = scene ? scn_load_world(file_name, scene) : SCN_ERR_MEMORY;
    report_load("error(after):%s\n", world);
    const SceneError motion = scene ? scn_load_motion(file_name, scene) : SCN_ERR_MEMORY;
    report_load("error(after): %s\n", motion);
    render_state.loaded = scene != nullptr;
    if (scene == nullptr) return;

    scn_set_scene(scene);
    Camera* camera = find_camera("Camera01");
    if (camera == nullptr) camera = find_camera("rolli");
    render_state.camera = camera;
    if (camera != nullptr) {
        camera->screen_width = 320.0f;
        camera->screen_height = 200.0f;
        camera->aspect = 0.75f;
    }
    std::memset(render_buffer, 0, sizeof render_buffer);
    scn_set_camera(camera);
    prepare_face_tables(scene);
}

void render_draw(int32_t frame, int32_t mode) {
    Camera* camera = render_state.loaded ? render_state.camera : nullptr;
    if (render_state.loaded) {
        // Out of range leaves the scene at the last valid frame set.
        scn_set_frame(static_cast<float>(frame));
        scn_update();
    }
    if (camera != nullptr) build_view_planes(camera->scale_x, camera->scale_y);

    if (mode == DRAW_BLUR) {
        blur_frame(render_buffer);
    } else {
        std::memset(render_buffer, 0, sizeof render_buffer);
    }
    // Without a camera the vertices are in world space: there is nothing
    // to see but the cleared or blurred frame.
    if (camera == nullptr) return;
    prepare_faces();
    draw_faces();
}

void render_teardown() {
    if (!render_state.loaded) return;
    release_face_tables();
    scn_set_camera(nullptr);
    scn_free_world(render_state.scene);
    scn_free_motion(render_state.scene);
    render_state.camera = nullptr;
    render_state.loaded = false;
}
