/*
 * Builds small binary scene files in memory for tests, in two chunk layouts: fixture3ds and
 * fixture_scb. A builder appends little-endian values to one byte vector and keeps a stack of open
 * chunks, so a chunk's length is filled in when it is closed. The fixture functions share the
 * builder passed to them, and some leave chunks open on purpose, so the order of calls decides
 * what is nested in what. The scene functions create their own builder and return its finished
 * bytes.
 */
#include "tests/support/chunk_builder.h"

#include <cstring>
#include <stdexcept>

// Remembers where the length field starts and writes 0 there as a placeholder for end(). An offset
// is kept, not a pointer, because the vector may reallocate as it grows.
ChunkBuilder& ChunkBuilder::begin(uint16_t id) {
    u16(id);
    open_.push_back(bytes_.size());
    return u32(0);
}

// Closes the innermost open chunk, so chunks must end in the reverse order of their begin().
ChunkBuilder& ChunkBuilder::end() {
    if (open_.empty()) throw std::logic_error("ChunkBuilder::end without begin");
    size_t at = open_.back();
    open_.pop_back();
    // The 4 is the length field itself. A chunk begun at offset 0 has at = 2; after one u32 the
    // size is 10, so the payload is 10 - 2 - 4 = 4. WithHeader adds the 2-byte id and the 4-byte
    // length, giving 10.
    size_t length = bytes_.size() - at - 4;
    if (lengths_ == Lengths::WithHeader) length += 6;
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(length >> (8 * i));
    return *this;
}

ChunkBuilder& ChunkBuilder::u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
}

ChunkBuilder& ChunkBuilder::u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }

ChunkBuilder& ChunkBuilder::u32(uint32_t v) {
    return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16));
}

// Copies the bit pattern instead of converting the value, so the float reaches the file exactly,
// low byte first through u32().
ChunkBuilder& ChunkBuilder::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u32(bits);
}

// Adds a terminating zero, so "Box" takes 4 bytes and an empty string still takes 1.
ChunkBuilder& ChunkBuilder::str(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return u8(0);
}

ChunkBuilder& ChunkBuilder::raw(const std::vector<uint8_t>& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

ChunkBuilder& ChunkBuilder::zeros(size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
}

namespace fixture3ds {

// Leaves two chunks open: 0x4D4D around the whole file and, inside it, 0x3D3D for materials and
// objects. The caller closes them with end_editor() and then end_file().
void begin_file(ChunkBuilder& b, uint8_t version) {
    b.begin(0x4D4D);
    b.begin(0x0002).u32(3).end();
    b.begin(0x3D3D);
    b.begin(0x3D3E).u32(version).end();
}

// Both closers end whatever chunk is innermost. The keyframe chunk 0xB000 goes between the two
// calls, so that it lies beside 0x3D3D and not inside it.
void end_editor(ChunkBuilder& b) { b.end(); }
void end_file(ChunkBuilder& b) { b.end(); }

// Needs 0x3D3D to be the open chunk, and closes everything it opens. The point and face counts are
// stored in 16 bits, so neither list may exceed 65535 entries.
void mesh(ChunkBuilder& b, const std::string& name, const std::vector<Point>& points,
          const std::vector<Tri>& faces) {
    b.begin(0x4000).str(name);
    b.begin(0x4100);
    b.begin(0x4110).u16(static_cast<uint16_t>(points.size()));
    for (const Point& p : points) b.vec3(p.x, p.y, p.z);
    b.end();
    b.begin(0x4120).u16(static_cast<uint16_t>(faces.size()));
    for (const Tri& t : faces) b.u16(t.a).u16(t.b).u16(t.c).u16(t.flags);
    b.end();
    b.end();
    b.end();
}

void camera(ChunkBuilder& b, const std::string& name, Point position, Point target, float roll,
            float lens) {
    b.begin(0x4000).str(name);
    b.begin(0x4700).vec3(position.x, position.y, position.z).vec3(target.x, target.y, target.z);
    b.f32(roll).f32(lens).end();
    b.end();
}

void material(ChunkBuilder& b, const std::string& name) {
    b.begin(0xAFFF);
    b.begin(0xA000).str(name).end();
    b.end();
}

// Leaves the node chunk open so that the caller can add tracks, and the caller must end it. A
// negative node_id writes no 0xB030 chunk, leaving the node known by name only; parent -1 means no
// parent.
void begin_node(ChunkBuilder& b, uint16_t chunk, int node_id, const std::string& name,
                int16_t parent, uint16_t flags) {
    b.begin(chunk);
    if (node_id >= 0) b.begin(0xB030).u16(static_cast<uint16_t>(node_id)).end();
    b.begin(0xB010).str(name).u16(flags).u16(0).i16(parent).end();
}

// Writes 14 bytes: flags, 8 zero bytes and the key count. The count is not checked against the
// keys that follow, so callers must keep the two in step.
void track_header(ChunkBuilder& b, uint16_t flags, uint32_t key_count) {
    b.u16(flags).zeros(8).u32(key_count);
}

// Six bytes before each key's value. Nonzero flags announce extra floats between this header and
// the value, which the caller has to write.
void key_header(ChunkBuilder& b, uint32_t frame, uint16_t flags) { b.u32(frame).u16(flags); }

void position_track(ChunkBuilder& b, const std::vector<std::pair<uint32_t, Point>>& keys) {
    b.begin(0xB020);
    track_header(b, 0, static_cast<uint32_t>(keys.size()));
    for (const auto& [frame, p] : keys) {
        key_header(b, frame);
        b.vec3(p.x, p.y, p.z);
    }
    b.end();
}

// One scene with many chunk kinds: a material, two meshes, a camera, two lights and a node
// hierarchy with tracks. Names tie the parts together, so renaming "Red", "Box" or "Camera01" in
// one place breaks its link elsewhere.
std::vector<uint8_t> sample_scene() {
    ChunkBuilder b;
    begin_file(b);
    // A background colour and the editor's ambient light: read, not stored.
    b.begin(0x1200).begin(0x0010).vec3(0.1f, 0.2f, 0.3f).end().end();
    b.begin(0x2100).begin(0x0011).u8(10).u8(20).u8(30).end().end();

    b.begin(0xAFFF);
    b.begin(0xA000).str("Red").end();
    b.begin(0xA020).begin(0x0011).u8(255).u8(128).u8(0).end().end();
    b.begin(0xA040).begin(0x0030).u16(50).end().end();
    b.begin(0xA100).u16(3).end();
    b.leaf(0xA081);
    b.begin(0xA200);
    b.begin(0xA300).str("tex.raw").end();
    b.begin(0xA351).u16(0x12).end();
    b.begin(0xA354).f32(2.0f).end();
    b.end();
    b.end();

    // Written out by hand because mesh() closes its chunks before vertex flags, texture
    // coordinates, axes or a material group could be added.
    b.begin(0x4000).str("Box");
    b.begin(0x4100);
    b.begin(0x4110).u16(4);
    b.vec3(0, 0, 0).vec3(10, 0, 0).vec3(10, 10, 0).vec3(0, 10, 0);
    b.end();
    b.begin(0x4111).u16(4).zeros(8).end();
    b.begin(0x4140).u16(4).f32(0).f32(0).f32(1).f32(0).f32(1).f32(1).f32(0).f32(1).end();
    b.begin(0x4160).vec3(1, 0, 0).vec3(0, 1, 0).vec3(0, 0, 1).vec3(0, 0, 0).end();
    b.begin(0x4120).u16(2);
    b.u16(0).u16(1).u16(2).u16(0x08);
    b.u16(0).u16(2).u16(3).u16(0x10);
    // The material group sits inside the face chunk, after the face records. It gives the
    // material's name, a count of 2 and the face indices 0 and 1.
    b.begin(0x4130).str("Red").u16(2).u16(0).u16(1).end();
    b.end();
    b.end();
    b.end();

    mesh(b, "Child", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    camera(b, "Camera01", {0, -50, 10}, {0, 0, 0}, 0, 50);

    b.begin(0x4000).str("Omni01");
    b.begin(0x4600).vec3(10, 10, 10);
    b.begin(0x0010).vec3(1, 1, 0.5f).end();
    b.end();
    b.end();

    b.begin(0x4000).str("Spot01");
    b.begin(0x4600).vec3(0, 0, 30);
    b.begin(0x0011).u8(0).u8(255).u8(0).end();
    b.begin(0x4610).vec3(0, 0, 0).f32(30).f32(45).end();
    b.end();
    b.end();
    end_editor(b);

    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();

    begin_node(b, 0xB002, 0, "Box", -1);
    b.begin(0xB013).vec3(5, 5, 0).end();
    position_track(b, {{0, {0, 0, 0}}, {50, {10, 0, 0}}, {100, {0, 0, 0}}});
    b.begin(0xB021);
    track_header(b, 3, 2);
    key_header(b, 0);
    b.f32(0).vec3(0, 0, 1);
    // Flags 0x0005 have two bits set, so two floats come before the key's angle and axis. The
    // camera's key with flags 0x0018 below works the same way.
    key_header(b, 100, 0x0005);
    b.f32(0.5f).f32(-0.5f);
    b.f32(1.5f).vec3(0, 0, 1);
    b.end();
    b.begin(0xB022);
    track_header(b, 0, 1);
    key_header(b, 0);
    b.vec3(1, 1, 1);
    b.end();
    b.begin(0xB029);
    track_header(b, 0, 3);
    // These keys have no value, only a header: a 16-bit 10 and four zero bytes are the same six
    // bytes as frame 10 in 32 bits with flags 0.
    b.u16(10).zeros(4).u16(20).zeros(4).u16(30).zeros(4);
    b.end();
    b.end();

    // Node 1 hangs under Box, and Child hangs under node 1, making a chain of three. The name
    // "$$$DUMMY" matches no mesh; the node's own name is in 0xB011.
    begin_node(b, 0xB002, 1, "$$$DUMMY", 0);
    b.begin(0xB011).str("Helper").end();
    position_track(b, {{0, {0, 0, 5}}});
    b.end();

    begin_node(b, 0xB002, 2, "Child", 1);
    position_track(b, {{0, {1, 2, 3}}, {100, {3, 2, 1}}});
    b.begin(0xB026);
    track_header(b, 0, 2);
    key_header(b, 0);
    b.str("Child");
    key_header(b, 50);
    b.str("Child");
    b.end();
    b.end();

    begin_node(b, 0xB003, 3, "Camera01", -1);
    position_track(b, {{0, {0, -50, 10}}, {100, {0, -40, 20}}});
    b.begin(0xB023);
    track_header(b, 0, 2);
    key_header(b, 0);
    b.f32(46);
    key_header(b, 100, 0x0018);
    b.f32(0.25f).f32(0.25f).f32(30);
    b.end();
    b.begin(0xB024);
    track_header(b, 2, 1);
    key_header(b, 0);
    b.f32(0);
    b.end();
    b.end();

    // The camera's target is a separate node with the same name as the camera node; only the chunk
    // id tells them apart. The spotlight below is paired the same way.
    begin_node(b, 0xB004, 4, "Camera01", -1);
    position_track(b, {{0, {0, 0, 0}}});
    b.end();

    begin_node(b, 0xB005, 5, "Omni01", 3);
    position_track(b, {{0, {10, 10, 10}}});
    b.begin(0xB025);
    track_header(b, 0, 1);
    key_header(b, 0);
    b.vec3(1, 1, 0.5f);
    b.end();
    b.end();

    begin_node(b, 0xB007, 6, "Spot01", -1);
    position_track(b, {{0, {0, 0, 30}}});
    b.begin(0xB024);
    track_header(b, 0, 1);
    key_header(b, 0);
    b.f32(15);
    b.end();
    b.end();

    begin_node(b, 0xB006, 7, "Spot01", -1);
    position_track(b, {{0, {0, 0, 0}}});
    b.end();

    begin_node(b, 0xB001, 8, "$AMBIENT$", -1);
    b.begin(0xB025);
    track_header(b, 0, 1);
    key_header(b, 0);
    b.vec3(0.2f, 0.2f, 0.2f);
    b.end();
    b.end();

    b.end();  // 0xB000
    end_file(b);
    return b.bytes();
}

std::string numbered(const char* prefix, int i) {
    std::string text(prefix);
    text += std::to_string(i);
    return text;
}

// Makes a chain of dummy nodes, each the child of the one before. The node chunks lie side by side
// in the file; the depth comes only from the parent ids.
std::vector<uint8_t> nested_dummies(int count) {
    ChunkBuilder b;
    begin_file(b);
    mesh(b, "Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    end_editor(b);
    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();
    for (int i = 0; i < count; ++i) {
        // The mask keeps ids within a positive int16, so -1 stays reserved for the first node.
        // Past 32768 nodes the ids repeat: i = 32768 gets id 0 and parent 32767. The names D0, D1
        // and so on stay distinct.
        int16_t parent = static_cast<int16_t>(i == 0 ? -1 : (i - 1) & 0x7FFF);
        begin_node(b, 0xB002, i & 0x7FFF, "$$$DUMMY", parent);
        b.begin(0xB011).str(numbered("D", i)).end();
        b.begin(0xB020);
        track_header(b, 0, 1);
        key_header(b, 0);
        b.vec3(1, 0, 0);
        b.end();
        b.end();
    }
    b.end();
    end_file(b);
    return b.bytes();
}

// Lists names in opposing orders, so that a lookup by position gives wrong matches. With count 3,
// O0 uses M2, O1 uses M1 and O2 uses M0, while the nodes come as O2, O1, O0.
std::vector<uint8_t> many_named_elements(int count, bool renamed) {
    ChunkBuilder b;
    begin_file(b);
    for (int i = 0; i < count; ++i) material(b, numbered("M", i));
    for (int i = 0; i < count; ++i) {
        b.begin(0x4000).str(numbered("O", i)).begin(0x4100);
        b.begin(0x4110).u16(3).vec3(0, 0, 0).vec3(1, 0, 0).vec3(0, 1, 0).end();
        b.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0);
        b.begin(0x4130).str(numbered("M", count - 1 - i)).u16(1).u16(0).end();
        b.end().end().end();
    }
    end_editor(b);
    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();
    for (int i = count - 1; i >= 0; --i) {
        begin_node(b, 0xB002, -1, numbered("O", i), -1);
        // Gives a node the name of a different object: with count 3, node O2 is renamed "O1" and
        // O1 is renamed "O0". O0 keeps its name, as nothing precedes it.
        if (renamed && i > 0) b.begin(0xB011).str(numbered("O", i - 1)).end();
        b.end();
    }
    b.end();
    end_file(b);
    return b.bytes();
}

}  // namespace fixture3ds

namespace fixture_scb {

// Twelve raw bytes and no open chunk, unlike the 3DS begin_file(), so the blocks that follow are
// top level and no closing call is needed.
void begin_file(ChunkBuilder& b) { b.raw({'M', '1', '3', 'S', 'C', 'B', 0, 0, 1, 0, 0, 0}); }

namespace {

// Keys here start with a float frame and end with 20 zero bytes, making 28 bytes for a float value
// and 36 for a vector.
void float_key(ChunkBuilder& b, float frame, float value) {
    b.f32(frame).f32(value).zeros(20);
}
void vector_key(ChunkBuilder& b, float frame, float x, float y, float z) {
    b.f32(frame).vec3(x, y, z).zeros(20);
}

}  // namespace

std::vector<uint8_t> sample_scene() {
    // Lengths leave out the six header bytes here: the 0x200 block below, with its two floats,
    // stores 8 and not 14.
    ChunkBuilder b(ChunkBuilder::Lengths::PayloadOnly);
    begin_file(b);
    // Material id 0.
    b.begin(0x303).str("Red").i32(0).i32(2).u32(1);
    b.vec3(1, 0, 0).vec3(1, 0, 0).vec3(1, 1, 1);
    b.f32(0.5f).f32(0.1f).f32(0).f32(0).f32(0).f32(0);
    b.str("tex.raw").u32(0).f32(1).f32(1).f32(0).f32(0).f32(0);
    b.str("").u32(0).zeros(20);
    b.str("env.raw").u32(2).f32(1).f32(1).f32(0).f32(0).f32(0);
    b.end();
    // Object id 1: one triangle.
    b.begin(0x302).str("Tri").i32(1).i32(-1).i32(3).i32(1).u32(0).vec3(0, 0, 0);
    b.vec3(0, 0, 0).f32(0).f32(0);
    b.vec3(1, 0, 0).f32(255).f32(0);
    b.vec3(0, 1, 0).f32(0).f32(255);
    b.i16(0).i16(2).i16(1).i16(0).i16(0);  // counter-clockwise as the camera sees it
    b.end();
    // Dummy id 2.
    b.begin(0x302).str("Helper").i32(2).i32(-1).i32(0).i32(0).u32(4).vec3(0, 0, 0).end();
    b.begin(0x300).str("Camera01").i32(3).i32(-1).i32(-1);
    b.vec3(0, 0, -10).vec3(0, 0, 0).f32(60).f32(0).end();
    b.begin(0x301).str("Omni01").i32(4).i32(-1).i32(-1).i32(1).vec3(5, 5, 5).vec3(1, 1, 1).end();
    b.begin(0x301).str("Spot01").i32(5).i32(-1).i32(-1).i32(2).vec3(0, 10, 0);
    b.vec3(0, 0, 0).f32(0).f32(20).f32(30).vec3(0, 1, 0).end();
    b.begin(0x304).str("$AMBIENT$").i32(6).vec3(0.1f, 0.1f, 0.1f).end();
    // A block neither loader knows.
    b.begin(0x7777).u32(0xDEADBEEF).end();

    b.begin(0x200).f32(0).f32(100).end();
    // The three numbers are the node's id, its parent's id and the id of the object it shows, so
    // links go by number and not by name. Each track is a key count, a 32-bit word and the keys.
    b.begin(0x405).i32(0).i32(-1).i32(2);  // dummy node
    b.i32(1).u32(0);
    vector_key(b, 0, 0, 0, 0);
    b.i32(1).u32(0);
    vector_key(b, 0, 1, 1, 1);
    b.i32(1).u32(0);
    b.f32(0).f32(0).vec3(0, 0, 1).zeros(20);
    // An empty track is its count alone, without the 32-bit word. Writing that word here would
    // shift everything read after it.
    b.i32(0).i32(0);
    b.end();
    b.begin(0x405).i32(1).i32(0).i32(1);  // the triangle, under the dummy
    b.i32(2).u32(1);
    vector_key(b, 0, 0, 0, 0);
    vector_key(b, 100, 1, 2, 3);
    b.i32(1).u32(0);
    vector_key(b, 0, 1, 1, 1);
    b.i32(2).u32(0);
    b.f32(0).f32(0).vec3(0, 1, 0).zeros(20);
    // Frames may be fractional, as in this key at 50.5 and the spotlight's at 12.75, so a reader
    // that rounds them gives a different result.
    b.f32(50.5f).f32(3).vec3(0, 1, 0).zeros(20);
    // The last two tracks use short keys of 8 bytes, a float frame and an integer, without the 20
    // zero bytes.
    b.i32(1).u32(0).f32(0).i32(1);
    b.i32(2).u32(0).f32(10).i32(1).f32(20).i32(0);
    b.end();
    b.begin(0x400).i32(2).i32(-1).i32(3);
    b.i32(1).u32(0);
    vector_key(b, 0, 0, 0, -10);
    b.i32(1).u32(0);
    float_key(b, 0, 60);
    b.i32(0);
    b.end();
    // Refers to object 3 just as the camera node before it does; the block id marks it as the
    // target. Blocks 0x403 and 0x404 share object 5 likewise.
    b.begin(0x401).i32(3).i32(-1).i32(3).i32(1).u32(0);
    vector_key(b, 0, 0, 0, 0);
    b.end();
    b.begin(0x402).i32(4).i32(-1).i32(4).i32(0).i32(1).u32(0);
    vector_key(b, 0, 1, 1, 1);
    b.end();
    b.begin(0x403).i32(5).i32(-1).i32(5).i32(1).u32(0);
    vector_key(b, 0, 0, 10, 0);
    b.i32(0).i32(1).u32(0);
    float_key(b, 12.75f, 5);
    b.end();
    b.begin(0x404).i32(6).i32(-1).i32(5).i32(1).u32(0);
    vector_key(b, 0, 0, 0, 0);
    b.end();
    b.begin(0x406).i32(7).i32(-1).i32(6).i32(1).u32(0);
    vector_key(b, 0, 0.3f, 0.3f, 0.3f);
    b.end();
    return b.bytes();
}

}  // namespace fixture_scb
