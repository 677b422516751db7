// The scene engine's records: a scene with its world list (cameras, lights,
// mesh objects, materials, the ambient light) and its motion list (keyframer
// nodes with their tracks and keys). Plain records linked by pointers.
//
// Positions are in the engine's axes, the 3DS file's with y and z exchanged;
// angles stored in elements are degrees; colours are Vec3 (r, g, b) in 0..1.
#pragma once

#include <cstdint>

#include "scene/math/matrix.h"
#include "scene/math/quat.h"
#include "scene/math/vec3.h"

// Result code of every engine operation; 0 is success (see scene.h).
using SceneError = int32_t;

// Engine flags, given to scn_init.
constexpr uint32_t SCN_HIERARCHY = 0x01;
constexpr uint32_t SCN_NORMALS = 0x02;
constexpr uint32_t SCN_MORPH = 0x04;
constexpr uint32_t SCN_TRANSFORM = 0x08;
constexpr uint32_t SCN_SLERP = 0x10;
constexpr uint32_t SCN_MORPH_NORMALS = 0x20;
constexpr uint32_t SCN_MORPH_RENORMAL = 0x40;
// The update places every mesh object that nothing animates (no motion node,
// or an object node whose position, rotation and scale tracks hold no keys)
// where the file puts it: matrix = mesh_matrix * T(pivot), which is
// mesh_matrix itself for an object without a pivot, set before the transform
// pass and composed with no parent (see scn_object_is_static). With it the
// update also runs on a world without motion nodes, and builds every camera
// of the world, not only those with a node. Without it the update is
// exactly as before.
constexpr uint32_t SCN_PLACE_STATIC = 0x80;

// WorldType: what a WorldNode's element is.
constexpr uint32_t WORLD_CAMERA = 1;
constexpr uint32_t WORLD_LIGHT = 2;
constexpr uint32_t WORLD_OBJECT = 4;
constexpr uint32_t WORLD_MATERIAL = 8;
constexpr uint32_t WORLD_AMBIENT = 16;

// MotionType: what a MotionNode animates.
constexpr uint32_t KEY_CAMERA = 1;
constexpr uint32_t KEY_CAMERA_TARGET = 2;
constexpr uint32_t KEY_OMNI = 4;
constexpr uint32_t KEY_SPOT = 8;
constexpr uint32_t KEY_LIGHT_TARGET = 16;
constexpr uint32_t KEY_OBJECT = 32;
constexpr uint32_t KEY_AMBIENT = 64;

// TrackKind: which slot scn_attach_track puts a track into.
constexpr int32_t TRACK_POSITION = 1;
constexpr int32_t TRACK_ROTATION = 2;
constexpr int32_t TRACK_SCALE = 3;
constexpr int32_t TRACK_FOV = 4;
constexpr int32_t TRACK_ROLL = 5;
constexpr int32_t TRACK_COLOR = 6;
constexpr int32_t TRACK_MORPH = 7;
constexpr int32_t TRACK_HIDE = 8;

// TrackMode.
constexpr uint32_t TRACK_ONCE = 0;
constexpr uint32_t TRACK_REPEAT = 1;
constexpr uint32_t TRACK_LOOP = 2;

// MeshObject flags.
constexpr uint32_t OBJ_HIDDEN = 1;          // hidden at the current frame
constexpr uint32_t OBJ_DISPLAY_HIDDEN = 2;  // node marked hidden in the file
constexpr uint32_t OBJ_DUMMY = 4;           // keyframer dummy, no geometry
constexpr uint32_t OBJ_MORPH = 8;           // a morph is in effect
// An object node whose position, rotation or scale track holds a key names
// the object: set by every update (scn_update) from the motion list, cleared
// when a world is loaded and when the motion is released. What
// scn_object_is_static answers from.
constexpr uint32_t OBJ_ANIMATED = 16;

// Face flags.
constexpr uint32_t FACE_WRAP_U = 1;  // file face flag 0x8
constexpr uint32_t FACE_WRAP_V = 2;  // file face flag 0x10

// Material shading and flags.
constexpr int32_t SHADE_FLAT = 1;
constexpr int32_t SHADE_GOURAUD = 2;
constexpr int32_t SHADE_PHONG = 3;
constexpr int32_t SHADE_METAL = 4;
constexpr uint32_t MAT_TWOSIDED = 1;
constexpr uint32_t MAT_SOFTEN = 2;
constexpr uint32_t MAT_WIREFRAME = 4;
constexpr uint32_t MAT_TRANSPARENCY_ADD = 8;

// TextureMap flag bits.
constexpr uint32_t MAP_MIRROR = 2;
constexpr uint32_t MAP_NEGATIVE = 8;
// Further bits of the tiling flag word: the map is a decal, and it is not
// repeated beyond its one copy.
constexpr uint32_t MAP_DECAL = 1;
constexpr uint32_t MAP_NO_TILE = 0x10;

// Light kinds.
constexpr int32_t LIGHT_OMNI = 1;
constexpr int32_t LIGHT_SPOT = 2;

// Light flags (Light::flags), from the light's sub-chunks; read for the
// scene tools.
constexpr uint32_t LIGHT_OFF = 1;          // switched off (0x4620)
constexpr uint32_t LIGHT_ATTENUATE = 2;    // attenuation on (0x4625)
constexpr uint32_t LIGHT_MULTIPLIED = 4;   // `multiplier` given (0x465B)

// Elements created by the keyframer (dummies, the ambient) take this plus
// the number of their motion node as id.
constexpr int32_t SCN_KEYFRAMER_ID_BASE = 1024;

struct WorldNode {
    uint32_t type;  // a WorldType
    void* element;  // Camera, Light, MeshObject, Material or Ambient
    WorldNode* next;
    WorldNode* prev;
    // A reader keeps a node together with its element, the element's name
    // and arrays in one block: `block_size` bytes from the node's own
    // address. What lies inside goes with the node; anything else the
    // element points to is an allocation of its own. 0 for a node that
    // scn_add_world made.
    size_t block_size;
    // The node's place in the list, kept up while a load runs (for the
    // load's name index).
    int32_t order;
    uint32_t storage;  // SCN_STORAGE_*: how the node's own memory is held
};

// How a node's memory is held. The blocks of one load are cut one after
// another from chunks: the node at the start of a chunk releases the chunk
// (after every node in it is done with), the others go with it.
constexpr uint32_t SCN_STORAGE_OWN = 0;          // an allocation of its own
constexpr uint32_t SCN_STORAGE_CHUNK_START = 1;  // starts a chunk of further blocks
constexpr uint32_t SCN_STORAGE_IN_CHUNK = 2;     // inside a chunk another node starts

// Every element record begins with these two fields; the find operations
// read them through this prefix.
struct ElementHead {
    char* name;  // owned, NUL-terminated
    int32_t id;
};

struct Vertex {
    Vec3 position;     // object space, pivot already subtracted
    Vec3 transformed;  // camera space with a current camera, else world space
    Vec3 normal;
    Vec3 transformed_normal;
    float u, v;  // texture coordinates in texels (mapping x 256)
};

struct Material;

struct Face {
    int32_t a, b, c;  // vertex indices
    uint32_t flags;   // FACE_WRAP_U, FACE_WRAP_V
    int32_t material_id;
    Vertex* va;
    Vertex* vb;
    Vertex* vc;
    Material* material;  // borrowed; null when no material group names it
    Vec3 normal;
    Vec3 transformed_normal;
};

struct MorphState {
    int32_t from;  // id of the source object
    int32_t to;    // id of the target object
    float alpha;   // 0 = source, 1 = target
};

struct MeshObject {
    char* name;
    int32_t id;
    int32_t parent;  // id of the parent node's element, -1 for none
    int32_t vertex_count;
    int32_t face_count;
    uint32_t flags;  // OBJ_*
    Vertex* vertices;  // owned; null for dummies
    Face* faces;       // owned; null for dummies
    Vec3 pivot;
    Vec3 translate;
    Vec3 scale;
    Vec3 box_min, box_max;
    Vec3 world_box_min, world_box_max;
    Quat rotation;
    MorphState morph;
    Matrix matrix;  // object space to world space at the current frame
    // Object space to the file's space as the file's mesh matrix gives it
    // (engine axes): the frame's axes with its origin in the fourth column,
    // the way back from what the reader applied to the points, so that
    // mesh_matrix * position is the point the file holds (before the pivot
    // was taken off). The identity for a mesh without a mesh matrix, for
    // dummies and for objects of the engine's own format.
    Matrix mesh_matrix;
    // The file's smoothing groups: one 32-bit group mask per face, in face
    // order (owned); null when the mesh has none (no chunk, dummies, the
    // engine's own format). Only the scene tools read them.
    uint32_t* smoothing;
    // True while every transformed point is +0 and every position finite:
    // what the all-zero matrix of an object that nothing places makes of
    // them. The 3DS reader sets it for the points it writes, and the first
    // transform after that need not write them again; every transform clears
    // it. Whoever writes a transformed point, or a position that is not
    // finite, in between clears it too.
    bool transformed_is_zero;
};

struct TextureMap {
    char* file;  // owned; null when absent
    uint32_t flags;
    float u_scale, v_scale;
    float u_offset, v_offset;
    float angle;
};

struct Material {
    char* name;
    int32_t id;
    int32_t shading;  // SHADE_*, 0 when none given
    uint32_t flags;   // MAT_*
    Vec3 ambient, diffuse, specular;
    float shininess, shininess_strength, transparency, transparency_falloff;
    float reflection_blur, self_illumination;
    TextureMap texture, bump, reflection;
    TextureMap opacity;  // the opacity map (0xA210); read for the scene tools
};

struct Camera {
    char* name;
    int32_t id;
    int32_t parent;
    int32_t target_parent;
    Vec3 position;
    Vec3 target;
    float fov;   // horizontal, degrees
    float roll;  // degrees
    float screen_width, screen_height, aspect;  // set by the caller
    float scale_x, scale_y;                     // computed by the update
    Matrix matrix;                              // world to camera space
};

struct Light {
    char* name;
    int32_t id;
    int32_t parent;
    int32_t target_parent;
    int32_t kind;  // LIGHT_OMNI, LIGHT_SPOT
    Vec3 position;
    Vec3 target;
    float roll;
    float hotspot, falloff;
    Vec3 color;
    uint32_t flags;  // LIGHT_OFF, LIGHT_ATTENUATE, LIGHT_MULTIPLIED
    float multiplier;               // brightness factor, when LIGHT_MULTIPLIED
    float inner_range, outer_range;  // attenuation ranges, in the file's units
};

struct Ambient {
    char* name;  // "$AMBIENT$"
    int32_t id;
    Vec3 color;
};

struct TrackKey {
    float frame;
    float tension, bias, continuity, ease_to, ease_from;
    // Slot 0 as float (fov, roll); 0..2 as Vec3 (position, scale, colour);
    // all four as angle and axis (rotation); slot 0 as int32 (morph target id,
    // hide 1/0). Read and written through the helpers below.
    union {
        float f[4];
        int32_t i[4];
    } value;
    float tangent_in[4];
    float tangent_out[4];
    Quat quat_in, quat_out;
    Quat rotation;  // rotation tracks: absolute orientation at this key
    TrackKey* next;
    TrackKey* prev;
};

struct Track {
    uint32_t mode;  // TRACK_ONCE, TRACK_REPEAT, TRACK_LOOP
    int32_t key_count;
    float length;  // frame of the last key: the period when repeating
    TrackKey* first;
    TrackKey* cursor;  // last key while building; last evaluated afterwards
    // Keys a loader allocated together as one block of key_block_count (the
    // track owns it; scn_track_free frees it with the track); null when every key is
    // its own allocation.
    TrackKey* key_block;
    int32_t key_block_count;
    // True for a track a reader placed inside its motion node's block: it
    // goes with the node; scn_track_free only releases the keys added to it
    // from elsewhere and leaves it empty.
    bool in_node_block;
};

struct MotionNode {
    uint32_t type;  // a MotionType
    int32_t id;
    Track** tracks;  // owned block of slots; a slot without a track is null
    void* element;   // borrowed
    MotionNode* parent;
    MotionNode* child;
    MotionNode* sibling;
    MotionNode* next;
    MotionNode* prev;
    // Bytes of the allocation that starts at this node when a reader put the
    // slots and the tracks in with it (as WorldNode::block_size); 0 for a
    // node that scn_add_motion made.
    size_t block_size;
    uint32_t storage;  // SCN_STORAGE_*, as for world nodes
    // Camera and light nodes: the element's own value of the point the
    // node's position track drives (camera position or target, light
    // position or target). The hierarchy moves that point in place; every
    // update starts again from the own value, so that a point without a
    // track of its own is not moved once more at each update. `left` is the
    // value the last update left there: a different value found there was
    // set from outside and becomes the own value. `own_kept` is false until
    // the first update.
    Vec3 own_point;
    Vec3 left_point;
    bool own_kept;
};

struct Scene {
    float frame_start;
    float frame_end;  // valid frames: frame_start <= f < frame_end
    float frame;
    WorldNode* world_first;
    WorldNode* world_last;
    MotionNode* motion_first;
    MotionNode* motion_last;
    // The editor's ambient light colour (0x2100), when the file gives one:
    // the world's lighting as its author set it. Read for the scene tools.
    Vec3 editor_ambient;
    bool has_editor_ambient;
    // The last world load succeeded: a motion may be loaded into it even when
    // it holds no element (a file of keyframer dummies only).
    bool world_loaded;
};

// Number of track slots of each motion type (KEY_SPOT has two unused ones).
int32_t scn_track_slot_count(uint32_t motion_type);
