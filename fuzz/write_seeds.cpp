// Writes the fixture scenes of the reader tests as fuzz seeds, and small
// files of what other writers get wrong (the cases the readers step past):
//   fuzz_write_seeds DIR_3DS DIR_SCB
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/chunk_builder.h"
#include "tests/support/image_files.h"

namespace {

using namespace fixture3ds;

const std::vector<Point> kTriangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

// A mesh "A" and an object node "B" naming no element, parent of A's node.
std::vector<uint8_t> group_node() {
    ChunkBuilder b;
    begin_file(b);
    mesh(b, "A", kTriangle, {{0, 1, 2, 0}});
    end_editor(b);
    b.begin(0xB000).begin(0xB008).u32(0).u32(10).end();
    begin_node(b, 0xB002, 0, "B", -1);
    b.end();
    begin_node(b, 0xB002, 1, "A", 0);
    position_track(b, {{0, {1, 2, 3}}, {10, {3, 2, 1}}});
    b.end();
    b.end();
    end_file(b);
    return b.bytes();
}

// An empty mesh, faces naming a missing vertex and a material that does not
// exist, and the editor data's length 6 short.
std::vector<uint8_t> faulty_meshes() {
    ChunkBuilder b;
    begin_file(b);
    b.begin(0x4000).str("E").begin(0x4100).begin(0x4110).u16(0).end().end().end();
    b.begin(0x4000).str("F").begin(0x4100);
    b.begin(0x4110).u16(3).vec3(0, 0, 0).vec3(1, 0, 0).vec3(0, 1, 0).end();
    b.begin(0x4120).u16(2).u16(0).u16(1).u16(2).u16(0).u16(0).u16(1).u16(7).u16(0);
    b.begin(0x4130).str("Missing").u16(2).u16(0).u16(1).end();
    b.end();
    b.end().end();
    end_editor(b);
    end_file(b);
    std::vector<uint8_t> bytes = b.bytes();
    bytes[18] = static_cast<uint8_t>(bytes[18] - 6);
    return bytes;
}

// The native format's faults: an empty mesh, a face naming a missing vertex
// and one a missing material, a node naming no element, a key frame that is
// not a number.
std::vector<uint8_t> faulty_scb() {
    ChunkBuilder b(ChunkBuilder::Lengths::PayloadOnly);
    fixture_scb::begin_file(b);
    b.begin(0x303).str("M").i32(0).i32(0).u32(0).zeros(60);
    for (int map = 0; map < 3; ++map) b.str("").u32(0).zeros(20);
    b.end();
    b.begin(0x302).str("E").i32(1).i32(-1).i32(0).i32(0).u32(0).vec3(0, 0, 0).end();
    b.begin(0x302).str("O").i32(2).i32(-1).i32(3).i32(2).u32(0).vec3(0, 0, 0);
    for (int i = 0; i < 3; ++i) b.vec3(float(i), 0, 0).f32(0).f32(0);
    b.i16(0).i16(1).i16(5).i16(0).i16(0);
    b.i16(0).i16(1).i16(2).i16(0).i16(77);
    b.end();
    b.begin(0x405).i32(0).i32(-1).i32(42).zeros(20).end();
    b.begin(0x405).i32(1).i32(-1).i32(2).i32(2).u32(0);
    b.u32(0x7FC00000).vec3(1, 2, 3).zeros(20);
    b.f32(5).vec3(4, 5, 6).zeros(20);
    b.zeros(16).end();
    return b.bytes();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_write_seeds DIR_3DS DIR_SCB\n");
        return 1;
    }
    std::string dir3ds = argv[1], dirscb = argv[2];
    bool ok = write_bytes_file(dir3ds + "/sample.3ds", fixture3ds::sample_scene()) &&
              write_bytes_file(dir3ds + "/group-node.3ds", group_node()) &&
              write_bytes_file(dir3ds + "/faulty-meshes.3ds", faulty_meshes()) &&
              write_bytes_file(dirscb + "/sample.scb", fixture_scb::sample_scene()) &&
              write_bytes_file(dirscb + "/faulty.scb", faulty_scb());
    if (!ok) std::fprintf(stderr, "fuzz_write_seeds: cannot write the seeds\n");
    return ok ? 0 : 1;
}
