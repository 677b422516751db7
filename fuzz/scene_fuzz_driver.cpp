#include "fuzz/scene_fuzz_driver.h"

#include <cstdlib>

#include "scene/scene.h"

void fuzz_scene_bytes(const char* file_name, const uint8_t* data, size_t size) {
    // The show's flags, plus normals so that their pass runs on odd meshes too.
    scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM | SCN_NORMALS);
    Scene* scene = nullptr;
    if (scn_alloc_scene(&scene) != SCN_OK) return;
    if (scn_load_world_bytes(file_name, data, size, scene) == SCN_OK &&
        scn_load_motion_bytes(file_name, data, size, scene) == SCN_OK) {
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
        }
    }
    if (scene->world_first) scn_free_world(scene);
    if (scene->motion_first) scn_free_motion(scene);
    std::free(scene);
    scn_init(0);
}
