// A writer of 3D Studio scene files (.3ds): a chunk-tree builder and, on top
// of it, a scene description (editor data and keyframer data) that turns into
// the bytes of a file.
//
// Every coordinate here is in the file's own axes: right-handed with z up.
// (The engine reads them with y and z exchanged.) A face (a, b, c) whose
// corners run counter-clockwise seen from outside, that is whose normal
// (b - a) x (c - a) points outwards, is the one a viewer in front of it sees.
//
// The file layout written:
//   0x4D4D main
//     0x0002 file version (u32 3)
//     0x3D3D editor data
//       0x3D3E mesh version (u32 3)   -- its value lies at byte offset 28
//       0x0100 master scale (float 1)
//       0xAFFF materials ...
//       0x4000 named objects in the order given: meshes, cameras, lights
//     0xB000 keyframer data
//       0xB00A header, 0xB008 frame range, 0xB009 current frame
//       0xB001..0xB007 nodes in the order given, each with 0xB030 (node id)
//       and 0xB010 (name, flags, parent id), then pivot, instance name, tracks
//
// W3dsOrder gives the other orders that writers of such files use: the
// mesh matrix ahead of the point list, no mesh version chunk, the materials
// ahead of everything else in the editor data or behind the meshes, cameras
// and lights (their material groups then name materials still to come). The
// default writes the layout above.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Chunk tree

struct Chunk3ds {
    uint16_t id;
    std::vector<uint8_t> data;       // the chunk's own data
    std::vector<Chunk3ds> children;  // written after the own data
};

Chunk3ds w3ds_chunk(uint16_t id);
void w3ds_put_u8(Chunk3ds* chunk, uint8_t value);
void w3ds_put_u16(Chunk3ds* chunk, uint16_t value);
void w3ds_put_i16(Chunk3ds* chunk, int16_t value);
void w3ds_put_u32(Chunk3ds* chunk, uint32_t value);
void w3ds_put_float(Chunk3ds* chunk, float value);
// The bytes of the string and a terminating zero.
void w3ds_put_string(Chunk3ds* chunk, const std::string& text);
// Size of the whole chunk: 6 header bytes, own data, all sub-chunks.
uint64_t w3ds_chunk_size(const Chunk3ds& chunk);
// Appends the chunk (header, own data, sub-chunks) to out. False, with
// nothing appended, when the chunk is larger than its 32-bit length field.
bool w3ds_serialize(const Chunk3ds& chunk, std::vector<uint8_t>* out);

// Longest name the file's readers take: 63 bytes and the terminating zero.
constexpr size_t W3DS_NAME_MAX = 63;

// ---------------------------------------------------------------------------
// Editor data

struct W3dsVec {
    float x, y, z;
};

struct W3dsFace {
    uint16_t a, b, c;
    uint16_t flags;  // the file's face flags (edge visibility 0x7, wrap 0x8 / 0x10)
};

struct W3dsUv {
    float u, v;  // mapping coordinates; x 256 gives texels
};

struct W3dsMaterialGroup {
    std::string material;
    std::vector<uint16_t> faces;
};

struct W3dsMesh {
    std::string name;
    std::vector<W3dsVec> points;  // as the file holds them (world placement)
    std::vector<W3dsFace> faces;
    std::vector<W3dsUv> uvs;  // empty: no mapping chunk
    std::vector<W3dsMaterialGroup> groups;
    // Mesh matrix: the object's local axes (rows) and origin. Written when
    // has_matrix is set; the reader then moves the points into local axes.
    bool has_matrix;
    W3dsVec axes[3];
    W3dsVec origin;
};

struct W3dsCamera {
    std::string name;
    W3dsVec position;
    W3dsVec target;
    float roll;  // degrees
    float lens;  // millimetres
};

struct W3dsLight {
    std::string name;
    W3dsVec position;
    float color[3];  // 0..1
    bool spot;
    W3dsVec target;  // spot lights
    float hotspot, falloff;
};

struct W3dsMap {
    std::string file;  // empty: no map
    uint16_t tiling;
    float u_scale, v_scale, u_offset, v_offset, angle;
};

struct W3dsMaterial {
    std::string name;
    float ambient[3], diffuse[3], specular[3];
    uint16_t shininess;  // percent
    uint16_t shading;    // 1 flat .. 4 metal
    bool two_sided;
    W3dsMap texture;
};

// ---------------------------------------------------------------------------
// Keyframer data

// Track header flag words.
constexpr uint16_t W3DS_TRACK_ONCE = 0;
constexpr uint16_t W3DS_TRACK_REPEAT = 2;
constexpr uint16_t W3DS_TRACK_LOOP = 3;

// Node header flag: the node is hidden in the editor.
constexpr uint16_t W3DS_NODE_HIDDEN = 0x0800;

// Node chunk ids.
constexpr uint16_t W3DS_NODE_AMBIENT = 0xB001;
constexpr uint16_t W3DS_NODE_OBJECT = 0xB002;
constexpr uint16_t W3DS_NODE_CAMERA = 0xB003;
constexpr uint16_t W3DS_NODE_CAMERA_TARGET = 0xB004;
constexpr uint16_t W3DS_NODE_OMNI = 0xB005;
constexpr uint16_t W3DS_NODE_LIGHT_TARGET = 0xB006;
constexpr uint16_t W3DS_NODE_SPOT = 0xB007;

// One key. value holds, by track: position and scale x, y, z; fov and roll
// in value[0] (degrees); colour r, g, b; rotation the angle (radians,
// relative to the previous key) in value[0] and the axis in value[1..3].
// Morph keys name their target object in target; hide keys carry no value.
// The spline parameters are written only when one of them is not zero.
struct W3dsKey {
    uint32_t frame;
    float tension, continuity, bias, ease_to, ease_from;
    float value[4];
    std::string target;
};

struct W3dsTrack {
    uint16_t flags;  // W3DS_TRACK_ONCE, _REPEAT or _LOOP
    std::vector<W3dsKey> keys;
};

struct W3dsNode {
    uint16_t chunk;  // W3DS_NODE_*
    uint16_t id;
    int16_t parent;  // id of the parent node, -1 for none
    std::string name;      // element name, "$$$DUMMY" or "$AMBIENT$"
    std::string instance;  // instance name (a dummy's name); empty: none
    uint16_t flags;        // node header flags (W3DS_NODE_HIDDEN)
    bool has_pivot;
    W3dsVec pivot;
    // Tracks that have no keys are not written.
    W3dsTrack position, rotation, scale, fov, roll, color, morph, hide;
};

struct W3dsScene {
    std::vector<W3dsMaterial> materials;  // written first
    // Named objects in this order: meshes, then cameras, then lights. The
    // engine numbers elements in creation order across all kinds, so the
    // meshes take ids 0, 1, ... when no material comes before them.
    std::vector<W3dsMesh> meshes;
    std::vector<W3dsCamera> cameras;
    std::vector<W3dsLight> lights;
    uint32_t frame_start, frame_end;
    std::vector<W3dsNode> nodes;  // a parent before its children
};

// Chunk orders of other writers; all false is the layout described at the top.
struct W3dsOrder {
    bool matrix_before_points;  // 0x4160 as the first chunk of each 0x4100
    bool no_mesh_version;       // leave out 0x3D3E (byte 28 then belongs to another chunk)
    bool materials_first;       // 0xAFFF entries ahead of 0x3D3E and 0x0100
    bool materials_last;        // 0xAFFF entries at the end of 0x3D3D (unless materials_first)
};

// The whole file. Fails with a reason, writing nothing, when the file could
// not be read back as meant: a count, index or key frame that does not fit
// its 16-bit field, an index out of range, a name that is empty, too long or
// holds a zero byte, a material group or morph key naming nothing, a morph
// shape whose point or face count differs from the morphing mesh's, a node
// whose name is no element of its kind, a node id used twice, a parent
// written after its child, key frames that decrease.
bool w3ds_write(const W3dsScene& scene, std::vector<uint8_t>* out, std::string* error);
// The same in another chunk order; the same scene with the same checks.
bool w3ds_write(const W3dsScene& scene, const W3dsOrder& order, std::vector<uint8_t>* out,
                std::string* error);

// Key helpers for the common cases.
W3dsKey w3ds_key(uint32_t frame, float x, float y = 0, float z = 0, float w = 0);
W3dsKey w3ds_rotation_key(uint32_t frame, float angle, float ax, float ay, float az);
W3dsKey w3ds_morph_key(uint32_t frame, const std::string& target);
W3dsKey w3ds_tcb(W3dsKey key, float tension, float continuity, float bias);
W3dsKey w3ds_ease(W3dsKey key, float ease_to, float ease_from);
