// mode13-scene info FILE: a short human-readable account of a scene file.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/scene/commands.h"
#include "tools/scene/scene_tool.h"

namespace {

// Gives success a word of its own, so the world and motion lines can be printed the same way
// whether or not that half loaded.
const char* result_text(SceneError code) { return code == SCN_OK ? "ok" : scn_error_text(code); }

// Starts with a space and ends without a newline, so several vectors can follow one another on a
// line.
void print_vec3(const char* label, const Vec3& v) {
    std::printf(" %s (%.6g, %.6g, %.6g)", label, v.x, v.y, v.z);
}

// Walks the world list once to count and then once per kind, so the output comes grouped as
// cameras, lights, materials, objects and ambients, each group in list order. The element pointer
// has no type of its own: n->type must be checked before each cast.
void print_elements(const Scene* scene) {
    int objects = 0, dummies = 0, cameras = 0, lights = 0, materials = 0, ambients = 0;
    for (WorldNode* n = scene->world_first; n; n = n->next) {
        switch (n->type) {
            case WORLD_OBJECT:
                // Dummies share the node type of real meshes and differ only by this flag, so the
                // two counts together make up the object lines printed below.
                if (static_cast<MeshObject*>(n->element)->flags & OBJ_DUMMY)
                    ++dummies;
                else
                    ++objects;
                break;
            case WORLD_CAMERA: ++cameras; break;
            case WORLD_LIGHT: ++lights; break;
            case WORLD_MATERIAL: ++materials; break;
            case WORLD_AMBIENT: ++ambients; break;
            default: break;
        }
    }
    int nodes = 0;
    // Motion nodes hang on a list of their own, apart from the world nodes counted above.
    for (MotionNode* n = scene->motion_first; n; n = n->next) ++nodes;
    std::printf("elements: %d objects, %d dummies, %d cameras, %d lights, %d materials, %d ambient\n",
                objects, dummies, cameras, lights, materials, ambients);
    std::printf("motion nodes: %d\n", nodes);
    int first = 0, last = 0;
    tool_frame_range(scene, &first, &last);
    std::printf("frames: %d to %d\n", first, last);

    for (WorldNode* n = scene->world_first; n; n = n->next) {
        if (n->type != WORLD_CAMERA) continue;
        const Camera* c = static_cast<Camera*>(n->element);
        std::printf("camera %d \"%s\":", c->id, c->name);
        print_vec3("position", c->position);
        print_vec3("target", c->target);
        std::printf(" fov %.6g roll %.6g\n", c->fov, c->roll);
    }
    for (WorldNode* n = scene->world_first; n; n = n->next) {
        if (n->type != WORLD_LIGHT) continue;
        const Light* l = static_cast<Light*>(n->element);
        // Any kind other than LIGHT_SPOT is printed as omni.
        std::printf("light %d \"%s\": %s", l->id, l->name, l->kind == LIGHT_SPOT ? "spot" : "omni");
        print_vec3("position", l->position);
        print_vec3("color", l->color);
        std::printf("\n");
    }
    for (WorldNode* n = scene->world_first; n; n = n->next) {
        if (n->type != WORLD_MATERIAL) continue;
        const Material* m = static_cast<Material*>(n->element);
        std::printf("material %d \"%s\"", m->id, m->name);
        // A material may lack either map; its file pointer is then null and must not reach %s.
        if (m->texture.file) std::printf(" texture \"%s\"", m->texture.file);
        if (m->reflection.file) std::printf(" reflection \"%s\"", m->reflection.file);
        std::printf("\n");
    }
    for (WorldNode* n = scene->world_first; n; n = n->next) {
        if (n->type != WORLD_OBJECT) continue;
        const MeshObject* o = static_cast<MeshObject*>(n->element);
        std::printf("object %d \"%s\": %d vertices, %d faces", o->id, o->name, o->vertex_count,
                    o->face_count);
        if (o->flags & OBJ_DUMMY) std::printf(", dummy");
        if (o->flags & OBJ_DISPLAY_HIDDEN) std::printf(", hidden");
        // A parent of -1 means none, so 0 is printed like any other id.
        if (o->parent != -1) std::printf(", parent %d", o->parent);
        std::printf("\n");
    }
    for (WorldNode* n = scene->world_first; n; n = n->next) {
        if (n->type != WORLD_AMBIENT) continue;
        const Ambient* a = static_cast<Ambient*>(n->element);
        std::printf("ambient %d \"%s\"", a->id, a->name);
        print_vec3("color", a->color);
        std::printf("\n");
    }
}

}  // namespace

// A world that fails to load ends the command with nothing on stdout. A motion failure is softer:
// the account is still printed with the error on its motion line, and only then does the command
// return failure.
int scene_info_command(int argc, char** argv) {
    // Tested before the argument count, so that a mistyped option is named instead of answered
    // with the usage line. Only a double dash counts; "-x" is taken as a file name.
    if (argc >= 1 && std::strncmp(argv[0], "--", 2) == 0)
        return tool_fail(std::string("unknown option '") + argv[0] + "' (try --help)");
    if (argc != 1) return tool_fail("usage: mode13-scene info FILE");
    const char* file = argv[0];
    ToolScene loaded;
    tool_load_scene(file, SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM, &loaded);
    if (loaded.world != SCN_OK) {
        // Copied out first, because loaded is released before the message is built.
        SceneError code = loaded.world;
        tool_release_scene(&loaded);
        return tool_fail(std::string(file) + ": " + scn_error_text(code));
    }
    std::printf("file: %s\n", file);
    std::printf("world: %s\n", result_text(loaded.world));
    std::printf("motion: %s\n", result_text(loaded.motion));
    print_elements(loaded.scene);
    for (const std::string& line : tool_load_notes(loaded.scene)) std::printf("note: %s\n", line.c_str());
    // Kept past the release for the same reason as the world's code above; it decides the exit
    // code.
    SceneError motion = loaded.motion;
    tool_release_scene(&loaded);
    if (motion != SCN_OK) return tool_fail(std::string(file) + ": motion: " + scn_error_text(motion));
    return 0;
}
