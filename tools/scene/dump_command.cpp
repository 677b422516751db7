// mode13-scene dump FILE [--frame F] [--world]: the whole scene as JSON on
// standard output. Floats are written with 9 significant digits, enough to
// give back the same 32-bit float.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/scene/commands.h"
#include "tools/scene/scene_tool.h"

namespace {

using Json = nlohmann::ordered_json;

// A float as the double nearest to its 9-significant-digit decimal, so that
// the JSON writer prints those digits and no more. Not-a-number and
// infinities have no JSON form and become null.
Json num(float value) {
    if (!std::isfinite(value)) return nullptr;
    char text[32];
    // For 0.1f the text is 0.100000001, and strtod gives back the double nearest to that. Widening
    // the float directly would give 0.10000000149011612, and the writer would print all those
    // digits.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return std::strtod(text, nullptr);
}

Json vec(const Vec3& v) { return Json::array({num(v.x), num(v.y), num(v.z)}); }
// The order is w, x, y, z, with the scalar part first.
Json quat(const Quat& q) { return Json::array({num(q.w), num(q.x), num(q.y), num(q.z)}); }
Json floats(const float* f, int n) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i) out.push_back(num(f[i]));
    return out;
}
// One inner array of four numbers for each row, so the nesting follows the rows of m.
Json matrix(const Matrix& m) {
    Json out = Json::array();
    for (const auto& row : m.m) out.push_back(floats(row, 4));
    return out;
}
// Names and map file names are the file's bytes, read as Latin-1.
Json text(const char* s) { return s ? Json(tool_utf8_name(s)) : Json(nullptr); }

// Written for each of a material's three maps whether or not it is in use, so the three entries
// have the same keys.
Json map_json(const TextureMap& map) {
    return Json{{"file", text(map.file)},        {"flags", map.flags},
                {"u_scale", num(map.u_scale)},   {"v_scale", num(map.v_scale)},
                {"u_offset", num(map.u_offset)}, {"v_offset", num(map.v_offset)},
                {"angle", num(map.angle)}};
}

// Counts and arrays are reported separately: vertex_count and face_count are the stored numbers,
// while the arrays depend on their pointers. An object with a vertex_count of 8 and no vertex
// array shows 8 beside an empty list.
Json object_json(const MeshObject* o) {
    Json j{{"kind", "object"},
           {"name", text(o->name)},
           {"id", o->id},
           {"parent", o->parent},
           {"flags", o->flags},
           {"vertex_count", o->vertex_count},
           {"face_count", o->face_count},
           {"pivot", vec(o->pivot)},
           {"translate", vec(o->translate)},
           {"scale", vec(o->scale)},
           {"rotation", quat(o->rotation)},
           {"morph", {{"from", o->morph.from}, {"to", o->morph.to}, {"alpha", num(o->morph.alpha)}}},
           {"box_min", vec(o->box_min)},
           {"box_max", vec(o->box_max)},
           {"world_box_min", vec(o->world_box_min)},
           {"world_box_max", vec(o->world_box_max)},
           {"matrix", matrix(o->matrix)}};
    Json vertices = Json::array();
    // The pointer test sits in the loop condition, so a null array gives an empty list whatever
    // the count says.
    for (int i = 0; o->vertices && i < o->vertex_count; ++i) {
        const Vertex& v = o->vertices[i];
        vertices.push_back({{"position", vec(v.position)},
                            {"u", num(v.u)},
                            {"v", num(v.v)},
                            {"transformed", vec(v.transformed)}});
    }
    // The moved array is added after the literal keys above. An ordered_json keeps insertion
    // order, so the long lists come last in the output.
    j["vertices"] = std::move(vertices);
    Json faces = Json::array();
    for (int i = 0; o->faces && i < o->face_count; ++i) {
        const Face& f = o->faces[i];
        // material_id is the stored number and material the name reached through the pointer. A
        // face whose pointer is null still shows its id, with null for the name.
        faces.push_back({{"a", f.a},
                         {"b", f.b},
                         {"c", f.c},
                         {"flags", f.flags},
                         {"material_id", f.material_id},
                         {"material", f.material ? text(f.material->name) : Json(nullptr)}});
    }
    j["faces"] = std::move(faces);
    return j;
}

// After a --frame run without --world, the picked camera has had its screen size and aspect
// overwritten by scene_dump_command, so those fields may differ from what was loaded.
Json camera_json(const Camera* c) {
    return Json{{"kind", "camera"},
                {"name", text(c->name)},
                {"id", c->id},
                {"parent", c->parent},
                {"target_parent", c->target_parent},
                {"position", vec(c->position)},
                {"target", vec(c->target)},
                {"fov", num(c->fov)},
                {"roll", num(c->roll)},
                {"screen_width", num(c->screen_width)},
                {"screen_height", num(c->screen_height)},
                {"aspect", num(c->aspect)},
                {"scale_x", num(c->scale_x)},
                {"scale_y", num(c->scale_y)},
                {"matrix", matrix(c->matrix)}};
}

// kind_value keeps the raw number, so two different kinds that both read "other" can still be told
// apart.
Json light_json(const Light* l) {
    return Json{{"kind", "light"},
                {"name", text(l->name)},
                {"id", l->id},
                {"parent", l->parent},
                {"target_parent", l->target_parent},
                {"light_kind", l->kind == LIGHT_SPOT ? "spot" : l->kind == LIGHT_OMNI ? "omni" : "other"},
                {"kind_value", l->kind},
                {"position", vec(l->position)},
                {"target", vec(l->target)},
                {"roll", num(l->roll)},
                {"hotspot", num(l->hotspot)},
                {"falloff", num(l->falloff)},
                {"color", vec(l->color)}};
}

Json material_json(const Material* m) {
    return Json{{"kind", "material"},
                {"name", text(m->name)},
                {"id", m->id},
                {"shading", m->shading},
                {"flags", m->flags},
                {"ambient", vec(m->ambient)},
                {"diffuse", vec(m->diffuse)},
                {"specular", vec(m->specular)},
                {"shininess", num(m->shininess)},
                {"shininess_strength", num(m->shininess_strength)},
                {"transparency", num(m->transparency)},
                {"transparency_falloff", num(m->transparency_falloff)},
                {"reflection_blur", num(m->reflection_blur)},
                {"self_illumination", num(m->self_illumination)},
                {"texture", map_json(m->texture)},
                {"bump", map_json(m->bump)},
                {"reflection", map_json(m->reflection)}};
}

Json ambient_json(const Ambient* a) {
    return Json{{"kind", "ambient"}, {"name", text(a->name)}, {"id", a->id}, {"color", vec(a->color)}};
}

// The type tag alone picks the cast, and static_cast checks nothing, so the tag must agree with
// what element points to. For the five known types the element is read without a null test and
// must be set.
Json element_json(const WorldNode* n) {
    switch (n->type) {
        case WORLD_OBJECT: return object_json(static_cast<MeshObject*>(n->element));
        case WORLD_CAMERA: return camera_json(static_cast<Camera*>(n->element));
        case WORLD_LIGHT: return light_json(static_cast<Light*>(n->element));
        case WORLD_MATERIAL: return material_json(static_cast<Material*>(n->element));
        case WORLD_AMBIENT: return ambient_json(static_cast<Ambient*>(n->element));
        // The element is not touched here, since its layout is not known. The node still takes its
        // place in the list.
        default: return Json{{"kind", "unknown"}, {"type", n->type}};
    }
}

// What each slot of a node type holds.
enum class Slot { None, Position, Scale, Rotation, Fov, Roll, Color, Morph, Hide };

// Shorter slot lists are padded with Slot::None, because it is the first enumerator and so has the
// value zero.
struct NodeDescription {
    uint32_t type;
    const char* name;
    Slot slots[5];
};

// The order within each list matters: node_json uses one index for both tracks and slots. For a
// spot, tracks[2] is read as a roll and so as one float. A wrong entry would make key_json read
// the wrong member of value or the wrong number of floats.
const NodeDescription kNodes[] = {
    {KEY_CAMERA, "camera", {Slot::Position, Slot::Fov, Slot::Roll}},
    {KEY_CAMERA_TARGET, "camera_target", {Slot::Position}},
    {KEY_OMNI, "omni", {Slot::Position, Slot::Color}},
    {KEY_SPOT, "spot", {Slot::Position, Slot::Color, Slot::Roll}},
    {KEY_LIGHT_TARGET, "light_target", {Slot::Position}},
    {KEY_OBJECT, "object", {Slot::Position, Slot::Scale, Slot::Rotation, Slot::Morph, Slot::Hide}},
    {KEY_AMBIENT, "ambient", {Slot::Color}},
};

const char* slot_name(Slot s) {
    switch (s) {
        case Slot::Position: return "position";
        case Slot::Scale: return "scale";
        case Slot::Rotation: return "rotation";
        case Slot::Fov: return "fov";
        case Slot::Roll: return "roll";
        case Slot::Color: return "color";
        case Slot::Morph: return "morph";
        case Slot::Hide: return "hide";
        default: return "none";
    }
}

// The slot decides which part of the key is meaningful, so the same TrackKey gives three shapes of
// JSON: a bare integer, a rotation with quaternions, or an array of floats with tangents.
Json key_json(const TrackKey* k, Slot slot) {
    Json j{{"frame", num(k->frame)}};
    // These keys are read through the integer member of value, and return before the spline
    // settings are written.
    if (slot == Slot::Morph || slot == Slot::Hide) {
        j["value"] = k->value.i[0];
        return j;
    }
    j["tension"] = num(k->tension);
    j["continuity"] = num(k->continuity);
    j["bias"] = num(k->bias);
    j["ease_to"] = num(k->ease_to);
    j["ease_from"] = num(k->ease_from);
    // A rotation value is four floats, the angle in f[0] and the axis in f[1] to f[3]. Its
    // incoming and outgoing controls are quaternions, written in place of the tangents.
    if (slot == Slot::Rotation) {
        j["angle"] = num(k->value.f[0]);
        j["axis"] = floats(k->value.f + 1, 3);
        j["rotation"] = quat(k->rotation);
        j["quat_in"] = quat(k->quat_in);
        j["quat_out"] = quat(k->quat_out);
        return j;
    }
    // Fov and roll use one float, still written as a one-element array. Everything else that gets
    // here has three, including Slot::None from an unknown node type.
    int n = (slot == Slot::Fov || slot == Slot::Roll) ? 1 : 3;
    j["value"] = floats(k->value.f, n);
    j["tangent_in"] = floats(k->tangent_in, n);
    j["tangent_out"] = floats(k->tangent_out, n);
    return j;
}

Json track_json(const Track* t, Slot slot) {
    // A null entry keeps its place in the tracks array, so later tracks keep their slot index.
    if (!t) return nullptr;
    Json keys = Json::array();
    // The walk follows next until null and does not use key_count, so the list must end in null,
    // and the stored count can be compared with the keys written.
    for (const TrackKey* k = t->first; k; k = k->next) keys.push_back(key_json(k, slot));
    return Json{{"kind", slot_name(slot)}, {"mode", t->mode},          {"key_count", t->key_count},
                {"length", num(t->length)}, {"keys", std::move(keys)}};
}

Json node_json(const MotionNode* n) {
    // Stays null for a type that is not in the table. The node is then named "unknown" and its
    // tracks are read as Slot::None.
    const NodeDescription* d = nullptr;
    for (const NodeDescription& each : kNodes)
        if (each.type == n->type) d = &each;
    // Only the id and name are needed, so the element is viewed through the common head whatever
    // its real type is.
    const ElementHead* element = static_cast<const ElementHead*>(n->element);
    Json j{{"type", d ? d->name : "unknown"},
           {"type_value", n->type},
           {"id", n->id},
           {"parent", n->parent ? Json(n->parent->id) : Json(-1)},
           {"element", element ? Json(element->id) : Json(nullptr)},
           {"element_name", element ? text(element->name) : Json(nullptr)}};
    Json tracks = Json::array();
    int count = scn_track_slot_count(n->type);
    // The limit of 5 is the size of NodeDescription::slots and must change with it. A node with no
    // track array gets an empty list.
    for (int i = 0; n->tracks && i < count && i < 5; ++i)
        tracks.push_back(track_json(n->tracks[i], d ? d->slots[i] : Slot::None));
    j["tracks"] = std::move(tracks);
    return j;
}

}  // namespace

// Parses the arguments, loads, optionally moves the scene to a frame, copies everything into one
// JSON value, releases the scene and only then prints.
int scene_dump_command(int argc, char** argv) {
    const char* file = nullptr;
    bool has_frame = false, world_space = false;
    float frame = 0;
    const char* frame_text = "";
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--frame") {
            // The bounds test must come first, as it guards the read of argv[i + 1].
            if (i + 1 >= argc || !tool_parse_float(argv[i + 1], &frame))
                return tool_fail("--frame needs a number");
            has_frame = true;
            // Steps over the number so that the loop does not take it for the file name. The text
            // is kept as typed for the error message below.
            frame_text = argv[++i];
        } else if (arg == "--world") {
            // This is consulted only when --frame is given too.
            world_space = true;
        } else if (arg.rfind("--", 0) == 0) {
            return tool_fail("unknown option '" + arg + "' (try --help)");
        } else if (!file) {
            // Points into argv and not into arg, which is destroyed at the end of each pass.
            file = argv[i];
        } else {
            return tool_fail("usage: mode13-scene dump FILE [--frame F] [--world]");
        }
    }
    if (!file) return tool_fail("usage: mode13-scene dump FILE [--frame F] [--world]");

    ToolScene loaded;
    tool_load_scene(file, SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM, &loaded);
    // The world error wins when both halves fail. Either failure ends the command, so a partly
    // loaded scene is not dumped. The code is copied out before the release below.
    SceneError failed = loaded.world != SCN_OK ? loaded.world : loaded.motion;
    if (failed != SCN_OK) {
        const char* half = loaded.world != SCN_OK ? "" : "motion: ";
        tool_release_scene(&loaded);
        return tool_fail(std::string(file) + ": " + half + scn_error_text(failed));
    }
    Scene* scene = loaded.scene;
    // Stays null without --frame, with --world, or when no camera is found, and the output then
    // says null for the camera.
    Camera* camera = nullptr;
    if (has_frame) {
        if (!world_space) {
            camera = tool_pick_camera(scene);
            if (camera) {
                camera->screen_width = 320.0f;
                camera->screen_height = 200.0f;
                camera->aspect = 0.75f;
            }
        }
        // Called with null as well, which selects no camera. It must come before tool_update_at,
        // which works out the frame with the camera set here.
        scn_set_camera(camera);
        SceneError result = tool_update_at(frame);
        if (result != SCN_OK) {
            tool_release_scene(&loaded);
            return tool_fail(std::string(file) + ": frame " + frame_text + ": " + scn_error_text(result));
        }
    }

    Json out{{"file", file},
             {"frame_start", num(scene->frame_start)},
             {"frame_end", num(scene->frame_end)},
             {"frame", num(scene->frame)},
             {"camera", camera ? text(camera->name) : Json(nullptr)}};
    Json world = Json::array();
    for (const WorldNode* n = scene->world_first; n; n = n->next) world.push_back(element_json(n));
    out["world"] = std::move(world);
    Json motion = Json::array();
    for (const MotionNode* n = scene->motion_first; n; n = n->next) motion.push_back(node_json(n));
    out["motion"] = std::move(motion);
    // By now out holds its own copies of every name and number, so the scene can go. The scene and
    // camera pointers must not be used after this.
    tool_release_scene(&loaded);
    // The path given on the command line may hold bytes that are not UTF-8.
    std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    return std::cout.good() ? 0 : tool_fail("cannot write the dump");
}
