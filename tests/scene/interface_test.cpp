// The engine's interface: error texts, loader choice, loads and their
// failure paths, the current scene and frame, finding, list building and
// attaching tracks to slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "tests/support/chunk_builder.h"
#include "tests/support/scene_builder.h"

namespace {

// Shared setup for the tests on engine state. The one scene made through begin() is kept in scene_
// and released after the test. Tests that call scn_alloc_scene themselves own that record and
// release it on their own, leaving scene_ null.
class InterfaceTest : public ::testing::Test {
protected:
    void TearDown() override {
        sb_end(scene_);
        // The engine's current scene is global, so it is reset here. Otherwise the next test could
        // start with a pointer to the scene just released, and the checks for SCN_ERR_NO_SCENE
        // rely on none being current.
        scn_init(0);
    }
    // Call it at most once per test: a second call would overwrite scene_, and TearDown would
    // release just the later scene.
    Scene* begin(uint32_t flags = 0) {
        scene_ = sb_begin(flags);
        return scene_;
    }
    Scene* scene_ = nullptr;
};

// Code 0 has a text too, and it is the same "internal error" that codes outside the table get. 16
// lies just past the run 0 to 15, 256 is a valid code standing apart from it, and -1 checks the
// negative side.
TEST(ErrorText, GivesTheMessageOfEveryCode) {
    struct Case {
        SceneError code;
        const char* text;
    } cases[] = {
        {0, "internal error"},
        {1, "not enough memory"},
        {2, "file not found"},
        {3, "corrupted file"},
        {4, "unsupported version"},
        {5, "unsupported format"},
        {6, "invalid frame number"},
        {7, "invalid object name"},
        {8, "no frames in keyframer"},
        {9, "scene not loaded"},
        {10, "null pointer assignment"},
        {11, "invalid parameter"},
        {12, "less than 2 keys in spline"},
        {13, "cannot inverse singular matrix"},
        {14, "bad object id"},
        {15, "object already exist"},
        {16, "internal error"},
        {256, "no element or motion node with that name or number"},
        {-1, "internal error"},
    };
    // Compares the characters, not the pointers, so the engine may return its text from any
    // storage.
    for (const Case& c : cases) EXPECT_STREQ(c.text, scn_error_text(c.code)) << c.code;
}

// A native-format file of its 12 header bytes: the SCB loaders take it as an
// empty scene, the 3DS loaders as a file too short to hold a version.
std::vector<uint8_t> header_only() { return std::vector<uint8_t>(12, 0); }

// The result tells which loader ran, since the same 12 zero bytes are corrupt to one and an empty
// scene to the other; SCN_ERR_FORMAT means neither was picked. The extension has to match as a
// whole: "scene.3d" and "scene.3dsx" both fail, and so does "x.3ds/scene", whose dot belongs to a
// directory.
TEST_F(InterfaceTest, TheLoaderIsChosenByTheLastExtensionWithoutRegardToCase) {
    struct Case {
        const char* name;
        SceneError result;
    } cases[] = {
        {"scene.3ds", SCN_ERR_CORRUPT}, {"scene.3DS", SCN_ERR_CORRUPT},
        {"scene.3Ds", SCN_ERR_CORRUPT}, {"a.b.3ds", SCN_ERR_CORRUPT},
        {"scene.scb", SCN_OK},          {"scene.Scb", SCN_OK},
        {"scene.3d", SCN_ERR_FORMAT},   {"scene3ds", SCN_ERR_FORMAT},
        {"scene.", SCN_ERR_FORMAT},     {"scene.3dsx", SCN_ERR_FORMAT},
        {"x.3ds/scene", SCN_ERR_FORMAT}, {"", SCN_ERR_FORMAT},
    };
    const std::vector<uint8_t> bytes = header_only();
    for (const Case& c : cases) {
        Scene* scene = nullptr;
        ASSERT_EQ(SCN_OK, scn_alloc_scene(&scene));
        EXPECT_EQ(c.result, scn_load_world_bytes(c.name, bytes.data(), bytes.size(), scene))
            << c.name;
        // A load of the bare header lists no element, and scn_free_world answers an empty list
        // with an error, so it is called just when there is something to release. The record
        // itself is separate and goes with std::free.
        if (scene->world_first) scn_free_world(scene);
        std::free(scene);
    }
    Scene* scene = nullptr;
    ASSERT_EQ(SCN_OK, scn_alloc_scene(&scene));
    // A null name counts as a name without a known extension, hence SCN_ERR_FORMAT and not
    // SCN_ERR_NULL.
    EXPECT_EQ(SCN_ERR_FORMAT, scn_load_world_bytes(nullptr, bytes.data(), bytes.size(), scene));
    std::free(scene);
}

TEST_F(InterfaceTest, AFailedWorldLoadClearsOrKeepsTheRecordAsItShould) {
    Scene* scene = nullptr;
    ASSERT_EQ(SCN_OK, scn_alloc_scene(&scene));
    EXPECT_EQ(nullptr, scene->world_first);
    EXPECT_EQ(nullptr, scene->motion_first);
    // Values other than zero, so that a cleared record can be told from an untouched one below.
    scene->frame = 7;
    scene->frame_end = 9;
    // Unsupported format: untouched. File not found: already cleared.
    EXPECT_EQ(SCN_ERR_FORMAT, scn_load_world("missing.xyz", scene));
    EXPECT_EQ(7.0f, scene->frame);
    EXPECT_EQ(SCN_ERR_NO_FILE, scn_load_world("/nonexistent/missing.3ds", scene));
    EXPECT_EQ(0.0f, scene->frame);
    EXPECT_EQ(0.0f, scene->frame_end);
    // Motion into a scene whose world did not load.
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_load_motion("/nonexistent/missing.3ds", scene));
    // Null bytes of length 0 are passed on purpose: the missing world is reported before the data
    // matters.
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_load_motion_bytes("a.scb", nullptr, 0, scene));
    // A null scene gives different codes: SCN_ERR_NO_SCENE from the motion load, SCN_ERR_NULL from
    // the world load.
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_load_motion("a.scb", nullptr));
    EXPECT_EQ(SCN_ERR_NULL, scn_load_world("a.scb", nullptr));
    std::free(scene);
}

// A native file: an ambient light (id 5), the frame range and an ambient
// node whose colour goes from (0.2, 0.4, 0.6) at frame 0 to white at 10.
// With `bad_count` the track claims a third key that is not there.
std::vector<uint8_t> ambient_file(float frame_start, float frame_end, bool bad_count = false) {
    ChunkBuilder b(ChunkBuilder::Lengths::PayloadOnly);
    b.zeros(12);
    b.begin(0x304).str("$AMBIENT$").i32(5).vec3(0, 0, 0).end();
    b.begin(0x200).f32(frame_start).f32(frame_end).end();
    // The last of these three numbers, 5, is the id given to the ambient light above; it ties the
    // node to that element, so the two must change together.
    b.begin(0x406).i32(0).i32(-1).i32(5);
    b.i32(bad_count ? 3 : 2).u32(TRACK_ONCE);
    // Each key takes 36 bytes: 4 for the frame, 12 for the colour and 20 left at zero. Two keys
    // make 72 bytes, while a claimed count of 3 needs 108, so the reader runs out of data inside
    // the chunk.
    b.f32(0).vec3(0.2f, 0.4f, 0.6f).zeros(20);
    b.f32(10).vec3(1, 1, 1).zeros(20);
    b.end();
    return b.bytes();
}

// The same bytes are loaded twice, first for the world and then for the motion. The light is black
// after the first load, so the colour (0.2, 0.4, 0.6) of the key at frame 0 can only come from the
// update done by the second.
TEST_F(InterfaceTest, AMotionLoadUpdatesTheWorldToFrameZero) {
    for (float start : {0.0f, 5.0f}) {  // a range without frame 0 still updates at 0
        SCOPED_TRACE(start);
        const std::vector<uint8_t> bytes = ambient_file(start, 20);
        // Each pass needs an engine without a current scene; the pass before left its own loaded
        // scene there.
        scn_init(0);
        Scene* scene = nullptr;
        ASSERT_EQ(SCN_OK, scn_alloc_scene(&scene));
        ASSERT_EQ(SCN_OK, scn_load_world_bytes("t.scb", bytes.data(), bytes.size(), scene));
        // With no scene current before, the loaded one stays current.
        EXPECT_EQ(scene, scn_engine.scene);
        WorldNode* node = nullptr;
        ASSERT_EQ(SCN_OK, scn_find_by_id(5, &node));
        ASSERT_NE(nullptr, node);
        Ambient* ambient = static_cast<Ambient*>(node->element);
        EXPECT_EQ(0.0f, ambient->color.x);
        ASSERT_EQ(SCN_OK, scn_load_motion_bytes("t.scb", bytes.data(), bytes.size(), scene));
        EXPECT_EQ(0.0f, scene->frame);
        EXPECT_FLOAT_EQ(0.2f, ambient->color.x);
        EXPECT_FLOAT_EQ(0.6f, ambient->color.z);
        float s, e;
        ASSERT_EQ(SCN_OK, scn_get_frames(&s, &e));
        EXPECT_EQ(start, s);
        EXPECT_EQ(20.0f, e);
        // Released here and not by the fixture: scene_ was never set in this test, so TearDown
        // does not release it again.
        sb_end(scene);
    }
}

TEST_F(InterfaceTest, LoadingLeavesTheCurrentSceneAloneAndFailuresReleaseTheirList) {
    Scene* current = begin();
    sb_ambient(1, {0, 0, 0});
    const std::vector<uint8_t> good = ambient_file(0, 20);
    // Only its motion part is used; the world of the other scene comes from the good file.
    const std::vector<uint8_t> bad_track = ambient_file(0, 20, true);
    Scene* other = nullptr;
    ASSERT_EQ(SCN_OK, scn_alloc_scene(&other));

    ASSERT_EQ(SCN_OK, scn_load_world_bytes("o.scb", good.data(), good.size(), other));
    EXPECT_EQ(current, scn_engine.scene);
    ASSERT_NE(nullptr, other->world_first);

    // A motion load that fails releases the motion list, keeps the world.
    EXPECT_EQ(SCN_ERR_CORRUPT, scn_load_motion_bytes("o.scb", bad_track.data(), bad_track.size(), other));
    EXPECT_EQ(current, scn_engine.scene);
    EXPECT_EQ(nullptr, other->motion_first);
    EXPECT_NE(nullptr, other->world_first);

    // A world load that fails after an element was listed releases the list.
    // (A load clears the record without releasing what it held: free first.)
    scn_free_world(other);
    // The first chunk is sound and puts an element in the list before the second one fails.
    // Without it the list would be empty anyway and the null checks below would prove nothing.
    ChunkBuilder b(ChunkBuilder::Lengths::PayloadOnly);
    b.zeros(12);
    b.begin(0x304).str("$AMBIENT$").i32(5).vec3(0, 0, 0).end();
    b.begin(0x304).u8('$').u8('A').end();  // a name without its end
    const std::vector<uint8_t>& bad_world = b.bytes();
    EXPECT_EQ(SCN_ERR_CORRUPT,
              scn_load_world_bytes("o.scb", bad_world.data(), bad_world.size(), other));
    EXPECT_EQ(current, scn_engine.scene);
    EXPECT_EQ(nullptr, other->world_first);
    EXPECT_EQ(nullptr, other->world_last);
    // Both lists are empty by now, so the record is all that is left to release.
    std::free(other);
}

// The range is half open: with 10 to 100, frame 10 is accepted and 100 is not. The errors come in
// stages: no scene or no motion list, then an empty range, then a frame outside it.
TEST_F(InterfaceTest, FramesAreCheckedAgainstTheSceneRange) {
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_set_frame(0));
    Scene* scene = begin();
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_set_frame(0));  // no motion list yet
    float s = -1, e = -1;
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_get_frames(&s, &e));
    // One node is enough to make the motion list exist, which moves the result on from
    // SCN_ERR_NO_SCENE to SCN_ERR_NO_FRAMES.
    MeshObject* o = sb_dummy("d", 0);
    sb_node(KEY_OBJECT, 0, -1, o);
    EXPECT_EQ(SCN_ERR_NO_FRAMES, scn_set_frame(0));  // start == end
    EXPECT_EQ(SCN_ERR_NO_FRAMES, scn_get_frames(&s, &e));
    scene->frame_start = 10;
    scene->frame_end = 100;
    struct Case {
        float frame;
        SceneError result;
    } cases[] = {
        {10, SCN_OK}, {99.5f, SCN_OK}, {100, SCN_ERR_FRAME}, {9.99f, SCN_ERR_FRAME},
        {-1, SCN_ERR_FRAME}, {std::nanf(""), SCN_ERR_FRAME},
    };
    for (const Case& c : cases) {
        // A marker outside the accepted cases: a refused frame must leave it in place, so a failed
        // call cannot move the scene. NaN is among the refused ones.
        scene->frame = 42;
        EXPECT_EQ(c.result, scn_set_frame(c.frame)) << c.frame;
        EXPECT_EQ(c.result == SCN_OK ? c.frame : 42.0f, scene->frame);
    }
    ASSERT_EQ(SCN_OK, scn_get_frames(&s, &e));
    EXPECT_EQ(10.0f, s);
    EXPECT_EQ(100.0f, e);
}

// Finding nothing is no error: the call returns SCN_OK and sets the node to null. Callers have to
// check the pointer as well as the code.
TEST_F(InterfaceTest, FindByNameAndIdReturnTheFirstMatchOrNothing) {
    // A non-null marker that is never dereferenced.
    WorldNode* node = reinterpret_cast<WorldNode*>(1);
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_find_by_name("a", &node));
    begin();
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_find_by_id(0, &node));  // empty world
    MeshObject* a = sb_object("Box", 3, {{0, 0, 0}});
    Camera* c = sb_camera("Camera01", 4, {0, 0, 0}, {0, 0, 1}, 60);
    // A second "Box" later in the list; the search by name must still give the element with id 3.
    sb_dummy("Box", 5);
    ASSERT_EQ(SCN_OK, scn_find_by_name("Box", &node));
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(a, node->element);
    ASSERT_EQ(SCN_OK, scn_find_by_name("Camera01", &node));
    EXPECT_EQ(c, node->element);
    EXPECT_EQ(static_cast<uint32_t>(WORLD_CAMERA), node->type);
    ASSERT_EQ(SCN_OK, scn_find_by_name("box", &node));  // case counts
    EXPECT_EQ(nullptr, node);
    // A name that is only the beginning of "Camera01" is no match.
    ASSERT_EQ(SCN_OK, scn_find_by_name("Camera0", &node));
    EXPECT_EQ(nullptr, node);
    ASSERT_EQ(SCN_OK, scn_find_by_id(4, &node));
    EXPECT_EQ(c, node->element);
    ASSERT_EQ(SCN_OK, scn_find_by_id(6, &node));
    EXPECT_EQ(nullptr, node);
}

// A new child goes to the head of its parent's chain: after 11 and then 12 are added under 10, the
// chain reads 12, 11. The parent is looked up by id when the node is added, so parents have to be
// created before their children.
TEST_F(InterfaceTest, ChildrenAreChainedInReverseOrderOfAddition) {
    begin();
    MeshObject* p = sb_dummy("p", 0);
    MeshObject* a = sb_dummy("a", 1);
    MeshObject* b = sb_dummy("b", 2);
    MeshObject* c = sb_dummy("c", 3);
    MotionNode* np = sb_node(KEY_OBJECT, 10, -1, p);
    MotionNode* na = sb_node(KEY_OBJECT, 11, 10, a);
    MotionNode* nb = sb_node(KEY_OBJECT, 12, 10, b);
    MotionNode* nc = sb_node(KEY_OBJECT, 13, 99, c);  // no such parent: a root
    MotionNode* self = sb_node(KEY_OBJECT, 14, 14, c);  // itself is not yet a node
    EXPECT_EQ(nb, np->child);
    EXPECT_EQ(na, nb->sibling);
    EXPECT_EQ(nullptr, na->sibling);
    EXPECT_EQ(np, na->parent);
    EXPECT_EQ(np, nb->parent);
    EXPECT_EQ(nullptr, nc->parent);
    EXPECT_EQ(nullptr, self->parent);
    EXPECT_EQ(nullptr, self->child);
    // The motion list keeps the order of creation.
    EXPECT_EQ(np, scene_->motion_first);
    EXPECT_EQ(na, np->next);
    EXPECT_EQ(self, scene_->motion_last);
    EXPECT_EQ(nc, self->prev);
}

TEST_F(InterfaceTest, ListsNeedACurrentScene) {
    scn_init(0);
    // Just a non-null address to pass as the element. The calls fail, so nothing in the engine
    // keeps a pointer to this local.
    int dummy = 0;
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_add_world(WORLD_AMBIENT, &dummy));
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_add_motion(KEY_AMBIENT, 0, -1, nullptr, &dummy));
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_attach_track(TRACK_COLOR, 0, nullptr));
    EXPECT_EQ(SCN_ERR_NULL, scn_set_scene(nullptr));
    Scene* scene = begin();
    EXPECT_EQ(SCN_ERR_NULL, scn_free_world(scene));  // empty lists
    EXPECT_EQ(SCN_ERR_NULL, scn_free_motion(scene));
    EXPECT_EQ(SCN_ERR_NULL, scn_free_world(nullptr));
    EXPECT_EQ(SCN_ERR_NULL, scn_free_motion(nullptr));
}

// Attaches a fresh track of each kind to each node and looks for the slot that holds it. A kind
// the node has no slot for still returns SCN_OK, so the return code does not tell whether the
// track was taken.
TEST_F(InterfaceTest, TracksGoToTheSlotOfTheirKindOrNowhere) {
    begin();
    Camera* cam = sb_camera("c", 0, {0, 0, 0}, {0, 0, 1}, 60);
    Light* omni = sb_light("o", 1, LIGHT_OMNI, {0, 0, 0});
    Light* spot = sb_light("s", 2, LIGHT_SPOT, {0, 0, 0});
    MeshObject* obj = sb_dummy("d", 3);
    Ambient* amb = sb_ambient(4, {0, 0, 0});
    sb_node(KEY_CAMERA, 0, -1, cam);
    sb_node(KEY_CAMERA_TARGET, 1, -1, cam);
    sb_node(KEY_OMNI, 2, -1, omni);
    sb_node(KEY_SPOT, 3, -1, spot);
    sb_node(KEY_LIGHT_TARGET, 4, -1, spot);
    sb_node(KEY_OBJECT, 5, -1, obj);
    sb_node(KEY_AMBIENT, 6, -1, amb);
    // Expected slot of each kind (position .. hide) per node, -1 for none.
    struct Case {
        int32_t node;
        int slot[8];
    } cases[] = {
        {0, {0, -1, -1, 1, 2, -1, -1, -1}},   {1, {0, -1, -1, -1, -1, -1, -1, -1}},
        {2, {0, -1, -1, -1, -1, 1, -1, -1}},  {3, {0, -1, -1, -1, 2, 1, -1, -1}},
        {4, {0, -1, -1, -1, -1, -1, -1, -1}}, {5, {0, 2, 1, -1, -1, -1, 3, 4}},
        {6, {-1, -1, -1, -1, -1, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        MotionNode* node = scene_->motion_first;
        while (node->id != c.node) node = node->next;
        const int32_t slots = scn_track_slot_count(node->type);
        for (int32_t kind = TRACK_POSITION; kind <= TRACK_HIDE; ++kind) {
            Track* t = scn_track_new();
            ASSERT_EQ(SCN_OK, scn_attach_track(kind, c.node, t));
            int found = -1;
            for (int32_t i = 0; i < slots; ++i) {
                if (node->tracks[i] == t) {
                    found = i;
                    // Taken back out of the node, because the track is freed below and the node
                    // would otherwise keep a dangling pointer until the scene is released.
                    node->tracks[i] = nullptr;
                }
            }
            // Kinds count from 1, table columns from 0. For the camera, node 0, kind 4 reads
            // column 3 and expects slot 1.
            EXPECT_EQ(c.slot[kind - 1], found) << "node " << c.node << " kind " << kind;
            scn_track_free(t);
        }
    }
    Track* t = scn_track_new();
    // An unknown node is an error, unlike an unknown kind. In none of these three calls is the
    // track taken, so the test still owns it and frees it once.
    EXPECT_EQ(SCN_ERR_NOT_FOUND, scn_attach_track(TRACK_POSITION, 77, t));
    EXPECT_EQ(SCN_OK, scn_attach_track(99, 0, t));  // no such kind: ignored
    EXPECT_EQ(SCN_OK, scn_attach_track(0, 0, t));
    scn_track_free(t);
}

// KEY_SPOT has five slots, although the kinds tried in the test above reach only 0, 1 and 2. The
// values 0 and 3 are no motion types and have no slots.
TEST(TrackSlotCount, CoversEveryMotionType) {
    struct Case {
        uint32_t type;
        int32_t slots;
    } cases[] = {
        {KEY_CAMERA, 3}, {KEY_CAMERA_TARGET, 1}, {KEY_OMNI, 2}, {KEY_SPOT, 5},
        {KEY_LIGHT_TARGET, 1}, {KEY_OBJECT, 5}, {KEY_AMBIENT, 1}, {0, 0}, {3, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.slots, scn_track_slot_count(c.type)) << c.type;
}

// The camera is one of the world's elements, so after the release the engine's pointer to it would
// dangle if it were not cleared.
TEST_F(InterfaceTest, FreeingTheWorldForgetsItsCurrentCamera) {
    Scene* scene = begin();
    Camera* cam = sb_camera("c", 0, {0, 0, 0}, {0, 0, 1}, 60);
    scn_set_camera(cam);
    EXPECT_EQ(cam, scn_engine.camera);
    EXPECT_EQ(SCN_OK, scn_free_world(scene));
    EXPECT_EQ(nullptr, scn_engine.camera);
    EXPECT_EQ(nullptr, scene->world_first);
    EXPECT_EQ(SCN_OK, scn_set_camera(nullptr));
}

// A vertex normal is the normalized sum of the unit normals of the faces that use the vertex.
// Vertex 0 gets (0, 0, 1) + (0, 1, 0) plus zero from the degenerate face, so (0, 1, 1) / sqrt(2),
// about 0.707 in y and z.
TEST_F(InterfaceTest, NormalsOfFacesAndTheVerticesThatUseThem) {
    begin();
    // Two triangles folded along the x axis, a fourth vertex used by no face,
    // and a degenerate face.
    MeshObject* o = sb_object("fold", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}},
                              {{0, 1, 2}, {0, 3, 1}, {0, 0, 1}});
    scn_compute_normals(o);
    // e1 = a - b, e2 = b - c: (0,0,0)-(1,0,0) x (1,0,0)-(0,1,0) = (0, 0, 1).
    EXPECT_FLOAT_EQ(1.0f, o->faces[0].normal.z);
    // By the same formula with corners 0, 3, 1: (0, 0, -1) x (-1, 0, 1) = (0, 1, 0). The order of
    // the corners decides the sign.
    EXPECT_FLOAT_EQ(1.0f, o->faces[1].normal.y);
    EXPECT_EQ(0.0f, o->faces[2].normal.x);  // degenerate: zero, not NaN
    EXPECT_EQ(0.0f, o->faces[2].normal.y);
    EXPECT_EQ(0.0f, o->faces[2].normal.z);
    const float h = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(0.0f, o->vertices[0].normal.x, 1e-6f);
    EXPECT_NEAR(h, o->vertices[0].normal.y, 1e-6f);
    EXPECT_NEAR(h, o->vertices[0].normal.z, 1e-6f);
    // Vertices 2 and 3 belong to one face each and so take that face's normal unchanged.
    EXPECT_FLOAT_EQ(1.0f, o->vertices[2].normal.z);
    EXPECT_FLOAT_EQ(1.0f, o->vertices[3].normal.y);
    // The sum is zero here, and it must stay zero instead of being divided by its own length.
    EXPECT_EQ(0.0f, o->vertices[4].normal.x);  // used by no face
    EXPECT_EQ(0.0f, o->vertices[4].normal.y);
    EXPECT_EQ(0.0f, o->vertices[4].normal.z);
}

}  // namespace
