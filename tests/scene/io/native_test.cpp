// The engine's own scene format on small fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

namespace {

using Lengths = ChunkBuilder::Lengths;

// The loader reads a block field by field, so the sizes here must match its layout exactly. The 60
// zero bytes are fifteen 4-byte fields, and each of the three maps is a string, a word and 20
// bytes.
void material_block(ChunkBuilder& b, const char* name, int32_t id) {
    b.begin(0x303).str(name).i32(id).i32(0).u32(0).zeros(9 * 4 + 6 * 4);
    for (int map = 0; map < 3; ++map) b.str("").u32(0).zeros(20);
    b.end();
}

// Writes one triangle. The 3 and the 1 are the vertex and face counts and must agree with what
// follows: three vertices of five floats each, then one face of five 16-bit numbers, the last
// being the material's id.
void triangle_block(ChunkBuilder& b, const char* name, int32_t id, int16_t material) {
    b.begin(0x302).str(name).i32(id).i32(-1).i32(3).i32(1).u32(0).vec3(0, 0, 0);
    b.vec3(0, 0, 0).f32(0).f32(0).vec3(1, 0, 0).f32(0).f32(0).vec3(0, 1, 0).f32(0).f32(0);
    b.i16(0).i16(1).i16(2).i16(0).i16(material);
    b.end();
}

TEST(Native, SampleSceneLoadsBothHalves) {
    LoadedScene s(fixture_scb::sample_scene(), "sample.scb", true, SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
    ASSERT_EQ(s.world, SCN_OK);
    ASSERT_EQ(s.motion, SCN_OK);
    EXPECT_EQ(s.world_count(), 7);
    Material* red = s.named<Material>(WORLD_MATERIAL, "Red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->shading, 2);
    EXPECT_FLOAT_EQ(red->diffuse.x, 1);
    EXPECT_STREQ(red->texture.file, "tex.raw");
    ASSERT_NE(red->bump.file, nullptr);  // an empty string is kept as one
    EXPECT_STREQ(red->bump.file, "");
    EXPECT_EQ(red->reflection.flags, 2u);
    MeshObject* tri = s.named<MeshObject>(WORLD_OBJECT, "Tri");
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->vertex_count, 3);
    EXPECT_FLOAT_EQ(tri->vertices[1].u, 255);
    // A loaded face points at the Material itself and into the object's own vertex array, so
    // neither may be moved or freed while the face is in use.
    EXPECT_EQ(tri->faces[0].material, red);
    EXPECT_EQ(tri->faces[0].vb, &tri->vertices[2]);
    EXPECT_EQ(tri->faces[0].vc, &tri->vertices[1]);
    EXPECT_EQ(tri->parent, -1);  // as the block gives it
    auto nodes = s.nodes();
    ASSERT_EQ(nodes.size(), 8u);
    EXPECT_EQ(nodes[1]->parent, nodes[0]);
    EXPECT_FLOAT_EQ(s.scene->frame_end, 100);
}

TEST(Native, ShortHeaderAndSkippedBlocks) {
    // The header takes 12 bytes, so each shorter size must be refused. Size 0 matters too, since
    // data() of an empty vector may be null.
    for (size_t size = 0; size < 12; ++size) {
        std::vector<uint8_t> bytes(size, 0);
        LoadedScene s(bytes, "short.scb", false);
        EXPECT_EQ(s.world, SCN_ERR_CORRUPT) << size;
    }
    // The header itself may hold anything; no blocks is an empty world.
    LoadedScene empty(std::vector<uint8_t>(12, 0xFF), "empty.scb", false);
    EXPECT_EQ(empty.world, SCN_OK);
    EXPECT_EQ(empty.scene->world_first, nullptr);

    // Motion blocks only: the world loader skips them all.
    ChunkBuilder motion_only(Lengths::PayloadOnly);
    fixture_scb::begin_file(motion_only);
    motion_only.begin(0x200).f32(0).f32(10).end();
    // The node names element 0, which this file doesn't have. The world load passes because it
    // steps over motion blocks without looking inside.
    motion_only.begin(0x405).i32(0).i32(-1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).end();
    LoadedScene only_motion(motion_only.bytes(), "m.scb", false);
    EXPECT_EQ(only_motion.world, SCN_OK);
    EXPECT_EQ(only_motion.scene->world_first, nullptr);

    // World blocks and unknown blocks are skipped by the motion loader, and
    // a world block's payload is read field by field, not by its length.
    ChunkBuilder mixed(Lengths::PayloadOnly);
    fixture_scb::begin_file(mixed);
    mixed.begin(0x999).zeros(17).end();
    material_block(mixed, "M", 0);
    // Seven more bytes follow the colour, and the triangle after them must still be found: the
    // count of 3 below is the material, the ambient and the triangle.
    mixed.begin(0x304).str("$AMBIENT$").i32(9).vec3(0.5f, 0.5f, 0.5f).zeros(7).end();
    triangle_block(mixed, "T", 1, 0);
    mixed.begin(0x200).f32(0).f32(10).end();
    // Node id 0, no parent, element id 1, which is the triangle. The five zeros are the key counts
    // of the five track slots, and a count of 0 leaves its slot null.
    mixed.begin(0x405).i32(0).i32(-1).i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).end();
    LoadedScene s(mixed.bytes(), "mixed.scb");
    EXPECT_EQ(s.world, SCN_OK);
    EXPECT_EQ(s.motion, SCN_OK);
    EXPECT_EQ(s.world_count(), 3);
    ASSERT_EQ(s.nodes().size(), 1u);
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(s.nodes()[0]->tracks[slot], nullptr);
    EXPECT_FLOAT_EQ(s.all<Ambient>(WORLD_AMBIENT)[0]->color.y, 0.5f);
}

// The kind, 1 for omni and 2 for spot, tells the loader whether target, roll, hotspot and falloff
// are present: 12 + 3 * 4 = 24 bytes. The colour comes after them, so a wrong choice would show up
// as a wrong colour.
TEST(Native, LightKindDecidesTheSpotFields) {
    ChunkBuilder omni(Lengths::PayloadOnly), spot(Lengths::PayloadOnly);
    fixture_scb::begin_file(omni);
    fixture_scb::begin_file(spot);
    omni.begin(0x301).str("L").i32(0).i32(-1).i32(-1).i32(1).vec3(1, 2, 3).vec3(0.5f, 0.25f, 1).end();
    spot.begin(0x301).str("L").i32(0).i32(-1).i32(-1).i32(2).vec3(1, 2, 3);
    spot.vec3(4, 5, 6).f32(10).f32(20).f32(30).vec3(0.5f, 0.25f, 1).end();
    EXPECT_EQ(spot.size() - omni.size(), 24u);
    LoadedScene a(omni.bytes(), "o.scb", false);
    LoadedScene b(spot.bytes(), "s.scb", false);
    ASSERT_EQ(a.world, SCN_OK);
    ASSERT_EQ(b.world, SCN_OK);
    Light* o = a.all<Light>(WORLD_LIGHT)[0];
    Light* s = b.all<Light>(WORLD_LIGHT)[0];
    EXPECT_EQ(o->kind, LIGHT_OMNI);
    EXPECT_FLOAT_EQ(o->color.y, 0.25f);
    EXPECT_FLOAT_EQ(o->target.x, 0);
    EXPECT_EQ(s->kind, LIGHT_SPOT);
    EXPECT_FLOAT_EQ(s->target.z, 6);
    EXPECT_FLOAT_EQ(s->roll, 10);
    EXPECT_FLOAT_EQ(s->hotspot, 20);
    EXPECT_FLOAT_EQ(s->falloff, 30);
    EXPECT_FLOAT_EQ(s->color.y, 0.25f);
    EXPECT_FLOAT_EQ(s->position.y, 2);  // engine axes, nothing exchanged
}

TEST(Native, TracksKeysFramesAndEmptySlots) {
    ChunkBuilder b(Lengths::PayloadOnly);
    fixture_scb::begin_file(b);
    b.begin(0x300).str("C").i32(0).i32(-1).i32(-1).vec3(0, 0, 0).vec3(0, 0, 1).f32(60).f32(0).end();
    b.begin(0x200).f32(0).f32(50).end();
    // A camera node has three slots in a fixed order, and each must be written, even when empty. A
    // track with no keys is its count alone; otherwise a mode word and the keys follow.
    b.begin(0x400).i32(4).i32(-1).i32(0);
    b.i32(0);                               // position: no keys
    b.i32(2).u32(1);                        // fov, repeating
    // A key is its frame, its value and five spline floats. Bias comes before continuity here, the
    // other way round from the 3DS key header, so the two readers can't share that order.
    b.f32(0).f32(60).f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f).f32(0.5f);
    b.f32(12.75f).f32(30).zeros(20);
    b.i32(1).u32(0).f32(-3.5f).f32(5).zeros(20);  // roll
    b.end();
    LoadedScene s(b.bytes(), "t.scb");
    ASSERT_EQ(s.motion, SCN_OK);
    MotionNode* node = s.node(4);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, KEY_CAMERA);
    EXPECT_EQ(node->tracks[0], nullptr);
    auto fov = keys_of(node->tracks[1]);
    ASSERT_EQ(fov.size(), 2u);
    EXPECT_EQ(node->tracks[1]->mode, TRACK_REPEAT);
    EXPECT_FLOAT_EQ(fov[0]->tension, 0.1f);
    EXPECT_FLOAT_EQ(fov[0]->bias, 0.2f);
    EXPECT_FLOAT_EQ(fov[0]->continuity, 0.3f);
    EXPECT_FLOAT_EQ(fov[0]->ease_to, 0.4f);
    EXPECT_FLOAT_EQ(fov[0]->ease_from, 0.5f);
    EXPECT_FLOAT_EQ(fov[1]->frame, 12);  // 12.75 truncated
    // Rounding down would give -4 here. The key also shows that negative frames are accepted.
    EXPECT_FLOAT_EQ(keys_of(node->tracks[2])[0]->frame, -3);  // toward zero
}

// Unlike in a 3DS file, each key gives the whole orientation and nothing is carried over from the
// key before. The second key is 7 rad, half of which is 3.5; adding the first key's 1.5 would give
// 4.25.
TEST(Native, RotationKeysBecomeAbsoluteOrientations) {
    ChunkBuilder b(Lengths::PayloadOnly);
    fixture_scb::begin_file(b);
    material_block(b, "M", 0);
    triangle_block(b, "T", 1, 0);
    b.begin(0x405).i32(0).i32(-1).i32(1);
    // Two empty tracks fill slots 0 and 1, which puts the rotation in slot 2. The two zeros after
    // the keys do the same for slots 3 and 4.
    b.i32(0).i32(0);
    b.i32(3).u32(0);
    b.f32(0).f32(1.5f).vec3(0, 2, 0).zeros(20);  // axis normalised
    b.f32(10).f32(7).vec3(0, 1, 0).zeros(20);
    b.f32(20).f32(2).vec3(0, 0, 0).zeros(20);    // no axis: no rotation
    b.i32(0).i32(0);
    b.end();
    LoadedScene s(b.bytes(), "r.scb");
    ASSERT_EQ(s.motion, SCN_OK);
    auto keys = keys_of(s.node(0)->tracks[2]);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_NEAR(keys[0]->rotation.w, std::cos(0.75), 1e-6);
    EXPECT_NEAR(keys[0]->rotation.y, std::sin(0.75), 1e-6);
    // 7 rad is more than a full turn and is not wrapped: cos(3.5) is about -0.94, while the
    // wrapped angle would give +0.94.
    EXPECT_NEAR(keys[1]->rotation.w, std::cos(3.5), 1e-6);
    EXPECT_NEAR(keys[1]->rotation.y, std::sin(3.5), 1e-6);
    EXPECT_FLOAT_EQ(keys[2]->rotation.w, 1);
    EXPECT_FLOAT_EQ(keys[2]->rotation.y, 0);
    // The key without an axis is the risky one: dividing by its zero length would give NaN, which
    // could spread into the tangents of the keys beside it.
    for (TrackKey* k : keys) {
        EXPECT_TRUE(std::isfinite(k->quat_in.w) && std::isfinite(k->quat_out.w));
    }
    // The track can be evaluated between its keys.
    Quat q;
    EXPECT_EQ(scn_track_rotation(s.node(0)->tracks[2], 5, &q), SCN_OK);
    EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
}

}  // namespace
