// The engine alone through pkg-config: loads a scene, updates it a frame and
// prints how many mesh objects it has.
#include <mode13/scene/scene.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
    Scene* scene = nullptr;
    if (scn_alloc_scene(&scene) != SCN_OK) return 1;
    if (scn_load_world(argv[1], scene) != SCN_OK || scn_load_motion(argv[1], scene) != SCN_OK) return 1;
    scn_set_scene(scene);
    if (scn_set_frame(1.0f) != SCN_OK || scn_update() != SCN_OK) return 1;
    int objects = 0;
    for (WorldNode* node = scene->world_first; node; node = node->next) objects += node->type == WORLD_OBJECT;
    std::printf("objects %d\n", objects);
    scn_free_world(scene);
    scn_free_motion(scene);
    return 0;
}
