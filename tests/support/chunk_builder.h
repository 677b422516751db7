// Builds small scene files byte by byte for the reader tests and the fuzz
// seeds: little-endian fields and nested chunks whose lengths are patched when
// they are closed. One builder serves both formats: 3DS chunk lengths count
// their 6 header bytes, native (SCB) block lengths count only the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ChunkBuilder {
public:
    enum class Lengths { WithHeader, PayloadOnly };

    explicit ChunkBuilder(Lengths lengths = Lengths::WithHeader) : lengths_(lengths) {}

    // Opens a chunk (u16 id, 4-byte length patched by end()).
    ChunkBuilder& begin(uint16_t id);
    ChunkBuilder& end();
    // A chunk with no data.
    ChunkBuilder& leaf(uint16_t id) { return begin(id).end(); }

    ChunkBuilder& u8(uint8_t v);
    ChunkBuilder& u16(uint16_t v);
    ChunkBuilder& u32(uint32_t v);
    ChunkBuilder& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    ChunkBuilder& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    ChunkBuilder& f32(float v);
    ChunkBuilder& vec3(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    // The string and its terminating zero.
    ChunkBuilder& str(const std::string& text);
    ChunkBuilder& raw(const std::vector<uint8_t>& data);
    ChunkBuilder& zeros(size_t count);

    size_t size() const { return bytes_.size(); }
    // The bytes so far; every chunk must have been closed.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& mutable_bytes() { return bytes_; }

private:
    Lengths lengths_;
    std::vector<uint8_t> bytes_;
    std::vector<size_t> open_;
};

// 3DS fixtures. A file starts with the main chunk, the file version, the
// editor data and its mesh version, whose low byte lands at offset 28.
namespace fixture3ds {

void begin_file(ChunkBuilder& b, uint8_t version = 3);  // leaves 0x4D4D and 0x3D3D open
void end_editor(ChunkBuilder& b);                      // closes 0x3D3D
void end_file(ChunkBuilder& b);                        // closes 0x4D4D

struct Point {
    float x, y, z;
};
struct Tri {
    uint16_t a, b, c, flags;
};

// A named triangle mesh with its point list and face list; file axes.
void mesh(ChunkBuilder& b, const std::string& name, const std::vector<Point>& points,
          const std::vector<Tri>& faces);
// A named camera (position, target, roll, lens).
void camera(ChunkBuilder& b, const std::string& name, Point position, Point target, float roll,
            float lens);
// A material with only its name.
void material(ChunkBuilder& b, const std::string& name);

// Keyframer: a node chunk holding an optional 0xB030 node id (-1 for none),
// the node header, then whatever the caller writes; close it with end().
void begin_node(ChunkBuilder& b, uint16_t chunk, int node_id, const std::string& name,
                int16_t parent, uint16_t flags = 0);
// A track chunk's 14-byte header.
void track_header(ChunkBuilder& b, uint16_t flags, uint32_t key_count);
// A key header without spline parameters.
void key_header(ChunkBuilder& b, uint32_t frame, uint16_t flags = 0);
// A whole track chunk of position keys (file axes), one per frame.
void position_track(ChunkBuilder& b, const std::vector<std::pair<uint32_t, Point>>& keys);

// A small but complete scene: two meshes (one with a material group and
// mapping), a material, a camera with a target, an omni light and a spot
// light, and keyframer data with a hierarchy, a dummy and every track kind.
std::vector<uint8_t> sample_scene();

// Files of very many elements and nodes, for the loader's scaling.
// "D17": a prefix and a number.
std::string numbered(const char* prefix, int i);
// A chain of count dummies, each the child of the one before, named by the
// instance name "D<i>" and moved by a one-key position track. Node ids (and
// so parent ids) wrap at 32768.
std::vector<uint8_t> nested_dummies(int count);
// count materials "M<i>" and mesh objects "O<i>" whose one face uses
// material "M<count-1-i>", then a keyframer node per object in reverse order.
// renamed: each node but the last renames its object to "O<i-1>", the name
// the next node looks up.
std::vector<uint8_t> many_named_elements(int count, bool renamed);

}  // namespace fixture3ds

// Native (SCB) fixtures.
namespace fixture_scb {

// The 12 header bytes; blocks follow with ChunkBuilder(PayloadOnly).
void begin_file(ChunkBuilder& b);
// A small complete scene: a material, an object of one triangle, a camera,
// lights of both kinds, an ambient, and motion blocks with every track kind.
std::vector<uint8_t> sample_scene();

}  // namespace fixture_scb
