// draw_scene FILE FRAME: loads a scene through the installed engine, updates
// it to a frame, then draws that frame with the installed renderer and says
// what it saw: "objects N, vertices V, frames A..B, drawn P pixels".
#include <mode13/render/render.h>
#include <mode13/render/textures.h>
#include <mode13/scene/scene.h>
#include <mode13/version.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const float frame = static_cast<float>(std::atof(argv[2]));

    // The engine on its own.
    scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
    Scene* scene = nullptr;
    if (scn_alloc_scene(&scene) != SCN_OK) return 1;
    SceneError world = scn_load_world(argv[1], scene);
    SceneError motion = scn_load_motion(argv[1], scene);
    if (world != SCN_OK || motion != SCN_OK) {
        std::fprintf(stderr, "load: %s\n", scn_error_text(world != SCN_OK ? world : motion));
        return 1;
    }
    scn_set_scene(scene);
    float start = 0, end = 0;
    scn_get_frames(&start, &end);
    if (scn_set_frame(frame) != SCN_OK || scn_update() != SCN_OK) return 1;
    int objects = 0, vertices = 0;
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        if (node->type != WORLD_OBJECT) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        objects += 1;
        for (int i = 0; i < object->vertex_count; ++i) {
            if (!std::isfinite(object->vertices[i].transformed.x)) return 1;
            vertices += 1;
        }
    }
    scn_free_world(scene);
    scn_free_motion(scene);

    // The renderer: every slot a checker of two colours.
    for (int k = 0; k < TEXTURE_SLOT_COUNT; ++k) {
        uint8_t* texels = texture_slot_unshare(k)->texels;
        for (int t = 0; t < TEXTURE_SIZE; ++t) texels[t] = ((t >> 5) ^ (t >> 13)) & 1 ? 40 : 200;
    }
    render_setup(argv[1]);
    render_draw(static_cast<int32_t>(frame), DRAW_CLEAR);
    int drawn = 0;
    for (int i = 0; i < FRAME_SIZE; ++i) drawn += render_buffer[i] != 0;
    render_teardown();

    std::printf("mode13 %s: objects %d, vertices %d, frames %g..%g, drawn %d pixels\n", MODE13_VERSION, objects,
                vertices, start, end, drawn);
    return 0;
}
