// The readers keep an element with its node, name and arrays, and a motion
// node with its slots and tracks, in one allocation each, and a point list
// may apply the mesh matrix that follows it as it reads the points. What the
// user can see must not change with that: the same positions and boxes as a
// matrix applied on its own, every part of a loaded scene still replaceable
// and released exactly once (these tests run under AddressSanitizer and
// LeakSanitizer), tracks that go to another node kept apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

using namespace fixture3ds;

namespace {

using Writer = std::function<void(ChunkBuilder&)>;

void points(ChunkBuilder& b, const std::vector<Point>& ps) {
    b.begin(0x4110).u16(static_cast<uint16_t>(ps.size()));
    for (const Point& p : ps) b.vec3(p.x, p.y, p.z);
    b.end();
}

// A turned, scaled frame away from the origin: every component of the
// result depends on every input, so any change in the arithmetic shows.
void frame(ChunkBuilder& b, float shift = 0) {
    b.begin(0x4160);
    b.vec3(0.0f, 2.0f, 0.5f).vec3(-1.5f, 0.25f, 0.0f).vec3(0.125f, 0.0f, 3.0f);
    b.vec3(1.25f + shift, -2.5f, 0.75f).end();
}

const std::vector<Point> kPoints = {{1, 2, 3}, {-4.5f, 0.3f, 7}, {0.1f, -0.2f, 1e-3f}, {9, -9, 2}};

void expect_same_bits(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << what << ": (" << a.x << ", " << a.y << ", "
                                                << a.z << ") vs (" << b.x << ", " << b.y << ", "
                                                << b.z << ")";
}

// The positions and box of mesh "M" when its chunks are `body`.
struct Shape {
    SceneError world;
    std::vector<Vec3> positions;
    Vec3 box_min{}, box_max{};
    Matrix mesh_matrix{};
};
Shape load_shape(const Writer& body) {
    LoadedScene s(file_with([&](ChunkBuilder& b) {
                      b.begin(0x4000).str("M").begin(0x4100);
                      body(b);
                      b.end().end();
                  }),
                  "shape.3ds", false);
    Shape shape{s.world, {}, {}, {}};
    if (MeshObject* m = s.world == SCN_OK ? s.named<MeshObject>(WORLD_OBJECT, "M") : nullptr) {
        for (int i = 0; i < m->vertex_count; ++i) shape.positions.push_back(m->vertices[i].position);
        shape.box_min = m->box_min;
        shape.box_max = m->box_max;
        shape.mesh_matrix = m->mesh_matrix;
    }
    return shape;
}

// A matrix right after the points (or after only mapping data) is applied as
// the points are read; an unknown chunk between them makes it apply on its
// own. A matrix before the points (as many writers put it) waits for them.
// Every way gives the same bits as the matrices applied one by one after the
// points, several matrices included, and the same way back to the file.
TEST(Blocks, MeshMatrixReadWithThePointsGivesTheSameBits) {
    auto alone = [](ChunkBuilder& b) { b.begin(0x4181).u32(7).end(); };  // unlisted: skipped
    auto mapping = [](ChunkBuilder& b) {
        b.begin(0x4140).u16(4);
        for (int i = 0; i < 4; ++i) b.f32(0.25f * i).f32(0.5f);
        b.end();
    };
    struct Case {
        const char* what;
        Writer together, apart;
    } cases[] = {
        {"matrix after the points",
         [&](ChunkBuilder& b) { points(b, kPoints); frame(b); },
         [&](ChunkBuilder& b) { points(b, kPoints); alone(b); frame(b); }},
        {"mapping between",
         [&](ChunkBuilder& b) { points(b, kPoints); mapping(b); frame(b); },
         [&](ChunkBuilder& b) { points(b, kPoints); mapping(b); alone(b); frame(b); }},
        {"a second matrix moves again",
         [&](ChunkBuilder& b) { points(b, kPoints); frame(b); frame(b, 4); },
         [&](ChunkBuilder& b) { points(b, kPoints); alone(b); frame(b); frame(b, 4); }},
        {"matrix before the points",
         [&](ChunkBuilder& b) { frame(b); points(b, kPoints); },
         [&](ChunkBuilder& b) { points(b, kPoints); alone(b); frame(b); }},
        {"mapping and matrix before the points",
         [&](ChunkBuilder& b) { mapping(b); frame(b); alone(b); points(b, kPoints); },
         [&](ChunkBuilder& b) { points(b, kPoints); alone(b); frame(b); }},
        {"one matrix before the points, one after",
         [&](ChunkBuilder& b) { frame(b); points(b, kPoints); frame(b, 4); },
         [&](ChunkBuilder& b) { points(b, kPoints); alone(b); frame(b); frame(b, 4); }},
        {"two matrices before the points",
         [&](ChunkBuilder& b) { frame(b); frame(b, 4); points(b, kPoints); },
         [&](ChunkBuilder& b) { points(b, kPoints); alone(b); frame(b); frame(b, 4); }},
        {"three before the points, one after",
         [&](ChunkBuilder& b) { frame(b); frame(b, 4); frame(b, 8); points(b, kPoints); frame(b, 12); },
         [&](ChunkBuilder& b) {
             points(b, kPoints);
             alone(b);
             frame(b);
             frame(b, 4);
             frame(b, 8);
             frame(b, 12);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape together = load_shape(c.together), apart = load_shape(c.apart);
        ASSERT_EQ(together.world, SCN_OK);
        ASSERT_EQ(apart.world, SCN_OK);
        ASSERT_EQ(together.positions.size(), kPoints.size());
        ASSERT_EQ(apart.positions.size(), kPoints.size());
        for (size_t i = 0; i < kPoints.size(); ++i)
            expect_same_bits(together.positions[i], apart.positions[i], "position");
        expect_same_bits(together.box_min, apart.box_min, "box_min");
        expect_same_bits(together.box_max, apart.box_max, "box_max");
        EXPECT_EQ(0, std::memcmp(&together.mesh_matrix, &apart.mesh_matrix, sizeof(Matrix)));
    }
    // The matrix did move the points: vertex 0 is not where the file put it.
    Shape moved = load_shape([&](ChunkBuilder& b) { points(b, kPoints); frame(b); });
    EXPECT_NE(moved.positions[0].x, 1.0f);
    // A cut matrix is still a corrupted file.
    Shape cut = load_shape([&](ChunkBuilder& b) {
        points(b, kPoints);
        b.begin(0x4160).vec3(1, 0, 0).end();
    });
    EXPECT_EQ(cut.world, SCN_ERR_CORRUPT);
}

// A mesh nested in the mesh between its points and its matrix becomes the
// current one: the matrix then moves the nested mesh's points, not the outer
// ones, exactly as if it had been read on its own.
TEST(Blocks, MatrixAfterAnotherMeshMovesThatMesh) {
    LoadedScene s(file_with([](ChunkBuilder& b) {
                      b.begin(0x4000).str("Outer").begin(0x4100);
                      points(b, kPoints);
                      b.begin(0x4000).str("Inner").begin(0x4100);
                      points(b, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
                      b.end().end();
                      b.begin(0x4160).vec3(1, 0, 0).vec3(0, 1, 0).vec3(0, 0, 1).vec3(1, 2, 3).end();
                      b.end().end();
                  }),
                  "nested.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    MeshObject* outer = s.named<MeshObject>(WORLD_OBJECT, "Outer");
    MeshObject* inner = s.named<MeshObject>(WORLD_OBJECT, "Inner");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // Outer keeps its points (file (1, 2, 3) is engine (1, 3, 2)).
    EXPECT_FLOAT_EQ(outer->vertices[0].position.x, 1);
    EXPECT_FLOAT_EQ(outer->vertices[0].position.y, 3);
    EXPECT_FLOAT_EQ(outer->vertices[0].position.z, 2);
    EXPECT_FLOAT_EQ(outer->box_max.y, 7);
    // Inner is moved by the origin (1, 2, 3): (1, 1, 1) - (1, 3, 2) in engine axes.
    EXPECT_FLOAT_EQ(inner->vertices[0].position.x, 0);
    EXPECT_FLOAT_EQ(inner->vertices[0].position.y, -2);
    EXPECT_FLOAT_EQ(inner->vertices[0].position.z, -1);
    EXPECT_FLOAT_EQ(inner->box_max.x, 2);
}

// A small scene of every element kind, a material with maps, and an object
// node with tracks, for the ownership cases.
std::vector<uint8_t> owned_scene() {
    return file_with(
        [](ChunkBuilder& b) {
            b.begin(0xAFFF);
            b.begin(0xA000).str("Mat").end();
            b.begin(0xA200).begin(0xA300).str("first.gif").end().begin(0xA300).str("tex.gif").end().end();
            b.begin(0xA220).begin(0xA300).str("env.gif").end().end();
            b.end();
            b.begin(0x4000).str("Box").begin(0x4100);
            points(b, kPoints);
            frame(b);
            b.begin(0x4120).u16(2).u16(0).u16(1).u16(2).u16(0).u16(1).u16(2).u16(3).u16(0);
            b.begin(0x4130).str("Mat").u16(1).u16(1).end();
            b.end();
            b.end().end();
            camera(b, "Camera01", {0, -10, 0}, {0, 0, 0}, 0, 50);
            b.begin(0x4000).str("Lamp").begin(0x4600).vec3(1, 2, 3).end().end();
        },
        [](ChunkBuilder& b) {
            begin_node(b, 0xB002, 0, "Box", -1);
            b.begin(0xB011).str("Box.renamed").end();
            position_track(b, {{0, {1, 0, 0}}, {10, {2, 0, 0}}, {20, {0, 5, 0}}});
            b.end();
            begin_node(b, 0xB002, 1, "$$$DUMMY", 0);
            b.begin(0xB011).str("Helper").end();
            position_track(b, {{0, {0, 0, 1}}});
            b.end();
        });
}

TEST(Blocks, LoadedSceneKeepsNamesArraysAndTracks) {
    LoadedScene s(owned_scene());
    ASSERT_EQ(s.world, SCN_OK);
    ASSERT_EQ(s.motion, SCN_OK);
    Material* mat = s.named<Material>(WORLD_MATERIAL, "Mat");
    ASSERT_NE(mat, nullptr);
    ASSERT_NE(mat->texture.file, nullptr);
    EXPECT_STREQ(mat->texture.file, "tex.gif");  // the later file name replaced the first
    EXPECT_STREQ(mat->reflection.file, "env.gif");
    EXPECT_EQ(mat->bump.file, nullptr);
    MeshObject* box = s.named<MeshObject>(WORLD_OBJECT, "Box.renamed");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->face_count, 2);
    EXPECT_EQ(box->faces[1].material, mat);
    EXPECT_EQ(box->faces[0].material, nullptr);
    EXPECT_EQ(box->faces[1].vc, &box->vertices[3]);
    EXPECT_NE(s.named<MeshObject>(WORLD_OBJECT, "Helper"), nullptr);
    MotionNode* node = s.node(0);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->tracks[0], nullptr);
    EXPECT_EQ(node->tracks[0]->key_count, 3);
    EXPECT_EQ(keys_of(node->tracks[0]).size(), 3u);
}

// Whatever a user puts in place of a loaded element's parts is released with
// the world, and what the reader made is released once.
TEST(Blocks, PartsReplacedAfterTheLoadAreReleased) {
    LoadedScene s(owned_scene());
    ASSERT_EQ(s.motion, SCN_OK);
    MeshObject* box = s.named<MeshObject>(WORLD_OBJECT, "Box.renamed");
    Material* mat = s.named<Material>(WORLD_MATERIAL, "Mat");
    Camera* cam = s.named<Camera>(WORLD_CAMERA, "Camera01");
    ASSERT_TRUE(box && mat && cam);
    // Arrays of the user's own, a name of the user's own, a map file added.
    Vertex* vertices = static_cast<Vertex*>(std::calloc(2, sizeof(Vertex)));
    box->vertices = vertices;
    box->vertex_count = 2;
    Face* faces = static_cast<Face*>(std::calloc(1, sizeof(Face)));
    faces[0].va = faces[0].vb = faces[0].vc = &vertices[0];
    box->faces = faces;
    box->face_count = 1;
    char* name = static_cast<char*>(std::malloc(8));
    std::strcpy(name, "Eye");
    cam->name = name;
    char* bump = static_cast<char*>(std::malloc(9));
    std::strcpy(bump, "bump.gif");
    mat->bump.file = bump;
    scn_set_scene(s.scene);
    ASSERT_EQ(scn_update(), SCN_OK);
    // Renames through the engine: a short one kept in the block, one longer
    // than any name a file gives, and a user's name replaced.
    WorldNode* lamp = nullptr;
    ASSERT_EQ(scn_find_by_name("Lamp", &lamp), SCN_OK);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(scn_set_name(lamp, "Sun"), SCN_OK);
    const std::string long_name(200, 'x');
    EXPECT_EQ(scn_set_name(lamp, long_name.c_str()), SCN_OK);
    EXPECT_EQ(scn_set_name(lamp, "Moon"), SCN_OK);
    EXPECT_STREQ(static_cast<Light*>(lamp->element)->name, "Moon");
    WorldNode* eye = nullptr;
    ASSERT_EQ(scn_find_by_name("Eye", &eye), SCN_OK);
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(scn_set_name(eye, "Camera02"), SCN_OK);
    EXPECT_STREQ(cam->name, "Camera02");
}

// A loaded track released on its own keeps nothing for the node to free a
// second time; a track of the user's own in a loaded node's slot goes with
// the node.
TEST(Blocks, TracksOfALoadedNodeAreReleasedOnce) {
    LoadedScene s(owned_scene());
    ASSERT_EQ(s.motion, SCN_OK);
    MotionNode* node = s.node(0);
    ASSERT_NE(node, nullptr);
    Track* loaded = node->tracks[0];
    ASSERT_NE(loaded, nullptr);
    // A key of the user's own appended to the loaded track.
    TrackKey* extra = static_cast<TrackKey*>(std::calloc(1, sizeof(TrackKey)));
    ASSERT_EQ(scn_track_append(loaded, extra, 30), SCN_OK);
    EXPECT_EQ(loaded->key_count, 4);
    scn_track_free(loaded);  // releases the user's key, leaves the track empty
    EXPECT_EQ(loaded->first, nullptr);
    EXPECT_EQ(loaded->key_count, 0);
    scn_track_free(loaded);  // and once more: nothing left to release
    Track* own = scn_track_new();
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(scn_track_append(own, static_cast<TrackKey*>(std::calloc(1, sizeof(TrackKey))), 0),
              SCN_OK);
    node->tracks[1] = own;
}

// The tracks of a node chunk go to the first node with the current id. When
// an id chunk in the middle of a node sends them to an earlier node, they
// are kept apart from the block of the node being read.
TEST(Blocks, TracksSentToAnEarlierNodeAreItsOwn) {
    LoadedScene s(file_with(
        [](ChunkBuilder& b) {
            mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
            mesh(b, "B", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
        },
        [](ChunkBuilder& b) {
            begin_node(b, 0xB002, 3, "A", -1);
            position_track(b, {{0, {1, 0, 0}}});
            b.end();
            begin_node(b, 0xB002, 4, "B", -1);
            position_track(b, {{0, {2, 0, 0}}});
            b.begin(0xB030).u16(3).end();  // the rest goes to node 3
            position_track(b, {{0, {3, 0, 0}}, {5, {4, 0, 0}}});
            b.begin(0xB022);
            track_header(b, 0, 1);
            key_header(b, 0);
            b.vec3(2, 2, 2);
            b.end();
            b.end();
        }));
    ASSERT_EQ(s.motion, SCN_OK);
    MotionNode* a = s.node(3);
    MotionNode* b = s.node(4);
    ASSERT_TRUE(a && b);
    ASSERT_NE(a->tracks[0], nullptr);
    EXPECT_EQ(a->tracks[0]->key_count, 2);  // replaced by the one sent from node 4's chunk
    ASSERT_NE(a->tracks[1], nullptr);
    EXPECT_FLOAT_EQ(a->tracks[1]->first->value.f[0], 2);
    ASSERT_NE(b->tracks[0], nullptr);
    EXPECT_FLOAT_EQ(b->tracks[0]->first->value.f[0], 2);
    EXPECT_EQ(b->tracks[1], nullptr);
}

// Elements the keyframer creates while the name index serves (a world long
// enough for it) are found by the names they get: a dummy by its placeholder
// until its instance name, then by that name, before an older element that
// takes the same name later.
TEST(Blocks, ElementsMadeByTheKeyframerAreFoundByTheirNames) {
    LoadedScene s(file_with(
        [](ChunkBuilder& b) {
            for (int i = 0; i < 40; ++i)
                mesh(b, "P" + std::to_string(i), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
        },
        [](ChunkBuilder& b) {
            begin_node(b, 0xB002, 0, "P0", -1);  // the first look-up builds the index
            b.end();
            begin_node(b, 0xB002, 1, "$$$DUMMY", -1);
            b.end();
            begin_node(b, 0xB003, 2, "$$$DUMMY", -1);  // a camera node: the dummy is skipped
            b.end();
            begin_node(b, 0xB002, 3, "$$$DUMMY", -1);
            b.begin(0xB011).str("Q").end();
            b.end();
            begin_node(b, 0xB002, 4, "P5", -1);
            b.begin(0xB011).str("Q").end();  // a second "Q", earlier in the list
            b.end();
            begin_node(b, 0xB002, 5, "Q", -1);
            b.end();
        }));
    ASSERT_EQ(s.world, SCN_OK);
    ASSERT_EQ(s.motion, SCN_OK);
    auto objects = s.all<MeshObject>(WORLD_OBJECT);
    ASSERT_EQ(objects.size(), 42u);
    MeshObject* first_dummy = objects[40];
    MeshObject* second_dummy = objects[41];
    EXPECT_STREQ(first_dummy->name, "$$$DUMMY");
    EXPECT_STREQ(second_dummy->name, "Q");
    ASSERT_NE(s.node(5), nullptr);
    // "P5" came before both dummies in the list and is now named "Q".
    EXPECT_EQ(s.node(5)->element, objects[5]);
    EXPECT_EQ(s.node(2), nullptr);
    WorldNode* found = nullptr;
    scn_set_scene(s.scene);
    ASSERT_EQ(scn_find_by_name("$$$DUMMY", &found), SCN_OK);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->element, first_dummy);
}

}  // namespace
