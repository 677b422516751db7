// The engine's own scene format ("SCB"): a 12-byte header, then flat blocks
// of a u16 id, an i32 payload length and the payload. Elements carry their
// ids and engine-axis positions; motion nodes carry explicit ids and tracks
// with their keys and spline parameters.
//
// Rotation keys hold an angle and an axis. They are read as absolute
// orientations: the key's orientation is the rotation by its angle (radians)
// about its axis (normalised; a zero axis gives no rotation). Differences of
// neighbouring angles still count the extra turns of the spline.
#include <cmath>

#include "scene/io/bounded_read.h"
#include "scene/io/reader_3ds.h"

namespace {

constexpr size_t kHeaderBytes = 12;

// Reads a string and returns a copy of it in *out (which must be null).
SceneError read_string_copy(SceneFile* f, char** out) {
    SceneError result = scn_3ds_read_name(f);
    if (result != SCN_OK) return result;
    *out = scn_io_strdup(scn_reader.name_buffer);
    return *out ? SCN_OK : SCN_ERR_MEMORY;
}

// Appends a finished element; releases it (and its name) when that fails.
SceneError append(uint32_t type, void* element) {
    if (scn_add_world(type, element) == SCN_OK) return SCN_OK;
    scn_io_free(static_cast<ElementHead*>(element)->name);
    scn_io_free(element);
    return SCN_ERR_MEMORY;
}

SceneError camera_block(SceneFile* f) {
    Camera* c = scn_io_new<Camera>();
    if (!c) return SCN_ERR_MEMORY;
    SceneError result = read_string_copy(f, &c->name);
    c->id = scn_read_i32(f);
    c->parent = scn_read_i32(f);
    c->target_parent = scn_read_i32(f);
    scn_read_vec3(f, &c->position);
    scn_read_vec3(f, &c->target);
    c->fov = scn_read_float(f);
    c->roll = scn_read_float(f);
    if (result == SCN_OK && f->error) result = SCN_ERR_CORRUPT;
    if (result != SCN_OK) {
        scn_io_free(c->name);
        scn_io_free(c);
        return result;
    }
    return append(WORLD_CAMERA, c);
}

SceneError light_block(SceneFile* f) {
    Light* l = scn_io_new<Light>();
    if (!l) return SCN_ERR_MEMORY;
    SceneError result = read_string_copy(f, &l->name);
    l->id = scn_read_i32(f);
    l->parent = scn_read_i32(f);
    l->target_parent = scn_read_i32(f);
    l->kind = scn_read_i32(f);
    scn_read_vec3(f, &l->position);
    if (l->kind == LIGHT_SPOT) {
        scn_read_vec3(f, &l->target);
        l->roll = scn_read_float(f);
        l->hotspot = scn_read_float(f);
        l->falloff = scn_read_float(f);
    }
    scn_read_vec3(f, &l->color);
    if (result == SCN_OK && f->error) result = SCN_ERR_CORRUPT;
    if (result != SCN_OK) {
        scn_io_free(l->name);
        scn_io_free(l);
        return result;
    }
    return append(WORLD_LIGHT, l);
}

// The block being read, for the load notes.
uint16_t block_id = 0;
size_t block_at = 0;

void note(int32_t code, const char* name) { scn_note_add(code, block_id, block_at, name); }

// Reads the vertices and faces of a mesh object already in the world list.
// A face naming a missing vertex is left out; one naming no element as its
// material is drawn without one.
SceneError read_geometry(SceneFile* f, MeshObject* o, int32_t vertex_count, int32_t face_count) {
    // Counts are checked against the bytes present before anything is
    // allocated: 20 bytes per vertex, 10 per face.
    size_t left = scn_file_left(f);
    if (left / 20 < static_cast<size_t>(vertex_count)) return SCN_ERR_CORRUPT;
    if ((left - size_t(vertex_count) * 20) / 10 < static_cast<size_t>(face_count)) return SCN_ERR_CORRUPT;
    if (vertex_count == 0 || face_count == 0) note(SCN_NOTE_EMPTY_MESH, o->name);
    if (vertex_count == 0 && face_count != 0) {
        note(SCN_NOTE_FACES_NO_POINTS, o->name);
        return SCN_OK;
    }
    if (vertex_count == 0) return SCN_OK;
    o->vertices = scn_io_new<Vertex>(static_cast<size_t>(vertex_count));
    o->faces = face_count ? scn_io_new<Face>(static_cast<size_t>(face_count)) : nullptr;
    if (!o->vertices || (face_count && !o->faces)) return SCN_ERR_MEMORY;
    o->vertex_count = vertex_count;
    for (int32_t i = 0; i < vertex_count; ++i) {
        Vertex* v = &o->vertices[i];
        scn_read_vec3(f, &v->position);
        v->u = scn_read_float(f);
        v->v = scn_read_float(f);
    }
    bool dropped = false, unnamed = false;
    for (int32_t i = 0; i < face_count; ++i) {
        Face* face = &o->faces[o->face_count];
        face->a = scn_read_i16(f);
        face->b = scn_read_i16(f);
        face->c = scn_read_i16(f);
        face->flags = static_cast<uint32_t>(static_cast<int32_t>(scn_read_i16(f)));
        face->material_id = scn_read_i16(f);
        if (f->error) return SCN_ERR_CORRUPT;
        if (face->a < 0 || face->a >= vertex_count || face->b < 0 || face->b >= vertex_count ||
            face->c < 0 || face->c >= vertex_count) {
            dropped = true;
            continue;
        }
        face->va = &o->vertices[face->a];
        face->vb = &o->vertices[face->b];
        face->vc = &o->vertices[face->c];
        WorldNode* node = nullptr;
        scn_find_by_id(face->material_id, &node);
        if (!node) unnamed = true;
        // An id of another kind of element gives the face no material.
        face->material = node && node->type == WORLD_MATERIAL ? static_cast<Material*>(node->element) : nullptr;
        ++o->face_count;
    }
    if (dropped) note(SCN_NOTE_FACE_INDEX, o->name);
    if (unnamed) note(SCN_NOTE_MATERIAL_MISSING, o->name);
    return SCN_OK;
}

SceneError object_block(SceneFile* f) {
    MeshObject* o = scn_io_new<MeshObject>();
    if (!o) return SCN_ERR_MEMORY;
    mat_identity(&o->mesh_matrix);
    SceneError result = read_string_copy(f, &o->name);
    o->id = scn_read_i32(f);
    o->parent = scn_read_i32(f);
    int32_t vertex_count = scn_read_i32(f);
    int32_t face_count = scn_read_i32(f);
    o->flags = scn_read_u32(f);
    scn_read_vec3(f, &o->pivot);
    if (result == SCN_OK && f->error) result = SCN_ERR_CORRUPT;
    if (result == SCN_OK && (vertex_count < 0 || face_count < 0)) result = SCN_ERR_CORRUPT;
    if (result != SCN_OK) {
        scn_io_free(o->name);
        scn_io_free(o);
        return result;
    }
    // In the list before its arrays, so that a failure below releases them
    // with the world. A dummy has no geometry, whatever counts it carries.
    result = append(WORLD_OBJECT, o);
    if (result != SCN_OK || (o->flags & OBJ_DUMMY)) return result;
    return read_geometry(f, o, vertex_count, face_count);
}

void read_map(SceneFile* f, TextureMap* map) {
    if (scn_3ds_read_name(f) == SCN_OK) map->file = scn_io_strdup(scn_reader.name_buffer);
    map->flags = scn_read_u32(f);
    map->u_scale = scn_read_float(f);
    map->v_scale = scn_read_float(f);
    map->u_offset = scn_read_float(f);
    map->v_offset = scn_read_float(f);
    map->angle = scn_read_float(f);
}

SceneError material_block(SceneFile* f) {
    Material* m = scn_io_new<Material>();
    if (!m) return SCN_ERR_MEMORY;
    SceneError result = read_string_copy(f, &m->name);
    m->id = scn_read_i32(f);
    m->shading = scn_read_i32(f);
    m->flags = scn_read_u32(f);
    scn_read_vec3(f, &m->ambient);
    scn_read_vec3(f, &m->diffuse);
    scn_read_vec3(f, &m->specular);
    m->shininess = scn_read_float(f);
    m->shininess_strength = scn_read_float(f);
    m->transparency = scn_read_float(f);
    m->transparency_falloff = scn_read_float(f);
    m->reflection_blur = scn_read_float(f);
    m->self_illumination = scn_read_float(f);
    read_map(f, &m->texture);
    read_map(f, &m->bump);
    read_map(f, &m->reflection);
    if (result == SCN_OK && f->error) result = SCN_ERR_CORRUPT;
    if (result != SCN_OK) {
        scn_io_free(m->texture.file);
        scn_io_free(m->bump.file);
        scn_io_free(m->reflection.file);
        scn_io_free(m->name);
        scn_io_free(m);
        return result;
    }
    return append(WORLD_MATERIAL, m);
}

SceneError ambient_block(SceneFile* f) {
    Ambient* a = scn_io_new<Ambient>();
    if (!a) return SCN_ERR_MEMORY;
    SceneError result = read_string_copy(f, &a->name);
    a->id = scn_read_i32(f);
    scn_read_vec3(f, &a->color);
    if (result == SCN_OK && f->error) result = SCN_ERR_CORRUPT;
    if (result != SCN_OK) {
        scn_io_free(a->name);
        scn_io_free(a);
        return result;
    }
    return append(WORLD_AMBIENT, a);
}

const BlockEntry kWorldBlocks[] = {
    {0x300, camera_block}, {0x301, light_block},   {0x302, object_block},
    {0x303, material_block}, {0x304, ambient_block},
};

// ---- Motion ----

enum class ValueKind { Float, Vector, Rotation, Integer };

SceneError frame_block(SceneFile* f) {
    float start = scn_read_float(f);
    float end = scn_read_float(f);
    if (f->error) return SCN_ERR_CORRUPT;
    scn_engine.scene->frame_start = start;
    scn_engine.scene->frame_end = end;
    return SCN_OK;
}

// Key frames are whole numbers; a frame that no 32-bit integer holds (or
// not a number at all) is not converted: its key is left out.
bool frame_to_int(float frame, int32_t* out) {
    if (!(frame > -2147483648.0f && frame < 2147483648.0f)) return false;
    *out = static_cast<int32_t>(frame);
    return true;
}

size_t key_bytes(ValueKind kind) {
    switch (kind) {
        case ValueKind::Float: return 4 + 4 + 20;
        case ValueKind::Vector: return 4 + 12 + 20;
        case ValueKind::Rotation: return 4 + 16 + 20;
        case ValueKind::Integer: return 4 + 4;
    }
    return 4;
}

void rotation_from_key(TrackKey* key) {
    Vec3 axis{key->value.f[1], key->value.f[2], key->value.f[3]};
    Vec3 unit;
    vec3_normalize(&axis, &unit);
    if (unit.x == 0 && unit.y == 0 && unit.z == 0)
        quat_identity(&key->rotation);
    else
        quat_from_angle_axis(key->value.f[0], unit.x, unit.y, unit.z, &key->rotation);
}

// Reads one track record into *out (null when it has no keys).
SceneError read_track(SceneFile* f, ValueKind kind, Track** out) {
    *out = nullptr;
    int32_t count = scn_read_i32(f);
    if (f->error || count < 0) return SCN_ERR_CORRUPT;
    if (count == 0) return SCN_OK;
    uint32_t mode = scn_read_u32(f);
    if (f->error || scn_file_left(f) / key_bytes(kind) < static_cast<size_t>(count))
        return SCN_ERR_CORRUPT;
    // The track and its keys, counted against the bytes left above, are one
    // block.
    Track* track = scn_track_new_with_keys(count);
    if (!track) return SCN_ERR_MEMORY;
    track->mode = mode;
    SceneError result = SCN_OK;
    for (int32_t i = 0; i < count; ++i) {
        TrackKey* key = &track->key_block[i];
        float frame = scn_read_float(f);
        int values = kind == ValueKind::Float ? 1 : kind == ValueKind::Vector ? 3 : 4;
        if (kind == ValueKind::Integer) {
            key->value.i[0] = scn_read_i32(f);
        } else {
            for (int v = 0; v < values; ++v) key->value.f[v] = scn_read_float(f);
            key->tension = scn_read_float(f);
            key->bias = scn_read_float(f);
            key->continuity = scn_read_float(f);
            key->ease_to = scn_read_float(f);
            key->ease_from = scn_read_float(f);
        }
        int32_t whole = 0;
        if (f->error) {
            result = SCN_ERR_CORRUPT;
            break;
        }
        if (!frame_to_int(frame, &whole)) {
            note(SCN_NOTE_KEY_FRAME, nullptr);
            continue;
        }
        if (kind == ValueKind::Rotation) rotation_from_key(key);
        scn_track_append(track, key, whole);
    }
    if (result != SCN_OK) {
        scn_track_free(track);
        return result;
    }
    if (kind == ValueKind::Rotation)
        scn_spline_setup_rotation(track);
    else if (kind != ValueKind::Integer)
        scn_spline_setup(track);
    *out = track;
    return SCN_OK;
}

struct NodeLayout {
    uint16_t block;
    uint32_t motion_type;
    uint32_t world_type;
    int track_count;
    ValueKind tracks[5];
};

constexpr NodeLayout kNodeLayouts[] = {
    {0x400, KEY_CAMERA, WORLD_CAMERA, 3, {ValueKind::Vector, ValueKind::Float, ValueKind::Float}},
    {0x401, KEY_CAMERA_TARGET, WORLD_CAMERA, 1, {ValueKind::Vector}},
    {0x402, KEY_OMNI, WORLD_LIGHT, 2, {ValueKind::Vector, ValueKind::Vector}},
    {0x403, KEY_SPOT, WORLD_LIGHT, 3, {ValueKind::Vector, ValueKind::Vector, ValueKind::Float}},
    {0x404, KEY_LIGHT_TARGET, WORLD_LIGHT, 1, {ValueKind::Vector}},
    {0x405, KEY_OBJECT, WORLD_OBJECT, 5,
     {ValueKind::Vector, ValueKind::Vector, ValueKind::Rotation, ValueKind::Integer,
      ValueKind::Integer}},
    {0x406, KEY_AMBIENT, WORLD_AMBIENT, 1, {ValueKind::Vector}},
};

template <int Index>
SceneError node_block(SceneFile* f) {
    const NodeLayout& layout = kNodeLayouts[Index];
    int32_t id = scn_read_i32(f);
    int32_t parent = scn_read_i32(f);
    int32_t element_id = scn_read_i32(f);
    if (f->error) return SCN_ERR_CORRUPT;
    WorldNode* found = nullptr;
    scn_find_by_id(element_id, &found);
    // A node that names no element, or one of another kind, is skipped.
    if (!found || found->type != layout.world_type) {
        note(SCN_NOTE_NODE_SKIPPED, found ? static_cast<ElementHead*>(found->element)->name : nullptr);
        return SCN_OK;
    }
    int slot_count = scn_track_slot_count(layout.motion_type);
    if (slot_count < layout.track_count) slot_count = layout.track_count;
    Track** slots = scn_io_new<Track*>(static_cast<size_t>(slot_count));
    if (!slots) return SCN_ERR_MEMORY;
    if (scn_add_motion(layout.motion_type, id, parent, slots, found->element) != SCN_OK) {
        scn_io_free(slots);
        return SCN_ERR_MEMORY;
    }
    // The slots are in the motion list from here, so a failure below
    // releases what was read with it.
    for (int i = 0; i < layout.track_count; ++i) {
        SceneError result = read_track(f, layout.tracks[i], &slots[i]);
        if (result != SCN_OK) return result;
    }
    return SCN_OK;
}

const BlockEntry kMotionBlocks[] = {
    {0x200, frame_block},    {0x400, node_block<0>}, {0x401, node_block<1>}, {0x402, node_block<2>},
    {0x403, node_block<3>},  {0x404, node_block<4>}, {0x405, node_block<5>}, {0x406, node_block<6>},
};

SceneError native_load(SceneFile* file, const BlockEntry* table, int count) {
    file->error = false;
    file->pos = 0;
    if (!scn_file_skip(file, kHeaderBytes)) return SCN_ERR_CORRUPT;
    return scn_native_walk(file, file->size, table, count);
}

}  // namespace

SceneError scn_native_walk(SceneFile* file, size_t end, const BlockEntry* table, int count) {
    if (end > file->size) return SCN_ERR_CORRUPT;
    while (file->pos < end) {
        SceneFile header{file->data, end, file->pos, false};
        uint16_t id = scn_read_u16(&header);
        int32_t length = scn_read_i32(&header);
        if (header.error || length < 0 || static_cast<size_t>(length) > end - header.pos)
            return SCN_ERR_CORRUPT;
        size_t block_end = header.pos + static_cast<size_t>(length);
        for (int i = 0; i < count; ++i) {
            if (table[i].id != id) continue;
            // The reader sees only its payload: reading past it fails.
            SceneFile block{file->data, block_end, header.pos, false};
            block_id = id;
            block_at = file->pos;
            SceneError result = table[i].reader(&block);
            if (result == SCN_OK && block.error) result = SCN_ERR_CORRUPT;
            if (result != SCN_OK) return result;
            break;
        }
        file->pos = block_end;
    }
    return SCN_OK;
}

SceneError scn_native_load_world(SceneFile* file) {
    return native_load(file, kWorldBlocks, sizeof(kWorldBlocks) / sizeof(kWorldBlocks[0]));
}

SceneError scn_native_load_motion(SceneFile* file) {
    return native_load(file, kMotionBlocks, sizeof(kMotionBlocks) / sizeof(kMotionBlocks[0]));
}
