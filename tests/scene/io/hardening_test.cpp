// Malformed files that would break a reader trusting its input: each case is
// the smallest file showing one fault, and the reader must answer it with a
// code (or by passing the bad data over), never by reading or writing outside
// a buffer, looping, or leaking.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scene/io/reader_3ds.h"
#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

using namespace fixture3ds;

namespace {

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    SceneError world;
};

// An editor-data file whose content `body` writes.
template <typename Body>
std::vector<uint8_t> editor(Body body) {
    ChunkBuilder b;
    begin_file(b);
    body(b);
    end_editor(b);
    end_file(b);
    return b.bytes();
}

void points(ChunkBuilder& b, int n) {
    b.begin(0x4110).u16(static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) b.vec3(float(i), 0, 0);
    b.end();
}

// Patches the u32 length of the chunk whose header starts at `at`.
std::vector<uint8_t> with_length(std::vector<uint8_t> bytes, size_t at, uint32_t length) {
    for (int i = 0; i < 4; ++i) bytes[at + 2 + i] = static_cast<uint8_t>(length >> (8 * i));
    return bytes;
}

// Only what cannot be read safely is refused: a length or count that the
// bytes cannot hold, a string without its end. What a writer merely got
// wrong (faces naming missing vertices, second lists, ...) is stepped past
// with a note: those cases are in load_notes_test.cpp.
TEST(Hardening3ds, MalformedWorldDataIsCorrupt) {
    // The mesh chunk of editor([](b){ named mesh }) starts at offset 22 + 6 + name.
    auto one_mesh = editor([](ChunkBuilder& b) {
        b.begin(0x4000).str("M").begin(0x4100);
        points(b, 3);
        b.end().end();
    });
    const size_t named_at = 32;  // 0x4D4D(6) 0x0002(10) 0x3D3D(6) 0x3D3E(10)
    const size_t mesh_at = named_at + 6 + 2;
    const size_t points_at = mesh_at + 6;

    std::string long_unterminated(200, 'x');
    Case cases[] = {
        // A naive walk with a length of 0 stays at the same chunk forever.
        {"chunk length 0", with_length(one_mesh, points_at, 0), SCN_ERR_CORRUPT},
        {"chunk length 5", with_length(one_mesh, points_at, 5), SCN_ERR_CORRUPT},
        {"chunk past its parent's end", with_length(one_mesh, points_at, 6 + 2 + 36 + 1), SCN_ERR_CORRUPT},
        {"main chunk past the file's end", with_length(one_mesh, 0, uint32_t(one_mesh.size() + 100)),
         SCN_ERR_CORRUPT},
        // The handler must not read its neighbour's bytes as its own.
        {"camera chunk shorter than its 32 bytes", editor([](ChunkBuilder& b) {
             b.begin(0x4000).str("C");
             b.begin(0x4700).vec3(0, 0, 0).vec3(1, 1, 1).end();
             b.begin(0x4F10).f32(0).f32(50).end();
             b.end();
         }),
         SCN_ERR_CORRUPT},
        {"name without its zero byte", editor([&](ChunkBuilder& b) {
             b.begin(0x4000).raw(std::vector<uint8_t>(long_unterminated.begin(), long_unterminated.end())).end();
         }),
         SCN_ERR_CORRUPT},
        {"point count larger than the chunk holds", editor([](ChunkBuilder& b) {
             b.begin(0x4000).str("M").begin(0x4100);
             b.begin(0x4110).u16(60000).vec3(0, 0, 0).end();
             b.end().end();
         }),
         SCN_ERR_CORRUPT},
        {"mapping count larger than the chunk holds, before the points", editor([](ChunkBuilder& b) {
             b.begin(0x4000).str("M").begin(0x4100);
             b.begin(0x4140).u16(3).f32(0).f32(0).end();
             points(b, 3);
             b.end().end();
         }),
         SCN_ERR_CORRUPT},
        {"mesh matrix cut short before the points", editor([](ChunkBuilder& b) {
             b.begin(0x4000).str("M").begin(0x4100);
             b.begin(0x4160).zeros(40).end();
             points(b, 3);
             b.end().end();
         }),
         SCN_ERR_CORRUPT},
    };
    for (const Case& c : cases) {
        LoadedScene s(c.bytes, "bad.3ds", false);
        EXPECT_EQ(s.world, c.world) << c.what;
        EXPECT_EQ(s.scene->world_first, nullptr) << c.what;
    }
    LoadedScene good(one_mesh, "good.3ds", false);
    EXPECT_EQ(good.world, SCN_OK);
}

TEST(Hardening3ds, DeepNestingIsSteppedPastWithoutExhaustingTheStack) {
    // A mesh inside the innermost container: read when the nesting is within
    // the limit, left out (with a note) when it is deeper.
    for (int depth : {50, 100000}) {
        ChunkBuilder b;
        begin_file(b);
        for (int i = 0; i < depth; ++i) b.begin(0x3D3D);
        mesh(b, "Deep", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
        for (int i = 0; i < depth; ++i) b.end();
        end_editor(b);
        end_file(b);
        LoadedScene s(b.bytes(), "deep.3ds", false);
        ASSERT_EQ(s.world, SCN_OK) << depth;
        const bool within = depth < SCN_MAX_CHUNK_DEPTH - 4;
        EXPECT_EQ(s.named<MeshObject>(WORLD_OBJECT, "Deep") != nullptr, within) << depth;
        EXPECT_EQ(scn_note_count(), within ? 0 : 1) << depth;
        if (!within) {
            EXPECT_EQ(scn_note_get(0)->code, SCN_NOTE_TOO_DEEP);
        }
    }
}

TEST(Hardening3ds, LongNamesAreCutAndTheRestSkipped) {
    std::string name(100, 'n');
    auto bytes = editor([&](ChunkBuilder& b) {
        b.begin(0x4000).str(name).begin(0x4100);
        points(b, 3);
        b.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0).end();
        b.end().end();
    });
    LoadedScene s(bytes, "long.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    auto objects = s.all<MeshObject>(WORLD_OBJECT);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(std::string(objects[0]->name), std::string(63, 'n'));
    EXPECT_EQ(objects[0]->vertex_count, 3);
}

TEST(Hardening3ds, MisplacedDataIsPassedOver) {
    auto bytes = editor([](ChunkBuilder& b) {
        b.begin(0x4000).str("M").begin(0x4100);
        points(b, 3);
        // More mapping coordinates than vertices: the rest is dropped.
        b.begin(0x4140).u16(5).f32(0.5f).f32(0.5f).f32(0.5f).f32(0.5f).f32(0.5f).f32(0.5f);
        b.f32(9).f32(9).f32(9).f32(9).end();
        b.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0).end();
        b.end().end();
        // Mesh data that comes before the point list it refers to: the
        // mapping has no vertex yet and is dropped; the matrix waits for the
        // points (its move is checked by the reader's own tests).
        b.begin(0x4000).str("Early").begin(0x4100);
        b.begin(0x4140).u16(3).f32(0.5f).f32(0.5f).f32(0.5f).f32(0.5f).f32(0.5f).f32(0.5f).end();
        b.begin(0x4160).zeros(48).end();
        points(b, 3);
        b.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0).end();
        b.end().end();
        // Mesh data outside any triangle mesh must not reach "M".
        b.begin(0x4000).str("Stray");
        points(b, 1);
        b.begin(0x4140).u16(1).f32(1).f32(1).end();
        b.end();
        // A light whose chunk holds material colour and map data, a spot
        // chunk and a material flag: none of them is light data.
        b.begin(0x4000).str("L").begin(0x4600).vec3(0, 0, 0);
        b.begin(0xA010).begin(0x0010).vec3(9, 9, 9).end().end();
        b.begin(0xA200).begin(0xA300).str("x.raw").end().begin(0xA354).f32(5).end().end();
        b.begin(0xA040).begin(0x0030).u16(70).end().end();
        b.leaf(0xA081);
        b.begin(0xA000).str("renamed").end();
        b.end().end();
        // A spot chunk while the current element is a mesh.
        b.begin(0x4000).str("N").begin(0x4100);
        points(b, 3);
        b.begin(0x4610).vec3(1, 1, 1).f32(1).f32(2).end();
        b.begin(0x0010).vec3(7, 7, 7).end();
        b.end().end();
        // A material group naming a light gives the faces no material.
        b.begin(0x4000).str("G").begin(0x4100);
        points(b, 3);
        b.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0);
        b.begin(0x4130).str("L").u16(1).u16(0).end();
        b.end();
        b.end().end();
    });
    LoadedScene s(bytes, "misplaced.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_FLOAT_EQ(m->vertices[2].u, 128);
    EXPECT_FLOAT_EQ(m->vertices[0].position.x, 0);
    MeshObject* early = s.named<MeshObject>(WORLD_OBJECT, "Early");
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->vertex_count, 3);
    EXPECT_EQ(early->face_count, 1);
    EXPECT_FLOAT_EQ(early->vertices[2].u, 0);
    EXPECT_FLOAT_EQ(early->vertices[2].position.x, 2);  // the all-zero frame moves nothing
    Light* l = s.named<Light>(WORLD_LIGHT, "L");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, LIGHT_OMNI);
    EXPECT_FLOAT_EQ(l->color.x, 0);
    EXPECT_FLOAT_EQ(l->hotspot, 0);
    MeshObject* g = s.named<MeshObject>(WORLD_OBJECT, "G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->faces[0].material, nullptr);
    EXPECT_EQ(g->faces[0].material_id, 0);
    EXPECT_EQ(s.all<Material>(WORLD_MATERIAL).size(), 0u);
}

// World "Box" (object), "Cam" (camera), then keyframer data from `keyf`.
template <typename Keyf>
std::vector<uint8_t> keyframer(Keyf keyf) {
    ChunkBuilder b;
    begin_file(b);
    mesh(b, "Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    camera(b, "Cam", {0, -10, 0}, {0, 0, 0}, 0, 50);
    end_editor(b);
    b.begin(0xB000).begin(0xB008).u32(0).u32(100).end();
    keyf(b);
    b.end();
    end_file(b);
    return b.bytes();
}

TEST(Hardening3ds, NodesOfTheWrongKindAreSkipped) {
    auto bytes = keyframer([](ChunkBuilder& b) {
        // A camera node naming a mesh, with tracks that would be written
        // through a Camera record.
        begin_node(b, 0xB003, 0, "Box", -1);
        position_track(b, {{0, {1, 1, 1}}});
        b.begin(0xB013).vec3(5, 5, 5).end();
        b.end();
        // An object node naming a camera, with a pivot and instance name.
        begin_node(b, 0xB002, 1, "Cam", -1, 0x0800);
        b.begin(0xB013).vec3(5, 5, 5).end();
        b.begin(0xB011).str("renamed").end();
        b.end();
        // The dummy and ambient names under other node chunks create nothing.
        begin_node(b, 0xB001, 2, "Box", -1);
        b.end();
        // A real object node, then a pivot and instance name in a camera
        // node: they must not reach the object.
        begin_node(b, 0xB002, 3, "Box", -1);
        b.end();
        begin_node(b, 0xB003, 4, "Cam", -1);
        b.begin(0xB013).vec3(5, 5, 5).end();
        b.begin(0xB011).str("renamed").end();
        b.end();
        // A node header outside any node chunk.
        b.begin(0xB010).str("Box").u32(0).i16(-1).end();
    });
    LoadedScene s(bytes, "kinds.3ds");
    ASSERT_EQ(s.motion, SCN_OK);
    // The object node naming the camera becomes a dummy of that name (so
    // that children would keep their parent); the other wrong kinds are
    // left out.
    auto nodes = s.nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->id, 1);
    EXPECT_EQ(nodes[0]->type, KEY_OBJECT);
    EXPECT_EQ(nodes[1]->id, 3);
    EXPECT_EQ(nodes[1]->type, KEY_OBJECT);
    EXPECT_EQ(nodes[2]->id, 4);
    EXPECT_EQ(nodes[2]->type, KEY_CAMERA);
    MeshObject* dummy = static_cast<MeshObject*>(nodes[0]->element);
    EXPECT_EQ(dummy->flags & OBJ_DUMMY, OBJ_DUMMY);
    EXPECT_STREQ(dummy->name, "renamed");
    EXPECT_EQ(dummy->vertex_count, 0);
    MeshObject* box = s.named<MeshObject>(WORLD_OBJECT, "Box");
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->pivot.x, 0);
    EXPECT_FLOAT_EQ(box->vertices[1].position.x, 1);
    Camera* cam = s.named<Camera>(WORLD_CAMERA, "Cam");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->parent, -1);
    EXPECT_TRUE(s.all<Ambient>(WORLD_AMBIENT).empty());
    std::vector<int32_t> codes;
    for (int i = 0; i < scn_note_count(); ++i) codes.push_back(scn_note_get(i)->code);
    // The header outside a node chunk is read in the level of the camera
    // node entered last, and names no camera.
    EXPECT_EQ(codes, (std::vector<int32_t>{SCN_NOTE_NODE_SKIPPED, SCN_NOTE_NODE_NO_ELEMENT, SCN_NOTE_NODE_SKIPPED,
                                           SCN_NOTE_NODE_SKIPPED}));

    // Names the dummy and ambient rules do not cover are looked up as usual:
    // a camera node naming "$$$DUMMY" names no camera and is left out.
    auto wrong_dummy = keyframer([](ChunkBuilder& b) {
        begin_node(b, 0xB003, 0, "$$$DUMMY", -1);
        b.end();
    });
    LoadedScene d(wrong_dummy, "dummy.3ds");
    EXPECT_EQ(d.motion, SCN_OK);
    EXPECT_EQ(d.scene->motion_first, nullptr);
    EXPECT_EQ(d.all<MeshObject>(WORLD_OBJECT).size(), 1u);
}

TEST(Hardening3ds, TracksWithoutASlotAndRepeatedTracksAreReleased) {
    // Run under LeakSanitizer: every track here is either kept or released.
    auto bytes = keyframer([](ChunkBuilder& b) {
        begin_node(b, 0xB002, 0, "Box", -1);
        b.begin(0xB024);  // roll: objects have no roll slot
        track_header(b, 0, 1);
        key_header(b, 0);
        b.f32(5);
        b.end();
        position_track(b, {{0, {1, 0, 0}}});
        position_track(b, {{0, {2, 0, 0}}, {10, {3, 0, 0}}});  // replaces the first
        b.end();
        // Tracks after a skipped node have no node to go to.
        begin_node(b, 0xB005, 1, "Box", -1);
        position_track(b, {{0, {1, 0, 0}}});
        b.end();
    });
    LoadedScene s(bytes, "tracks.3ds");
    ASSERT_EQ(s.motion, SCN_OK);
    MotionNode* node = s.node(0);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->tracks[0], nullptr);
    EXPECT_EQ(node->tracks[0]->key_count, 2);
    for (int slot = 1; slot < 5; ++slot) EXPECT_EQ(node->tracks[slot], nullptr);
}

// Keyframer data whose counts or fields the chunk cannot hold. Nodes and
// morph keys naming nothing are stepped past (load_notes_test.cpp).
TEST(Hardening3ds, MalformedKeyframerDataIsCorrupt) {
    Case cases[] = {
        {"key count larger than the chunk holds", keyframer([](ChunkBuilder& b) {
             begin_node(b, 0xB002, 0, "Box", -1);
             b.begin(0xB020);
             track_header(b, 0, 0xFFFF);
             key_header(b, 0);
             b.vec3(0, 0, 0);
             b.end();
             b.end();
         }),
         SCN_ERR_CORRUPT},
        {"key parameters past the chunk", keyframer([](ChunkBuilder& b) {
             begin_node(b, 0xB002, 0, "Box", -1);
             b.begin(0xB020);
             track_header(b, 0, 1);
             key_header(b, 0, 0xFFFF);
             b.vec3(0, 0, 0);
             b.end();
             b.end();
         }),
         SCN_ERR_CORRUPT},
        {"track header cut off", keyframer([](ChunkBuilder& b) {
             begin_node(b, 0xB002, 0, "Box", -1);
             b.begin(0xB020).u16(0).zeros(4).end();
             b.end();
         }),
         SCN_ERR_CORRUPT},
    };
    for (const Case& c : cases) {
        LoadedScene s(c.bytes, "bad.3ds");
        ASSERT_EQ(s.world, SCN_OK) << c.what;
        EXPECT_EQ(s.motion, c.world) << c.what;
        EXPECT_EQ(s.scene->motion_first, nullptr) << c.what;
    }
}

// ---- Native format ----

using Lengths = ChunkBuilder::Lengths;

std::vector<uint8_t> scb(const std::function<void(ChunkBuilder&)>& body) {
    ChunkBuilder b(Lengths::PayloadOnly);
    fixture_scb::begin_file(b);
    // Material 0 and a one-triangle object 1 most cases build on.
    b.begin(0x303).str("M").i32(0).i32(0).u32(0).zeros(60);
    for (int map = 0; map < 3; ++map) b.str("").u32(0).zeros(20);
    b.end();
    b.begin(0x302).str("T").i32(1).i32(-1).i32(3).i32(1).u32(0).vec3(0, 0, 0);
    b.zeros(60).i16(0).i16(1).i16(2).i16(0).i16(0).end();
    body(b);
    return b.bytes();
}

std::vector<uint8_t> object_with(int32_t vertices, int32_t faces, std::vector<int16_t> face) {
    return scb([=](ChunkBuilder& b) {
        b.begin(0x302).str("O").i32(5).i32(-1).i32(vertices).i32(faces).u32(0).vec3(0, 0, 0);
        b.zeros(20 * 3);
        for (int16_t v : face) b.i16(v);
        b.end();
    });
}

// Lengths and counts that the bytes cannot hold. Faces naming missing
// vertices or materials and empty meshes are stepped past
// (load_notes_test.cpp).
TEST(HardeningNative, MalformedBlocksAreRefused) {
    Case cases[] = {
        {"negative vertex count", object_with(-1, 1, {0, 1, 2, 0, 0}), SCN_ERR_CORRUPT},
        {"negative face count", object_with(3, -5, {0, 1, 2, 0, 0}), SCN_ERR_CORRUPT},
        {"vertex count larger than the block holds", object_with(0x7FFFFFFF, 1, {0, 1, 2, 0, 0}),
         SCN_ERR_CORRUPT},
        {"face count larger than the block holds", object_with(3, 100000, {0, 1, 2, 0, 0}), SCN_ERR_CORRUPT},
        {"negative block length", scb([](ChunkBuilder& b) {
             b.u16(0x999).i32(-6).zeros(16);
         }),
         SCN_ERR_CORRUPT},
        {"block length past the end", scb([](ChunkBuilder& b) { b.u16(0x999).i32(1000).zeros(16); }),
         SCN_ERR_CORRUPT},
        {"block header cut off", scb([](ChunkBuilder& b) { b.u16(0x999).u16(0); }), SCN_ERR_CORRUPT},
        // The payload says 10 bytes; the camera's fields run past them.
        {"reader running past its block", scb([](ChunkBuilder& b) {
             b.begin(0x300).str("C").i32(9).i32(-1).end();
             b.begin(0x999).zeros(64).end();
         }),
         SCN_ERR_CORRUPT},
    };
    for (const Case& c : cases) {
        LoadedScene s(c.bytes, "bad.scb", false);
        EXPECT_EQ(s.world, c.world) << c.what;
        EXPECT_EQ(s.scene->world_first, nullptr) << c.what;
    }
}

TEST(HardeningNative, WalkResumesAtEachBlockEnd) {
    // An ambient block with spare bytes after its fields, then a camera.
    auto bytes = scb([](ChunkBuilder& b) {
        b.begin(0x304).str("A").i32(9).vec3(1, 1, 1).u16(0x300).u32(40).zeros(10).end();
        b.begin(0x300).str("C").i32(3).i32(-1).i32(-1).vec3(0, 0, 0).vec3(0, 0, 1).f32(60).f32(0).end();
    });
    LoadedScene s(bytes, "walk.scb", false);
    ASSERT_EQ(s.world, SCN_OK);
    EXPECT_EQ(s.all<Camera>(WORLD_CAMERA).size(), 1u);
    EXPECT_EQ(s.all<Ambient>(WORLD_AMBIENT).size(), 1u);
}

TEST(HardeningNative, DummiesHaveNoGeometryAndMaterialsMustBeMaterials) {
    auto bytes = scb([](ChunkBuilder& b) {
        // A dummy that claims 1000 vertices: none is read or counted.
        b.begin(0x302).str("D").i32(7).i32(-1).i32(1000).i32(1000).u32(OBJ_DUMMY).vec3(0, 0, 0).end();
        // A face whose material id is the object 1.
        b.begin(0x302).str("O").i32(8).i32(-1).i32(3).i32(1).u32(0).vec3(0, 0, 0);
        b.zeros(60).i16(0).i16(1).i16(2).i16(0).i16(1).end();
    });
    LoadedScene s(bytes, "dummy.scb", false);
    ASSERT_EQ(s.world, SCN_OK);
    MeshObject* d = s.named<MeshObject>(WORLD_OBJECT, "D");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->vertex_count, 0);
    EXPECT_EQ(d->face_count, 0);
    EXPECT_EQ(d->vertices, nullptr);
    MeshObject* o = s.named<MeshObject>(WORLD_OBJECT, "O");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->faces[0].material_id, 1);
    EXPECT_EQ(o->faces[0].material, nullptr);
}

TEST(HardeningNative, MalformedMotionIsRefusedOrSkipped) {
    auto node = [](int32_t element, std::function<void(ChunkBuilder&)> tracks) {
        return scb([=](ChunkBuilder& b) {
            b.begin(0x405).i32(0).i32(-1).i32(element);
            tracks(b);
            b.end();
        });
    };
    Case cases[] = {
        {"negative key count", node(1, [](ChunkBuilder& b) { b.i32(-1).u32(0).zeros(36); }), SCN_ERR_CORRUPT},
        {"key count larger than the block holds",
         node(1, [](ChunkBuilder& b) { b.i32(1000000).u32(0).zeros(36); }), SCN_ERR_CORRUPT},
        {"tracks cut off", node(1, [](ChunkBuilder& b) { b.i32(0).i32(0); }), SCN_ERR_CORRUPT},
    };
    for (const Case& c : cases) {
        LoadedScene s(c.bytes, "bad.scb");
        ASSERT_EQ(s.world, SCN_OK) << c.what;
        EXPECT_EQ(s.motion, c.world) << c.what;
        EXPECT_EQ(s.scene->motion_first, nullptr) << c.what;
    }
    // An object node naming the material 0: skipped, not written through.
    LoadedScene skipped(node(0, [](ChunkBuilder& b) {
                            b.i32(1).u32(0).f32(0).vec3(1, 2, 3).zeros(20);
                            b.zeros(16);
                        }),
                        "skip.scb");
    EXPECT_EQ(skipped.motion, SCN_OK);
    EXPECT_EQ(skipped.scene->motion_first, nullptr);
}

}  // namespace
