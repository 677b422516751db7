#include "tools/scene/scene_tool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gltf/names.h"

void tool_load_scene(const char* file, uint32_t flags, ToolScene* out) {
    scn_init(flags);
    out->scene = nullptr;
    out->world = scn_alloc_scene(&out->scene);
    out->motion = -1;
    if (out->world != SCN_OK) return;
    out->world = scn_load_world(file, out->scene);
    if (out->world == SCN_OK) out->motion = scn_load_motion(file, out->scene);
    scn_set_scene(out->scene);
}

void tool_release_scene(ToolScene* loaded) {
    if (!loaded->scene) return;
    if (loaded->scene->world_first) scn_free_world(loaded->scene);
    if (loaded->scene->motion_first) scn_free_motion(loaded->scene);
    std::free(loaded->scene);
    loaded->scene = nullptr;
    scn_init(0);
}

Camera* tool_pick_camera(const Scene* scene) {
    Camera* first = nullptr;
    for (const char* name : {"Camera01", "rolli"}) {
        for (WorldNode* n = scene->world_first; n; n = n->next) {
            if (n->type != WORLD_CAMERA) continue;
            Camera* camera = static_cast<Camera*>(n->element);
            if (!first) first = camera;
            if (camera->name && std::strcmp(camera->name, name) == 0) return camera;
        }
    }
    return first;
}

int tool_fail(const std::string& message) {
    std::fprintf(stderr, "mode13-scene: %s\n", message.c_str());
    return 1;
}

bool tool_parse_float(const char* text, float* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    float value = std::strtof(text, &end);
    if (*end != 0 || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

std::string tool_utf8_name(const char* name) { return gltf_utf8_name(name); }
