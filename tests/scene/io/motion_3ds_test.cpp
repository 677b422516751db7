// The keyframer half of the 3DS reader on small fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "scene/io/reader_3ds.h"
#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

using namespace fixture3ds;

namespace {

// World: "Box" (id 0, 4 vertices), "Other" (id 1, 3 vertices), camera "Cam"
// (id 2), omni light "Lamp" (id 3). The keyframer data is written by `keyf`
// inside 0xB000, after a frame range of 0..100.
std::vector<uint8_t> scene_with(const std::function<void(ChunkBuilder&)>& keyf) {
    ChunkBuilder b;
    begin_file(b);
    mesh(b, "Box", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    mesh(b, "Other", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    camera(b, "Cam", {0, -10, 0}, {0, 0, 0}, 0, 50);
    b.begin(0x4000).str("Lamp").begin(0x4600).vec3(0, 0, 5).end().end();
    end_editor(b);
    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();
    // begin_node leaves its chunk open so that a test can write sub-chunks into the node. The
    // callback must therefore close each node itself with end(), or the end() after this call
    // would close the node instead of 0xB000.
    keyf(b);
    b.end();
    end_file(b);
    return b.bytes();
}

// A node id is the one its id chunk gives, or else the previous node's id plus one. An id of -1
// passed to begin_node writes no id chunk, and a last argument of -1 means no parent.
TEST(Motion3ds, NodeIdsComeFromTheIdChunkOrCountOn) {
    LoadedScene with_ids(scene_with([](ChunkBuilder& b) {
        begin_node(b, 0xB002, 7, "Box", -1);
        b.end();
        begin_node(b, 0xB002, -1, "Other", -1);  // no id chunk: 7 + 1
        b.end();
    }));
    ASSERT_EQ(with_ids.motion, SCN_OK);
    auto nodes = with_ids.nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->id, 7);
    EXPECT_EQ(nodes[1]->id, 8);

    // With no id chunk on any node, the count starts at 0. Both nodes use the name "Cam": the
    // chunk type, 0xB003 or 0xB004, tells the camera node from its target node.
    LoadedScene without(scene_with([](ChunkBuilder& b) {
        begin_node(b, 0xB003, -1, "Cam", -1);
        b.end();
        begin_node(b, 0xB004, -1, "Cam", -1);
        b.end();
    }));
    ASSERT_EQ(without.motion, SCN_OK);
    nodes = without.nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->id, 0);
    EXPECT_EQ(nodes[1]->id, 1);
    EXPECT_EQ(nodes[0]->type, KEY_CAMERA);
    EXPECT_EQ(nodes[1]->type, KEY_CAMERA_TARGET);
    // Camera and target share one element.
    EXPECT_EQ(nodes[0]->element, nodes[1]->element);
    // The range comes from the 0xB008 chunk that scene_with writes ahead of the nodes.
    EXPECT_FLOAT_EQ(without.scene->frame_start, 0);
    EXPECT_FLOAT_EQ(without.scene->frame_end, 100);
}

// No world object matches these two nodes, so the motion load makes their elements itself. Their
// ids are 1024 plus the node id, 1027 and 1029 here, which keeps them clear of the world's own ids
// 0 to 3.
TEST(Motion3ds, DummyAndAmbientAreCreatedWithKeyframerIds) {
    LoadedScene s(scene_with([](ChunkBuilder& b) {
        begin_node(b, 0xB002, 3, "$$$DUMMY", -1);
        // This chunk names the created object. Without it there would be no "Pivot helper" to look
        // up below.
        b.begin(0xB011).str("Pivot helper").end();
        b.end();
        begin_node(b, 0xB001, 5, "$AMBIENT$", -1);
        b.end();
    }));
    ASSERT_EQ(s.motion, SCN_OK);
    MeshObject* dummy = s.named<MeshObject>(WORLD_OBJECT, "Pivot helper");
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->id, 1024 + 3);
    EXPECT_EQ(dummy->flags & OBJ_DUMMY, OBJ_DUMMY);
    EXPECT_EQ(dummy->vertex_count, 0);
    EXPECT_EQ(dummy->face_count, 0);
    EXPECT_EQ(dummy->vertices, nullptr);
    EXPECT_EQ(dummy->faces, nullptr);
    auto ambients = s.all<Ambient>(WORLD_AMBIENT);
    ASSERT_EQ(ambients.size(), 1u);
    EXPECT_STREQ(ambients[0]->name, "$AMBIENT$");
    EXPECT_EQ(ambients[0]->id, 1024 + 5);
    ASSERT_NE(s.node(5), nullptr);
    EXPECT_EQ(s.node(5)->type, KEY_AMBIENT);
    EXPECT_EQ(s.node(5)->element, ambients[0]);

    // Found by name like any object.
    scn_set_scene(s.scene);
    WorldNode* found = nullptr;
    // The lookup takes no scene argument and works on the current one, so scn_set_scene has to
    // come first.
    ASSERT_EQ(scn_find_by_name("Pivot helper", &found), SCN_OK);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->element, dummy);
}

// The file links nodes by node id, while an element's parent field holds an element id. The two
// numberings differ on purpose here: the camera is node 0 but element 2, and the box is node 1 but
// element 0.
TEST(Motion3ds, ParentNodesGiveTheParentElementIdAndTheHierarchy) {
    LoadedScene s(scene_with([](ChunkBuilder& b) {
        begin_node(b, 0xB003, 0, "Cam", -1);
        b.end();
        begin_node(b, 0xB002, 1, "Box", 0);  // under the camera node
        b.end();
        begin_node(b, 0xB005, 2, "Lamp", 1);  // under the box node
        b.end();
        begin_node(b, 0xB002, 3, "Other", -1);
        b.end();
    }));
    ASSERT_EQ(s.motion, SCN_OK);
    MeshObject* box = s.named<MeshObject>(WORLD_OBJECT, "Box");
    MeshObject* other = s.named<MeshObject>(WORLD_OBJECT, "Other");
    Light* lamp = s.named<Light>(WORLD_LIGHT, "Lamp");
    Camera* cam = s.named<Camera>(WORLD_CAMERA, "Cam");
    // Traced through: the box node names parent node 0, whose element is the camera, so
    // box->parent is 2. The lamp names node 1, whose element is the box, so lamp->parent is 0. A
    // mix-up of node and element ids would show in both.
    EXPECT_EQ(box->parent, cam->id);
    EXPECT_EQ(lamp->parent, box->id);
    EXPECT_EQ(other->parent, -1);
    EXPECT_EQ(cam->parent, -1);
    // The nodes themselves are linked by pointers in both directions, and a node without a parent
    // has null there rather than -1.
    EXPECT_EQ(s.node(1)->parent, s.node(0));
    EXPECT_EQ(s.node(0)->child, s.node(1));
    EXPECT_EQ(s.node(3)->parent, nullptr);
}

TEST(Motion3ds, DisplayHiddenOnlyForObjectNodes) {
    LoadedScene s(scene_with([](ChunkBuilder& b) {
        // Bit 0x0800 is the one that sets the hidden flag. "Other" gets the neighbouring bit
        // 0x0400, which must leave its flag clear.
        begin_node(b, 0xB002, 0, "Box", -1, 0x0800);
        b.end();
        begin_node(b, 0xB002, 1, "Other", -1, 0x0400);
        b.end();
        begin_node(b, 0xB003, 2, "Cam", -1, 0x0800);
        b.end();
    }));
    ASSERT_EQ(s.motion, SCN_OK);
    EXPECT_EQ(s.named<MeshObject>(WORLD_OBJECT, "Box")->flags & OBJ_DISPLAY_HIDDEN, OBJ_DISPLAY_HIDDEN);
    EXPECT_EQ(s.named<MeshObject>(WORLD_OBJECT, "Other")->flags & OBJ_DISPLAY_HIDDEN, 0u);
    EXPECT_EQ(s.named<Camera>(WORLD_CAMERA, "Cam")->parent, -1);
}

TEST(Motion3ds, TrackFlagWordGivesTheMode) {
    // Both 0 and 1 mean play once. The last case shows that the high bits do not count: 0xFFF2
    // ends in 2 and repeats just as a plain 2 does.
    struct Case {
        uint16_t flags;
        uint32_t mode;
    } cases[] = {{0, TRACK_ONCE}, {1, TRACK_ONCE}, {2, TRACK_REPEAT}, {3, TRACK_LOOP}, {0xFFF2, TRACK_REPEAT}};
    for (const Case& c : cases) {
        LoadedScene s(scene_with([&](ChunkBuilder& b) {
            begin_node(b, 0xB002, 0, "Box", -1);
            b.begin(0xB020);
            // The header announces two keys, so exactly two must follow, each a key header and
            // then its value.
            track_header(b, c.flags, 2);
            key_header(b, 0);
            b.vec3(0, 0, 0);
            key_header(b, 10);
            b.vec3(1, 2, 3);
            b.end();
            b.end();
        }));
        ASSERT_EQ(s.motion, SCN_OK);
        Track* position = s.node(0)->tracks[0];
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(position->mode, c.mode) << c.flags;
        EXPECT_EQ(position->key_count, 2);
        // The track's length is the frame of its last key.
        EXPECT_FLOAT_EQ(position->length, 10);
        auto keys = keys_of(position);
        EXPECT_FLOAT_EQ(keys[1]->value.f[0], 1);
        EXPECT_FLOAT_EQ(keys[1]->value.f[1], 3);  // y and z exchanged
        EXPECT_FLOAT_EQ(keys[1]->value.f[2], 2);
    }
}

// Each set bit in a key's flag word announces one float before the value, in bit order: tension,
// continuity, bias, ease to, ease from. Bits beyond those five still carry a float, which has to
// be read and dropped, or the value after it would be misread.
TEST(Motion3ds, KeyHeaderParametersAndFrames) {
    LoadedScene s(scene_with([](ChunkBuilder& b) {
        begin_node(b, 0xB003, 0, "Cam", -1);
        b.begin(0xB023);  // field of view
        track_header(b, 0, 4);
        key_header(b, 0, 0x0005);  // tension, bias
        // 0x0005 sets bits 0 and 2, so 0.25 is the tension, -0.5 the bias, and 40 is the value
        // itself.
        b.f32(0.25f).f32(-0.5f).f32(40);
        key_header(b, 3, 0x0020);  // one float that is dropped
        // If the float for bit 5 were not skipped, the field of view would come out as 99 instead
        // of 50.
        b.f32(99).f32(50);
        key_header(b, 65536 + 5, 0x001F);
        b.f32(0.1f).f32(0.2f).f32(0.3f).f32(0.4f).f32(0.5f).f32(60);
        key_header(b, 30, 0x8001);  // bit 15 carries a float too
        b.f32(0.7f).f32(-1).f32(70);
        b.end();
        b.end();
    }));
    ASSERT_EQ(s.motion, SCN_OK);
    // What a slot holds depends on the node type: slot 1 is the field of view on a camera node but
    // the scale on an object node.
    auto keys = keys_of(s.node(0)->tracks[1]);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_FLOAT_EQ(keys[0]->tension, 0.25f);
    EXPECT_FLOAT_EQ(keys[0]->bias, -0.5f);
    EXPECT_FLOAT_EQ(keys[0]->continuity, 0);
    EXPECT_FLOAT_EQ(keys[0]->value.f[0], 40);
    // A parameter whose bit is clear stays 0 and is not carried over from the key before, which
    // had 0.25.
    EXPECT_FLOAT_EQ(keys[1]->tension, 0);
    EXPECT_FLOAT_EQ(keys[1]->value.f[0], 50);
    EXPECT_FLOAT_EQ(keys[2]->frame, 5);  // 65536 + 5: low 16 bits
    EXPECT_FLOAT_EQ(keys[2]->tension, 0.1f);
    EXPECT_FLOAT_EQ(keys[2]->continuity, 0.2f);
    EXPECT_FLOAT_EQ(keys[2]->bias, 0.3f);
    EXPECT_FLOAT_EQ(keys[2]->ease_to, 0.4f);
    EXPECT_FLOAT_EQ(keys[2]->ease_from, 0.5f);
    EXPECT_FLOAT_EQ(keys[2]->value.f[0], 60);
    EXPECT_FLOAT_EQ(keys[3]->tension, 0.7f);
    EXPECT_FLOAT_EQ(keys[3]->value.f[0], 70);
}

// Each file key holds an angle and an axis, and the angle is relative to the key before. The load
// keeps two results: a running angle cut to a whole number in value.f[0], and an orientation built
// from the uncut angles.
TEST(Motion3ds, RotationKeysAccumulateIntoOrientations) {
    LoadedScene s(scene_with([](ChunkBuilder& b) {
        begin_node(b, 0xB002, 0, "Box", -1);
        b.begin(0xB021);
        track_header(b, 0, 2);
        key_header(b, 0);
        b.f32(1.5f).vec3(0, 0, 1);
        key_header(b, 10);
        b.f32(1.5f).vec3(0, 0, 1);
        b.end();
        b.end();
    }));
    ASSERT_EQ(s.motion, SCN_OK);
    Track* rotation = s.node(0)->tracks[2];
    auto keys = keys_of(rotation);
    ASSERT_EQ(keys.size(), 2u);
    // The first angle is cut as well: 1.5 becomes 1, and the next key adds to that 1.
    EXPECT_FLOAT_EQ(keys[0]->value.f[0], 1);
    EXPECT_FLOAT_EQ(keys[1]->value.f[0], 2);  // trunc(1 + 1.5), not 3
    // The axis is kept in engine axes: file z is engine y.
    EXPECT_FLOAT_EQ(keys[1]->value.f[1], 0);
    EXPECT_FLOAT_EQ(keys[1]->value.f[2], 1);
    EXPECT_FLOAT_EQ(keys[1]->value.f[3], 0);
    // First key: 1.5 rad about y; second: 3.0 rad about y.
    EXPECT_NEAR(keys[0]->rotation.w, std::cos(0.75), 1e-6);
    // A quaternion holds the sine and cosine of half the angle, so 1.5 rad gives 0.75.
    EXPECT_NEAR(keys[0]->rotation.y, std::sin(0.75), 1e-6);
    const Quat& q = keys[1]->rotation;
    // Half of 1.5 + 1.5 is 1.5, so w is about 0.071. Had the orientation used the cut angle 2, w
    // would be cos(1), about 0.540.
    EXPECT_NEAR(q.w, std::cos(1.5), 1e-6);
    EXPECT_NEAR(q.x, 0, 1e-6);
    EXPECT_NEAR(q.y, std::sin(1.5), 1e-6);
    EXPECT_NEAR(q.z, 0, 1e-6);
}

TEST(Motion3ds, HideKeysToggleAndMorphKeysNameObjects) {
    LoadedScene s(scene_with([](ChunkBuilder& b) {
        begin_node(b, 0xB002, 0, "Box", -1);
        b.begin(0xB029);
        track_header(b, 0, 3);
        // Hide keys store no state, just a frame and zero bytes. The load supplies the state by
        // turns, starting with 1: frames 10, 20 and 30 get 1, 0, 1.
        b.u16(10).zeros(4).u16(20).zeros(4).u16(30).zeros(4);
        b.end();
        b.begin(0xB026);
        track_header(b, 0, 2);
        key_header(b, 0);
        b.str("Other");
        key_header(b, 10);
        b.str("Box");
        b.end();
        b.end();
    }));
    ASSERT_EQ(s.motion, SCN_OK);
    auto hide = keys_of(s.node(0)->tracks[4]);
    ASSERT_EQ(hide.size(), 3u);
    EXPECT_EQ(hide[0]->value.i[0], 1);
    EXPECT_EQ(hide[1]->value.i[0], 0);
    EXPECT_EQ(hide[2]->value.i[0], 1);
    EXPECT_FLOAT_EQ(hide[2]->frame, 30);
    // A morph key names its object in the file; once loaded it holds that object's id.
    auto morph = keys_of(s.node(0)->tracks[3]);
    ASSERT_EQ(morph.size(), 2u);
    EXPECT_EQ(morph[0]->value.i[0], 1);  // "Other"
    EXPECT_EQ(morph[1]->value.i[0], 0);  // "Box"

    LoadedScene missing(scene_with([](ChunkBuilder& b) {
        begin_node(b, 0xB002, 0, "Box", -1);
        b.begin(0xB026);
        track_header(b, 0, 1);
        key_header(b, 0);
        b.str("Nobody");
        b.end();
        b.end();
    }));
    // A key naming no object is left out; the track and the load go on.
    ASSERT_EQ(missing.motion, SCN_OK);
    ASSERT_NE(missing.node(0), nullptr);
    EXPECT_TRUE(keys_of(missing.node(0)->tracks[3]).empty());
    // The dropped key leaves exactly one note, which carries the name that was not found.
    ASSERT_EQ(scn_note_count(), 1);
    EXPECT_EQ(scn_note_get(0)->code, SCN_NOTE_MORPH_MISSING);
    EXPECT_STREQ(scn_note_get(0)->name, "Nobody");
}

// The node finds its mesh under the old name "Box"; the instance name then replaces it, so later
// lookups must use "Box.1".
TEST(Motion3ds, PivotMovesTheVerticesAndInstanceNameRenames) {
    LoadedScene s(scene_with([](ChunkBuilder& b) {
        begin_node(b, 0xB002, 0, "Box", -1);
        b.begin(0xB013).vec3(1, 2, 3).end();
        b.begin(0xB011).str("Box.1").end();
        b.end();
    }));
    ASSERT_EQ(s.motion, SCN_OK);
    MeshObject* box = s.named<MeshObject>(WORLD_OBJECT, "Box.1");
    ASSERT_NE(box, nullptr);
    // The pivot (1, 2, 3) gets the same exchange of y and z as points do, giving (1, 3, 2).
    EXPECT_FLOAT_EQ(box->pivot.x, 1);
    EXPECT_FLOAT_EQ(box->pivot.y, 3);
    EXPECT_FLOAT_EQ(box->pivot.z, 2);
    // Vertex 2 was (1, 1, 0) in the file, (1, 0, 1) in engine axes.
    EXPECT_FLOAT_EQ(box->vertices[2].position.x, 0);
    // The pivot is subtracted from each vertex: (1, 0, 1) - (1, 3, 2) = (0, -3, -1).
    EXPECT_FLOAT_EQ(box->vertices[2].position.y, -3);
    EXPECT_FLOAT_EQ(box->vertices[2].position.z, -1);
}

TEST(Motion3ds, FileWithoutKeyframerLoadsAnEmptyMotion) {
    ChunkBuilder b;
    begin_file(b);
    mesh(b, "Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    end_editor(b);
    end_file(b);
    LoadedScene s(b.bytes());
    // A missing 0xB000 chunk is no error: the node list is null and the frame range is 0 to 0.
    EXPECT_EQ(s.motion, SCN_OK);
    EXPECT_EQ(s.scene->motion_first, nullptr);
    EXPECT_FLOAT_EQ(s.scene->frame_start, 0);
    EXPECT_FLOAT_EQ(s.scene->frame_end, 0);
}

TEST(Motion3ds, SampleSceneBuildsEveryNodeKind) {
    LoadedScene s(sample_scene(), "sample.3ds", true, SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
    ASSERT_EQ(s.world, SCN_OK);
    ASSERT_EQ(s.motion, SCN_OK);
    uint32_t types[] = {KEY_OBJECT, KEY_OBJECT, KEY_OBJECT, KEY_CAMERA, KEY_CAMERA_TARGET,
                        KEY_OMNI,   KEY_SPOT,   KEY_LIGHT_TARGET, KEY_AMBIENT};
    auto nodes = s.nodes();
    // This has to be an ASSERT, since the loop indexes types[] by node and a tenth node would read
    // past its end.
    ASSERT_EQ(nodes.size(), 9u);
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->type, types[i]) << i;
        EXPECT_EQ(nodes[i]->id, static_cast<int32_t>(i));
    }
    // An id of 1024 + 1 means the parent is the element the keyframer created for node 1, not one
    // from the world part of the file.
    EXPECT_EQ(s.named<MeshObject>(WORLD_OBJECT, "Child")->parent, 1024 + 1);
    EXPECT_NE(s.named<MeshObject>(WORLD_OBJECT, "Helper"), nullptr);
    EXPECT_EQ(s.named<Light>(WORLD_LIGHT, "Omni01")->parent, s.named<Camera>(WORLD_CAMERA, "Camera01")->id);
    // A roll track on a spot node goes to its third slot.
    EXPECT_NE(nodes[6]->tracks[2], nullptr);
}

}  // namespace
