/*
 * Builds a scene by filling zeroed C blocks and linking them into the current scene through the
 * engine's scn_ calls. sb_begin has to come first, since the element and node functions name no
 * scene and rely on the one it made current. Tracks are built on their own and join a node when
 * sb_attach hands them over by node id. Failed allocations and refused engine calls surface as C++
 * exceptions. sb_end releases the motion data, then the world, then the scene record itself.
 */
#include "tests/support/scene_builder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// No constructor runs, so T must be plain data for which all zero bytes are a valid start; fields
// the callers leave alone stay 0 or null. calloc may return null for a count of 0, which would
// look like a failure here, so callers ask for at least one element.
template <typename T>
T* zalloc(size_t count = 1) {
    void* block = std::calloc(count, sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
}

char* copy_name(const char* name) {
    size_t length = std::strlen(name);
    // The extra byte is already 0 and ends the string.
    char* copy = zalloc<char>(length + 1);
    std::memcpy(copy, name, length);
    return copy;
}

void add(uint32_t type, void* element) {
    if (scn_add_world(type, element) != SCN_OK) throw std::runtime_error("scn_add_world failed");
}

// Copies the spline parameters only; the caller fills in the value, and scn_track_append gets the
// frame.
TrackKey* new_key(const SbParams& p) {
    TrackKey* key = zalloc<TrackKey>();
    key->tension = p.tension;
    key->continuity = p.continuity;
    key->bias = p.bias;
    key->ease_to = p.ease_to;
    key->ease_from = p.ease_from;
    return key;
}

Track* new_track(uint32_t mode) {
    Track* track = scn_track_new();
    if (!track) throw std::bad_alloc();
    track->mode = mode;
    return track;
}

}  // namespace

Scene* sb_begin(uint32_t engine_flags) {
    scn_init(engine_flags);
    Scene* scene = nullptr;
    if (scn_alloc_scene(&scene) != SCN_OK) throw std::bad_alloc();
    scn_set_scene(scene);
    return scene;
}

void sb_end(Scene* scene) {
    if (!scene) return;
    scn_free_motion(scene);
    scn_free_world(scene);
    // Cleared only when it still points here, so ending an older scene leaves a newer current one
    // in place.
    if (scn_engine.scene == scene) scn_engine.scene = nullptr;
    std::free(scene);
}

MeshObject* sb_object(const char* name, int32_t id, std::initializer_list<Vec3> positions,
                      std::initializer_list<std::array<int32_t, 3>> faces) {
    MeshObject* o = zalloc<MeshObject>();
    o->name = copy_name(name);
    o->id = id;
    // Set by hand because the 0 left by calloc is itself a usable id.
    o->parent = -1;
    mat_identity(&o->mesh_matrix);
    o->vertex_count = static_cast<int32_t>(positions.size());
    o->face_count = static_cast<int32_t>(faces.size());
    o->vertices = zalloc<Vertex>(positions.size() ? positions.size() : 1);
    o->faces = zalloc<Face>(faces.size() ? faces.size() : 1);
    int32_t i = 0;
    for (const Vec3& p : positions) o->vertices[i++].position = p;
    int32_t j = 0;
    for (const auto& f : faces) {
        // A face holds its corners both as indices and as pointers into o->vertices, so that array
        // must not move afterwards. The indices are used as given and must be below the number of
        // positions.
        Face* face = &o->faces[j++];
        face->a = f[0];
        face->b = f[1];
        face->c = f[2];
        face->va = &o->vertices[f[0]];
        face->vb = &o->vertices[f[1]];
        face->vc = &o->vertices[f[2]];
    }
    if (o->vertex_count > 0) {
        // Starting from the first vertex keeps the zeroed box from pulling in the origin: points
        // at x 5 and 6 give 5..6, not 0..6. An object without vertices keeps a zero box.
        o->box_min = o->box_max = o->vertices[0].position;
        for (int32_t k = 1; k < o->vertex_count; ++k) {
            const Vec3& p = o->vertices[k].position;
            o->box_min = {std::fmin(o->box_min.x, p.x), std::fmin(o->box_min.y, p.y),
                          std::fmin(o->box_min.z, p.z)};
            o->box_max = {std::fmax(o->box_max.x, p.x), std::fmax(o->box_max.y, p.y),
                          std::fmax(o->box_max.z, p.z)};
        }
    }
    add(WORLD_OBJECT, o);
    return o;
}

MeshObject* sb_dummy(const char* name, int32_t id) {
    MeshObject* o = zalloc<MeshObject>();
    o->name = copy_name(name);
    o->id = id;
    o->parent = -1;
    o->flags = OBJ_DUMMY;
    mat_identity(&o->mesh_matrix);
    add(WORLD_OBJECT, o);
    return o;
}

Camera* sb_camera(const char* name, int32_t id, Vec3 position, Vec3 target, float fov) {
    Camera* c = zalloc<Camera>();
    c->name = copy_name(name);
    c->id = id;
    c->parent = c->target_parent = -1;
    c->position = position;
    c->target = target;
    c->fov = fov;
    c->screen_width = 320.0f;
    c->screen_height = 200.0f;
    c->aspect = 0.75f;
    add(WORLD_CAMERA, c);
    return c;
}

Light* sb_light(const char* name, int32_t id, int32_t kind, Vec3 position) {
    Light* l = zalloc<Light>();
    l->name = copy_name(name);
    l->id = id;
    l->parent = l->target_parent = -1;
    l->kind = kind;
    l->position = position;
    l->color = {1, 1, 1};
    add(WORLD_LIGHT, l);
    return l;
}

Ambient* sb_ambient(int32_t id, Vec3 color) {
    Ambient* a = zalloc<Ambient>();
    a->name = copy_name("$AMBIENT$");
    a->id = id;
    a->color = color;
    add(WORLD_AMBIENT, a);
    return a;
}

MotionNode* sb_node(uint32_t type, int32_t id, int32_t parent_id, void* element) {
    int32_t slots = scn_track_slot_count(type);
    Track** block = zalloc<Track*>(slots > 0 ? slots : 1);
    if (scn_add_motion(type, id, parent_id, block, element) != SCN_OK) {
        // A refused node does not take the slot block, so it is released here before the throw.
        std::free(block);
        throw std::runtime_error("scn_add_motion failed");
    }
    // The node just added is the last one in the scene's motion list.
    return scn_engine.scene->motion_last;
}

void sb_attach(int32_t kind, int32_t node_id, Track* track) {
    if (scn_attach_track(kind, node_id, track) != SCN_OK) {
        // A refused track still belongs to this function; after success the caller must not free
        // it.
        scn_track_free(track);
        throw std::runtime_error("scn_attach_track failed");
    }
}

Track* sb_float_track(uint32_t mode, std::initializer_list<SbFloatKey> keys) {
    Track* track = new_track(mode);
    for (const SbFloatKey& k : keys) {
        TrackKey* key = new_key(k.params);
        key->value.f[0] = k.value;
        scn_track_append(track, key, k.frame);
    }
    if (keys.size() >= 2) scn_spline_setup(track);
    return track;
}

Track* sb_vec3_track(uint32_t mode, std::initializer_list<SbVec3Key> keys) {
    Track* track = new_track(mode);
    for (const SbVec3Key& k : keys) {
        TrackKey* key = new_key(k.params);
        key->value.f[0] = k.value.x;
        key->value.f[1] = k.value.y;
        key->value.f[2] = k.value.z;
        scn_track_append(track, key, k.frame);
    }
    if (keys.size() >= 2) scn_spline_setup(track);
    return track;
}

Track* sb_rotation_track(uint32_t mode, std::initializer_list<SbRotationKey> keys) {
    Track* track = new_track(mode);
    Quat orientation;
    quat_identity(&orientation);
    float accumulated = 0;
    bool first = true;
    for (const SbRotationKey& k : keys) {
        TrackKey* key = new_key(k.params);
        Quat q;
        quat_from_angle_axis(k.angle, k.axis.x, k.axis.y, k.axis.z, &q);
        // orientation is both input and output, so each key stores the product of the turns up to
        // and including its own.
        quat_multiply(&q, &orientation, &orientation);
        key->rotation = orientation;
        // The fraction is dropped at every key, not once at the end: angles 1.5, 1.5 and 0.7 give
        // 1, 2 and 2, although they add up to 3.7. The axis stored beside it is the key's own.
        accumulated = first ? std::trunc(k.angle) : std::trunc(accumulated + k.angle);
        first = false;
        key->value.f[0] = accumulated;
        key->value.f[1] = k.axis.x;
        key->value.f[2] = k.axis.y;
        key->value.f[3] = k.axis.z;
        scn_track_append(track, key, k.frame);
    }
    if (keys.size() >= 2) scn_spline_setup_rotation(track);
    return track;
}

Track* sb_int_track(uint32_t mode, std::initializer_list<SbIntKey> keys) {
    Track* track = new_track(mode);
    for (const SbIntKey& k : keys) {
        // Integer keys carry no spline parameters, so new_key is not used and those fields stay 0.
        TrackKey* key = zalloc<TrackKey>();
        key->value.i[0] = k.value;
        scn_track_append(track, key, k.frame);
    }
    return track;
}
