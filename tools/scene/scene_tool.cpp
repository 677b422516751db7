/*
 * Wraps the engine's global state for command-line use: a load makes its scene current, later
 * calls read or update it, and release frees it and starts the engine again with no flags.
 * tool_update_at takes no scene and works on the current one, so it belongs between load and
 * release. The notes also come from the engine, not from the scene passed in, so they describe the
 * latest load.
 */
#include "tools/scene/scene_tool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>

#include "gltf/names.h"

void tool_load_scene(const char* file, uint32_t flags, ToolScene* out) {
    scn_init(flags);
    out->scene = nullptr;
    out->world = scn_alloc_scene(&out->scene);
    out->motion = -1;
    if (out->world != SCN_OK) return;
    out->world = scn_load_world(file, out->scene);
    if (out->world == SCN_OK) out->motion = scn_load_motion(file, out->scene);
    // Runs after a failed world or motion load too, so callers must check both results and still
    // release the scene.
    scn_set_scene(out->scene);
}

void tool_release_scene(ToolScene* loaded) {
    if (!loaded->scene) return;
    if (loaded->scene->world_first) scn_free_world(loaded->scene);
    if (loaded->scene->motion_first) scn_free_motion(loaded->scene);
    std::free(loaded->scene);
    // Makes a second release return at the top instead of freeing twice.
    loaded->scene = nullptr;
    scn_init(0);
}

Camera* tool_pick_camera(const Scene* scene) {
    Camera* first = nullptr;
    // Names are the outer loop, so a "Camera01" late in the list still beats an earlier "rolli".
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

std::vector<std::string> tool_load_notes(const Scene* scene) {
    std::vector<std::string> lines;
    for (int i = 0; i < scn_note_count(); ++i) {
        const SceneNote* note = scn_note_get(i);
        char where[64] = "";
        if (note->chunk != 0 || note->offset != 0)
            std::snprintf(where, sizeof where, " (chunk 0x%04X at offset %zu)", note->chunk, note->offset);
        std::string line = scn_note_text(note->code);
        if (note->name[0]) line += std::string(": \"") + tool_utf8_name(note->name) + "\"";
        lines.push_back(line + where);
    }
    if (scn_note_dropped() > 0) lines.push_back(std::to_string(scn_note_dropped()) + " more notes not kept");
    bool faces = false;
    for (const WorldNode* n = scene ? scene->world_first : nullptr; n && !faces; n = n->next)
        faces = n->type == WORLD_OBJECT && static_cast<const MeshObject*>(n->element)->face_count > 0;
    if (!faces) lines.push_back("the file holds nothing to draw (no faces)");
    return lines;
}

void tool_frame_range(const Scene* scene, int* first, int* last) {
    *first = *last = 0;
    if (!scene || !scene->motion_first || !(scene->frame_end - scene->frame_start != 0.0f)) return;
    const double from = std::ceil(static_cast<double>(scene->frame_start));
    // The end is exclusive: a range of 0.5 to 10 gives 1 to 9, and an end of 10.5 gives 10.
    const double to = std::ceil(static_cast<double>(scene->frame_end)) - 1.0;
    // Written as a negated test so that NaN fails it too; a range holding no whole frame, such as
    // 0.2 to 0.8 (1 to 0), also keeps 0, 0.
    if (!(from >= INT32_MIN && to <= INT32_MAX && from <= to)) return;
    *first = static_cast<int>(from);
    *last = static_cast<int>(to);
}

SceneError tool_update_at(float frame) {
    Scene* scene = scn_engine.scene;
    SceneError result = scn_set_frame(frame);
    const bool no_range = result == SCN_ERR_NO_SCENE || result == SCN_ERR_NO_FRAMES;
    if (!(no_range && frame == 0.0f && scene)) {
        return result == SCN_OK ? scn_update() : result;
    }
    // Nothing says which frames the file has: frame 0 is the file as it
    // stands. Without keyframer data nothing but the file's placement can
    // update the world.
    scene->frame = 0.0f;
    if (!scene->world_first) return SCN_OK;
    const uint32_t flags = scn_engine.flags;
    // Set for this one update only; the saved flags go back whatever the result.
    if (!scene->motion_first) scn_engine.flags |= SCN_PLACE_STATIC;
    result = scn_update();
    scn_engine.flags = flags;
    return result;
}

int tool_fail(const std::string& message) {
    std::fprintf(stderr, "mode13-scene: %s\n", message.c_str());
    return 1;
}

bool tool_parse_float(const char* text, float* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    float value = std::strtof(text, &end);
    // Text left after the number ("12x") is refused, as are "nan", "inf" and values that overflow
    // to infinity; out is then untouched.
    if (*end != 0 || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

std::string tool_utf8_name(const char* name) { return gltf_utf8_name(name); }
