// The keyframer half of the 3DS reader: the frame range, one motion node per
// animated element with its place in the hierarchy, the dummies and the
// ambient light, pivots, and every track with its keys, prepared for
// interpolation as soon as it is read.
//
// A node whose name finds an element of another kind than its chunk animates
// is skipped, and the instance name and pivot act only inside the object node
// whose header created them, so no element is written through a record of the
// wrong kind.
#include <bit>
#include <cmath>
#include <cstring>

#include "scene/io/bounded_read.h"
#include "scene/io/reader_3ds.h"

namespace {

constexpr uint16_t CHUNK_NODE_ID = 0xB030;
constexpr uint16_t CHUNK_AMBIENT_NODE = 0xB001;
constexpr uint16_t CHUNK_OBJECT_NODE = 0xB002;

constexpr const char* kAmbientName = "$AMBIENT$";
constexpr const char* kDummyName = "$$$DUMMY";

// What each node chunk makes: its motion type, the kind of element it
// animates and how many track slots it has.
struct NodeKind {
    uint16_t chunk;
    uint32_t motion_type;
    uint32_t world_type;
};

constexpr NodeKind kNodeKinds[] = {
    {0xB001, KEY_AMBIENT, WORLD_AMBIENT},  {0xB002, KEY_OBJECT, WORLD_OBJECT},
    {0xB003, KEY_CAMERA, WORLD_CAMERA},    {0xB004, KEY_CAMERA_TARGET, WORLD_CAMERA},
    {0xB005, KEY_OMNI, WORLD_LIGHT},       {0xB006, KEY_LIGHT_TARGET, WORLD_LIGHT},
    {0xB007, KEY_SPOT, WORLD_LIGHT},
};

const NodeKind* node_kind(uint16_t chunk) {
    for (const NodeKind& kind : kNodeKinds)
        if (kind.chunk == chunk) return &kind;
    return nullptr;
}

MeshObject* current_object_node() {
    if (scn_reader.container_id != CHUNK_OBJECT_NODE || scn_reader.current_type != WORLD_OBJECT)
        return nullptr;
    return static_cast<MeshObject*>(scn_reader.current_element);
}

size_t min_key_bytes(int32_t kind);
int32_t track_kind(uint16_t chunk);

// Entering a node chunk: nothing is current until its header says what. The
// tracks inside are counted from their headers, so that the node its header
// makes can hold them in its block; only headers are read here.
SceneError node_chunk(SceneFile* f) {
    scn_reader.current_element = nullptr;
    scn_reader.current_type = 0;
    scn_reader.current_node = nullptr;
    scn_reader.track_node = nullptr;
    size_t room = 0;
    for (size_t p = f->pos; !f->error && f->size - p >= 6;) {
        const uint8_t* at = f->data + p;
        uint32_t length = scn_load_u32(at + 2);
        if (length < 6 || length > f->size - p) break;
        int32_t kind = track_kind(scn_load_u16(at));
        // The 14-byte track header ends with the key count; a count the chunk
        // cannot hold is refused when the track is read, and gets no room.
        if (kind != 0 && length >= 20) {
            uint32_t count = scn_load_u32(at + 16) & 0xFFFF;
            if (size_t{count} * min_key_bytes(kind) <= length - 20) {
                size_t bytes = scn_track_bytes(static_cast<int32_t>(count));
                if (bytes > SIZE_MAX / 2 - room) break;
                room += bytes;
            }
        }
        p += length;
    }
    scn_reader.track_room = room;
    return SCN_OK;
}

SceneError frame_range(SceneFile* f) {
    uint32_t start = scn_read_u32(f);
    uint32_t end = scn_read_u32(f);
    if (f->error) return SCN_ERR_CORRUPT;
    scn_engine.scene->frame_start = static_cast<float>(start);
    scn_engine.scene->frame_end = static_cast<float>(end);
    return SCN_OK;
}

SceneError node_id(SceneFile* f) {
    uint16_t id = scn_read_u16(f);
    if (f->error) return SCN_ERR_CORRUPT;
    scn_reader.next_id = id;
    return SCN_OK;
}

// Appends an element the keyframer creates, in one block with its node and
// name; null when out of memory.
template <typename T>
T* new_created(uint32_t type, const char* name, WorldNode** node) {
    return static_cast<T*>(scn_add_world_block(type, sizeof(T), name,
                                               scn_reader.next_id + SCN_KEYFRAMER_ID_BASE, 0,
                                               node, nullptr));
}

// Finds or creates the world node whose element the node animates. Null
// with 0: the node is to be skipped.
SceneError node_element(const NodeKind* kind, WorldNode** out) {
    *out = nullptr;
    const char* name = scn_reader.name_buffer;
    if (kind->chunk == CHUNK_AMBIENT_NODE && std::strcmp(name, kAmbientName) == 0)
        return new_created<Ambient>(WORLD_AMBIENT, kAmbientName, out) ? SCN_OK : SCN_ERR_MEMORY;
    // A dummy is named by the instance-name chunk that follows; until then
    // by the name its node gives, so that it never lacks a name.
    auto new_dummy = [out](const char* dummy_name) {
        MeshObject* dummy = new_created<MeshObject>(WORLD_OBJECT, dummy_name, out);
        if (!dummy) return SCN_ERR_MEMORY;
        dummy->flags = OBJ_DUMMY;
        dummy->parent = -1;
        mat_identity(&dummy->mesh_matrix);
        return SCN_OK;
    };
    if (kind->chunk == CHUNK_OBJECT_NODE && std::strcmp(name, kDummyName) == 0) return new_dummy(kDummyName);
    WorldNode* node = nullptr;
    scn_find_by_name(name, &node);
    if (node && node->type == kind->world_type) {
        *out = node;
        return SCN_OK;
    }
    // Writers whose scene graph has group nodes give each an object node
    // that names no mesh: it becomes a dummy, so that its children keep
    // their parent. Any other node naming no element of its kind animates
    // nothing and is left out.
    if (kind->chunk == CHUNK_OBJECT_NODE) {
        scn_3ds_note(SCN_NOTE_NODE_NO_ELEMENT, name);
        return new_dummy(name);
    }
    scn_3ds_note(SCN_NOTE_NODE_SKIPPED, name);
    return SCN_OK;
}

SceneError node_header(SceneFile* f) {
    if (scn_reader.previous_id != CHUNK_NODE_ID) ++scn_reader.next_id;
    const NodeKind* kind = node_kind(scn_reader.parent_id);
    SceneError result = scn_3ds_read_name(f);
    if (result != SCN_OK) return result;
    // A header outside a node chunk has no node to describe.
    if (!kind) return SCN_OK;
    WorldNode* world_node = nullptr;
    result = node_element(kind, &world_node);
    if (result != SCN_OK) return result;
    uint32_t flags = scn_read_u32(f);
    int16_t parent = scn_read_i16(f);
    if (f->error) return SCN_ERR_CORRUPT;
    if (!world_node) return SCN_OK;
    void* element = world_node->element;

    // The parent's element: that of the last node with the parent's id.
    int32_t parent_element = -1;
    if (parent != -1) {
        MotionNode* last = nullptr;
        scn_find_motion(parent, nullptr, &last);
        if (last) parent_element = static_cast<ElementHead*>(last->element)->id;
    }
    // The node, its slots and the tracks counted in its chunk: one block.
    void* room = nullptr;
    MotionNode* node = scn_add_motion_block(kind->motion_type, scn_reader.next_id, parent, element,
                                            scn_reader.track_room, &room);
    if (!node) return SCN_ERR_MEMORY;
    scn_reader.track_node = node;
    scn_reader.track_space = static_cast<char*>(room);
    scn_reader.track_space_left = scn_reader.track_room;
    scn_reader.track_room = 0;
    switch (kind->motion_type) {
        case KEY_OBJECT: {
            MeshObject* object = static_cast<MeshObject*>(element);
            object->parent = parent_element;
            if (flags & 0x800) object->flags |= OBJ_DISPLAY_HIDDEN;
            scn_reader.current_element = object;
            scn_reader.current_type = WORLD_OBJECT;
            scn_reader.current_node = world_node;
            break;
        }
        case KEY_CAMERA: static_cast<Camera*>(element)->parent = parent_element; break;
        case KEY_CAMERA_TARGET: static_cast<Camera*>(element)->target_parent = parent_element; break;
        case KEY_OMNI:
        case KEY_SPOT: static_cast<Light*>(element)->parent = parent_element; break;
        case KEY_LIGHT_TARGET: static_cast<Light*>(element)->target_parent = parent_element; break;
        default: break;
    }
    return SCN_OK;
}

SceneError instance_name(SceneFile* f) {
    MeshObject* object = current_object_node();
    if (!object) return SCN_OK;
    SceneError result = scn_3ds_read_name(f);
    if (result != SCN_OK) return result;
    return scn_set_name(scn_reader.current_node, scn_reader.name_buffer);
}

SceneError pivot(SceneFile* f) {
    MeshObject* object = current_object_node();
    if (!object) return SCN_OK;
    Vec3 p;
    scn_read_vec3_swapped(f, &p);
    if (f->error) return SCN_ERR_CORRUPT;
    object->pivot = p;
    // Taking +0 off points known to be finite leaves them as they are.
    const Vec3 zero{};
    if (object->transformed_is_zero && std::memcmp(&p, &zero, sizeof p) == 0) return SCN_OK;
    object->transformed_is_zero = false;
    for (int i = 0; i < object->vertex_count; ++i) {
        Vec3* position = &object->vertices[i].position;
        position->x -= p.x;
        position->y -= p.y;
        position->z -= p.z;
    }
    return SCN_OK;
}

// The track kind of a track chunk id, 0 for any other chunk.
int32_t track_kind(uint16_t chunk) {
    switch (chunk) {
        case 0xB020: return TRACK_POSITION;
        case 0xB021: return TRACK_ROTATION;
        case 0xB022: return TRACK_SCALE;
        case 0xB023: return TRACK_FOV;
        case 0xB024: return TRACK_ROLL;
        case 0xB025: return TRACK_COLOR;
        case 0xB026: return TRACK_MORPH;
        case 0xB029: return TRACK_HIDE;
        default: return 0;
    }
}

// The fewest bytes a key of each kind takes, to refuse a key count that the
// chunk cannot hold before anything is allocated.
size_t min_key_bytes(int32_t kind) {
    switch (kind) {
        case TRACK_POSITION:
        case TRACK_SCALE:
        case TRACK_COLOR: return 6 + 12;
        case TRACK_ROTATION: return 6 + 16;
        case TRACK_FOV:
        case TRACK_ROLL: return 6 + 4;
        case TRACK_MORPH: return 6 + 1;
        default: return 6;
    }
}

// What read_key_value gives for a key that is read but not kept.
constexpr SceneError kKeyLeftOut = -1;

// Reads one key's value; the rotation state carries the orientation and the
// accumulated angle from key to key.
struct RotationState {
    Quat orientation;
    float angle;
};

SceneError read_key_value(SceneFile* f, int32_t kind, int index, TrackKey* key, RotationState* rot) {
    switch (kind) {
        case TRACK_POSITION:
        case TRACK_SCALE: {
            Vec3 v;
            scn_read_vec3_swapped(f, &v);
            key->value.f[0] = v.x;
            key->value.f[1] = v.y;
            key->value.f[2] = v.z;
            break;
        }
        case TRACK_COLOR:
            key->value.f[0] = scn_read_float(f);
            key->value.f[1] = scn_read_float(f);
            key->value.f[2] = scn_read_float(f);
            break;
        case TRACK_FOV:
        case TRACK_ROLL: key->value.f[0] = scn_read_float(f); break;
        case TRACK_ROTATION: {
            float angle = scn_read_float(f);
            float x = scn_read_float(f);
            float y = scn_read_float(f);
            float z = scn_read_float(f);
            // Each key turns on from the previous one: the orientation is the
            // product of all rotations so far, in engine axes.
            Quat q;
            quat_from_angle_axis(angle, x, y, z, &q);
            float t = q.y;
            q.y = q.z;
            q.z = t;
            quat_multiply(&q, &rot->orientation, &rot->orientation);
            key->rotation = rot->orientation;
            // The accumulated angle is kept in whole radians; the spline
            // only counts extra turns from it.
            if (index == 0)
                rot->angle = std::trunc(angle);
            else
                rot->angle = std::trunc(static_cast<float>(rot->angle + angle));
            key->value.f[0] = rot->angle;
            key->value.f[1] = x;
            key->value.f[2] = z;
            key->value.f[3] = y;
            break;
        }
        case TRACK_MORPH: {
            SceneError result = scn_3ds_read_name(f);
            if (result != SCN_OK) return result;
            WorldNode* node = nullptr;
            // Only a mesh object can be a morph target; a key naming none is
            // left out.
            scn_find_by_name(scn_reader.name_buffer, &node);
            if (!node || node->type != WORLD_OBJECT) {
                scn_3ds_note(SCN_NOTE_MORPH_MISSING, scn_reader.name_buffer);
                return f->error ? SCN_ERR_CORRUPT : kKeyLeftOut;
            }
            key->value.i[0] = static_cast<ElementHead*>(node->element)->id;
            break;
        }
        case TRACK_HIDE:
            // Hide keys toggle: visible until the first, then alternating.
            key->value.i[0] = (index % 2 == 0) ? 1 : 0;
            break;
        default: break;
    }
    return f->error ? SCN_ERR_CORRUPT : SCN_OK;
}

template <int32_t Kind>
SceneError track_chunk(SceneFile* f) {
    // The header first: the track and its keys, counted against the bytes
    // left, are then one block.
    Track header{};
    int32_t count = 0;
    SceneError result = scn_3ds_read_track_header(f, &header, &count);
    if (result != SCN_OK) return result;
    if (scn_file_left(f) / min_key_bytes(Kind) < static_cast<size_t>(count)) return SCN_ERR_CORRUPT;
    // The tracks after a header go to the first node with the current id;
    // when that is the node the header made, its block has room for them.
    MotionNode* node = nullptr;
    scn_find_motion(scn_reader.next_id, &node, nullptr);
    size_t bytes = scn_track_bytes(count);
    Track* track = nullptr;
    if (node && node == scn_reader.track_node && bytes != 0 &&
        bytes <= scn_reader.track_space_left) {
        track = scn_track_place(scn_reader.track_space, count);
        scn_reader.track_space += bytes;
        scn_reader.track_space_left -= bytes;
    } else {
        track = scn_track_new_with_keys(count);
    }
    if (!track) return SCN_ERR_MEMORY;
    track->mode = header.mode;
    RotationState rot;
    quat_identity(&rot.orientation);
    rot.angle = 0;
    for (int i = 0; result == SCN_OK && i < count; ++i) {
        TrackKey* key = &track->key_block[i];
        int32_t frame = 0;
        if (Kind == TRACK_HIDE) {
            frame = scn_read_u16(f);
            scn_file_skip(f, 4);
        } else {
            result = scn_3ds_read_key_header(f, key, &frame);
        }
        if (result == SCN_OK) result = read_key_value(f, Kind, i, key, &rot);
        if (result == kKeyLeftOut) {
            result = SCN_OK;
            continue;
        }
        if (result == SCN_OK && f->error) result = SCN_ERR_CORRUPT;
        if (result != SCN_OK) break;
        scn_track_append(track, key, frame);
    }
    if (result != SCN_OK) {
        scn_track_free(track);
        return result;
    }
    // A track with fewer than two keys simply gets no tangents.
    if (Kind == TRACK_ROTATION)
        scn_spline_setup_rotation(track);
    else if (Kind != TRACK_MORPH && Kind != TRACK_HIDE)
        scn_spline_setup(track);
    scn_io_attach_track(Kind, node, track);
    return SCN_OK;
}

}  // namespace

SceneError scn_3ds_read_track_header(SceneFile* file, Track* track, int32_t* key_count) {
    uint16_t flags = scn_read_u16(file);
    scn_file_skip(file, 8);
    uint32_t count = scn_read_u32(file);
    if (file->error) return SCN_ERR_CORRUPT;
    if ((flags & 3) == 3)
        track->mode = TRACK_LOOP;
    else if (flags & 2)
        track->mode = TRACK_REPEAT;
    else
        track->mode = TRACK_ONCE;
    *key_count = static_cast<int32_t>(count & 0xFFFF);
    return SCN_OK;
}

SceneError scn_3ds_read_key_header(SceneFile* file, TrackKey* key, int32_t* frame) {
    uint32_t raw_frame = scn_read_u32(file);
    uint16_t flags = scn_read_u16(file);
    key->tension = key->continuity = key->bias = key->ease_to = key->ease_from = 0;
    // One float per set bit, in bit order; bits 5 to 15 carry nothing we keep.
    float* targets[5] = {&key->tension, &key->continuity, &key->bias, &key->ease_to, &key->ease_from};
    for (uint32_t bits = flags; bits != 0; bits &= bits - 1) {
        int bit = std::countr_zero(bits);
        float value = scn_read_float(file);
        if (bit < 5) *targets[bit] = value;
    }
    if (file->error) return SCN_ERR_CORRUPT;
    *frame = static_cast<int32_t>(raw_frame & 0xFFFF);
    return SCN_OK;
}

const ChunkEntry scn_3ds_motion_table[] = {
    {0x4D4D, true, nullptr},
    // The editor data is walked (nothing in it is read) so that a named
    // object running past it, whose length a writer got wrong, is passed
    // over whole, as the world load reads it, and the keyframer data after
    // it is found.
    {0x3D3D, true, nullptr},
    {0xB000, true, nullptr},
    {0xB001, true, node_chunk},
    {0xB002, true, node_chunk},
    {0xB003, true, node_chunk},
    {0xB004, true, node_chunk},
    {0xB005, true, node_chunk},
    {0xB006, true, node_chunk},
    {0xB007, true, node_chunk},
    {0xB008, false, frame_range},
    {CHUNK_NODE_ID, false, node_id},
    {0xB010, false, node_header},
    {0xB011, false, instance_name},
    {0xB013, false, pivot},
    {0xB020, false, track_chunk<TRACK_POSITION>},
    {0xB021, false, track_chunk<TRACK_ROTATION>},
    {0xB022, false, track_chunk<TRACK_SCALE>},
    {0xB023, false, track_chunk<TRACK_FOV>},
    {0xB024, false, track_chunk<TRACK_ROLL>},
    {0xB025, false, track_chunk<TRACK_COLOR>},
    {0xB026, false, track_chunk<TRACK_MORPH>},
    {0xB029, false, track_chunk<TRACK_HIDE>},
};
const int scn_3ds_motion_table_count = sizeof(scn_3ds_motion_table) / sizeof(scn_3ds_motion_table[0]);
static_assert(sizeof(scn_3ds_motion_table) / sizeof(scn_3ds_motion_table[0]) == 23);

SceneError scn_3ds_load_motion(SceneFile* file) {
    scn_reader.next_id = -1;
    return scn_3ds_load(file, ChunkTable{scn_3ds_motion_table, scn_3ds_motion_table_count});
}
