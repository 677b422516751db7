#include "fuzz/scene_fuzz_driver.h"

#include <cstdlib>

#include "scene/scene.h"

namespace {

// The show's flags, plus normals so that their pass runs on odd meshes too.
constexpr uint32_t SHOW_FLAGS = SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM | SCN_NORMALS;

// Looks through "Camera01" or the first camera and updates a few frames of
// the scene's range; a scene without a range is updated once where it is.
void update_frames(Scene* scene) {
    scn_set_scene(scene);
    WorldNode* node = nullptr;
    scn_find_by_name("Camera01", &node);
    if (!node) {
        for (WorldNode* n = scene->world_first; n; n = n->next)
            if (n->type == WORLD_CAMERA) {
                node = n;
                break;
            }
    }
    if (node && node->type == WORLD_CAMERA) {
        Camera* camera = static_cast<Camera*>(node->element);
        camera->screen_width = 320.0f;
        camera->screen_height = 200.0f;
        camera->aspect = 0.75f;
        scn_set_camera(camera);
    }
    float start = 0, end = 0;
    if (scn_get_frames(&start, &end) == SCN_OK) {
        for (int i = 0; i < 4; ++i) {
            float frame = start + (end - start) * static_cast<float>(i) / 4.0f;
            if (scn_set_frame(frame) == SCN_OK) scn_update();
        }
    } else {
        scn_update();
    }
    for (WorldNode* n = scene->world_first; n; n = n->next)
        if (n->type == WORLD_OBJECT) scn_object_is_static(static_cast<MeshObject*>(n->element));
}

}  // namespace

void fuzz_scene_bytes(const char* file_name, const uint8_t* data, size_t size) {
    scn_init(SHOW_FLAGS);
    Scene* scene = nullptr;
    if (scn_alloc_scene(&scene) != SCN_OK) return;
    if (scn_load_world_bytes(file_name, data, size, scene) == SCN_OK &&
        scn_load_motion_bytes(file_name, data, size, scene) == SCN_OK) {
        // As the show plays it, then as the scene tool shows it: objects
        // that nothing animates placed by their mesh matrices.
        update_frames(scene);
        scn_init(SHOW_FLAGS | SCN_PLACE_STATIC);
        update_frames(scene);
    }
    // The notes of what was stepped past, as the tools print them.
    for (int i = 0; i < scn_note_count(); ++i) {
        const SceneNote* note = scn_note_get(i);
        if (!note || !scn_note_text(note->code) || note->name[SCN_NOTE_NAME - 1] != 0) std::abort();
    }
    if (scene->world_first) scn_free_world(scene);
    if (scene->motion_first) scn_free_motion(scene);
    std::free(scene);
    scn_init(0);
}
