// The world update on small scenes made in code: object matrices, the
// hierarchy, cameras, lights under cameras, morphs, hide, normals and the
// transform into camera space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scene/scene.h"
#include "tests/support/scene_builder.h"

namespace {

constexpr float kHalfPi = 1.5707963267948966f;

// Holds the one scene a test works on. A test that builds scenes in a loop ends each one itself
// and sets scene_ to null, so that TearDown does not end it a second time.
class UpdateTest : public ::testing::Test {
protected:
    void TearDown() override {
        sb_end(scene_);
        // The library is set up again with no flags, so that the flags and scene of one test do
        // not reach the next.
        scn_init(0);
    }
    // Overwrites scene_ without ending the scene it held, so a second call within one test needs
    // sb_end first. The frame range up to 100 covers the frames set in these tests, which go no
    // higher than 57.
    Scene* begin(uint32_t flags) {
        scene_ = sb_begin(flags);
        scene_->frame_end = 100;
        return scene_;
    }
    Scene* scene_ = nullptr;
};

// The tolerance is absolute and applies to each component. Floats near 100 are about 7.6e-6 apart,
// so the default of 1e-5 leaves little more than one rounding step there; checks on points turned
// and moved by the rig's parent pass 1e-3.
void expect_vec(Vec3 e, Vec3 a, float tolerance = 1e-5f) {
    EXPECT_NEAR(e.x, a.x, tolerance);
    EXPECT_NEAR(e.y, a.y, tolerance);
    EXPECT_NEAR(e.z, a.z, tolerance);
}

// A still object node: constant position, scale 1 unless given, and a
// rotation by `angle` about `axis`.
void still(int32_t node, Vec3 position, float angle = 0, Vec3 axis = {0, 0, 1},
           Vec3 scale = {1, 1, 1}) {
    // The callers add the node with sb_node before they come here. A single key at frame 0 with
    // TRACK_ONCE holds its value at later frames too, which the morph tests at frame 5 rely on.
    sb_attach(TRACK_POSITION, node, sb_vec3_track(TRACK_ONCE, {{0, position}}));
    sb_attach(TRACK_SCALE, node, sb_vec3_track(TRACK_ONCE, {{0, scale}}));
    // The angle is in radians, unlike a camera's roll and field of view, which are in degrees.
    sb_attach(TRACK_ROTATION, node, sb_rotation_track(TRACK_ONCE, {{0, angle, axis}}));
}

TEST_F(UpdateTest, NeedsASceneWithBothLists) {
    // The first case has no scene at all; the next has a scene whose lists are both still empty.
    scn_init(SCN_TRANSFORM);
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_update());
    begin(SCN_TRANSFORM);
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_update());
    MeshObject* o = sb_object("o", 0, {{1, 2, 3}});
    // A marker value: an update that went ahead would overwrite it, because an object without a
    // motion node is transformed to the origin when no camera is set. Finding 7 afterwards shows
    // that the update returned before it touched a vertex.
    o->vertices[0].transformed = {7, 7, 7};
    EXPECT_EQ(SCN_ERR_NO_SCENE, scn_update());  // a world but no motion list
    EXPECT_EQ(7.0f, o->vertices[0].transformed.x);
}

TEST_F(UpdateTest, ObjectMatrixScalesThenRotatesThenMoves) {
    begin(SCN_TRANSFORM);
    MeshObject* o = sb_object("o", 0, {{1, 0, 0}});
    sb_node(KEY_OBJECT, 0, -1, o);
    still(0, {1, 2, 3}, 0, {0, 0, 1}, {2, 2, 2});
    ASSERT_EQ(SCN_OK, scn_update());
    // Three rows of four: the scale stands on the diagonal and the move in the last column. The
    // move is not scaled, so (1, 0, 0) becomes (2 + 1, 2, 3).
    const float expected[3][4] = {{2, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 2, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(expected[r][c], o->matrix.m[r][c]);
    expect_vec({3, 2, 3}, o->vertices[0].transformed);

    // A rotation still at (0, 0, 0, 0) gives the same rotation part.
    o->rotation = {0, 0, 0, 0};
    // Slot 2 holds the rotation track. The scene has a single node, so motion_first is the node of
    // this object. Both the object's value and the key are zeroed, so no earlier rotation is left
    // to fall back on.
    scn_engine.scene->motion_first->tracks[2]->first->rotation = {0, 0, 0, 0};
    ASSERT_EQ(SCN_OK, scn_update());
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(expected[r][c], o->matrix.m[r][c]);

    // Turned a quarter about z: (1, 0, 0) scaled to (2, 0, 0), turned to (0, 2, 0), moved.
    scn_engine.scene->motion_first->tracks[2]->first->rotation = {std::cos(kHalfPi / 2), 0, 0,
                                                                  std::sin(kHalfPi / 2)};
    // The key set above is a quaternion with its scalar part first. It holds half the angle, so a
    // quarter turn about z stores the cosine and sine of 45 degrees, both about 0.7071.
    ASSERT_EQ(SCN_OK, scn_update());
    expect_vec({1, 4, 3}, o->vertices[0].transformed);
}

TEST_F(UpdateTest, ChildrenTakeTheirParentsMatrixThroughAnyDepth) {
    // The same tree is built with and without the hierarchy flag, which shows that parent ids
    // count only when the flag is set.
    for (uint32_t flags : {SCN_HIERARCHY | SCN_TRANSFORM, SCN_TRANSFORM}) {
        SCOPED_TRACE(flags);
        begin(flags);
        MeshObject* parent = sb_object("parent", 0, {{0, 0, 0}});
        MeshObject* child = sb_object("child", 1, {{0, 0, 0}});
        MeshObject* grandchild = sb_object("grandchild", 2, {{0, 0, 0}});
        // Node ids start at 10 while object ids start at 0, so a parent link read as an object id
        // would find the wrong thing or nothing.
        sb_node(KEY_OBJECT, 10, -1, parent);
        sb_node(KEY_OBJECT, 11, 10, child);
        sb_node(KEY_OBJECT, 12, 11, grandchild);
        still(10, {10, 0, 0}, kHalfPi, {0, 0, 1});  // moved by 10 and turned a quarter
        still(11, {1, 0, 0});
        still(12, {0, 0, 5});
        ASSERT_EQ(SCN_OK, scn_update());
        if (flags & SCN_HIERARCHY) {
            // The child's own translation turned by the parent's rotation.
            expect_vec({10, 1, 0}, child->vertices[0].transformed);
            // The grandchild's (0, 0, 5) is (1, 0, 5) in the parent's space. The quarter turn
            // about z makes that (0, 1, 5), and the move by 10 gives (10, 1, 5).
            expect_vec({10, 1, 5}, grandchild->vertices[0].transformed);
        } else {
            // Without the flag each object keeps just its own translation, although the nodes
            // still name their parents.
            expect_vec({1, 0, 0}, child->vertices[0].transformed);
            expect_vec({0, 0, 5}, grandchild->vertices[0].transformed);
        }
        expect_vec({10, 0, 0}, parent->vertices[0].transformed);
        // A second update gives the same result: matrices are rebuilt each time.
        ASSERT_EQ(SCN_OK, scn_update());
        if (flags & SCN_HIERARCHY) expect_vec({10, 1, 5}, grandchild->vertices[0].transformed);
        // begin overwrites scene_ on the next pass, so the scene is ended here. The null
        // afterwards keeps TearDown from ending it again.
        sb_end(scene_);
        scene_ = nullptr;
    }
}

TEST_F(UpdateTest, CamerasLookAlongTheirTarget) {
    // The point is given in world space and camera_space is where the matrix must put it: z is the
    // depth along the view and x points to the right. Roll is in degrees.
    struct Case {
        const char* what;
        Vec3 position, target;
        float roll;
        Vec3 point, camera_space;
    } cases[] = {
        {"along +z", {0, 0, 0}, {0, 0, 10}, 0, {1, 2, 10}, {1, 2, 10}},
        {"along +x", {0, 0, 0}, {10, 0, 0}, 0, {10, 0, 0}, {0, 0, 10}},
        {"along +x, right hand side", {0, 0, 0}, {10, 0, 0}, 0, {10, 0, -3}, {3, 0, 10}},
        {"from elsewhere", {5, 5, 5}, {5, 5, -5}, 0, {5, 5, 0}, {0, 0, 5}},
        {"straight up", {0, 0, 0}, {0, 10, 0}, 0, {0, 7, 0}, {0, 0, 7}},
        {"rolled a quarter", {0, 0, 0}, {0, 0, 10}, 90, {1, 0, 10}, {0, 1, 10}},
        {"target on the eye: along +z", {1, 1, 1}, {1, 1, 1}, 0, {1, 1, 3}, {0, 0, 2}},
        // Zeros of either sign are zero: no half turn from atan2 of -0.0.
        {"target on the eye, negative zeros", {0, 0, 0}, {-0.0f, 0, -0.0f}, 0, {1, 2, 3}, {1, 2, 3}},
        {"straight down", {0, 0, 0}, {0, -10, 0}, 0, {1, -7, 2}, {1, 2, 7}},
        {"straight down, z of -0", {0, 0, 0}, {0, -10, -0.0f}, 0, {1, -7, 2}, {1, 2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam{};
        cam.position = c.position;
        cam.target = c.target;
        cam.roll = c.roll;
        cam.fov = 90;
        cam.screen_width = 320;
        cam.screen_height = 200;
        cam.aspect = 0.75f;
        // Called directly on a camera that belongs to no scene; the build needs only the fields
        // filled in above.
        scn_build_camera(&cam);
        Vec3 out;
        mat_transform_point(&cam.matrix, &c.point, &out);
        expect_vec(c.camera_space, out);
        // At 90 degrees the tangent of half the angle is 1, so scale_x is half the screen width,
        // 160. The expected scale_y equals half the height over the aspect, 100 / 0.75 = 133.33.
        EXPECT_NEAR(160.0f, cam.scale_x, 1e-3f);
        EXPECT_NEAR(133.3333f, cam.scale_y, 1e-3f);
    }
    Camera ident{};
    // Eye at the origin, looking along +z without roll: the matrix must be the identity. Screen
    // size and aspect stay 0 here, and the matrix must not depend on them.
    ident.target = {0, 0, 10};
    ident.fov = 90;
    scn_build_camera(&ident);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(r == c ? 1.0f : 0.0f, ident.matrix.m[r][c], 1e-7f);
}

TEST_F(UpdateTest, DegenerateCamerasStayFinite) {
    // A field of view of 0 or a zero aspect has no finite projection scale.
    for (float aspect : {0.75f, 0.0f}) {
        Camera cam{};
        cam.target = {0, 0, 1};
        // The tangent of half of 0 degrees is 0, and a plain division by it would give infinity.
        // Both scales must come out as exactly 0 instead.
        cam.fov = 0;
        cam.screen_width = 320;
        cam.screen_height = 200;
        cam.aspect = aspect;
        scn_build_camera(&cam);
        EXPECT_EQ(0.0f, cam.scale_x);
        EXPECT_EQ(0.0f, cam.scale_y);
        // With a usable angle the pass with aspect 0 still has a zero divisor for the vertical
        // scale. Only finiteness is asked for, not a particular value.
        cam.fov = 60;
        scn_build_camera(&cam);
        EXPECT_TRUE(std::isfinite(cam.scale_x));
        EXPECT_TRUE(std::isfinite(cam.scale_y));
    }
}

TEST_F(UpdateTest, CameraTracksAndTheCurrentCameraShapeTheTransform) {
    begin(SCN_HIERARCHY | SCN_TRANSFORM);
    MeshObject* o = sb_object("o", 0, {{0, 0, 0}, {1, 0, 0}});
    Camera* cam = sb_camera("Camera01", 1, {0, 0, 0}, {0, 0, 0}, 60);
    sb_node(KEY_OBJECT, 0, -1, o);
    still(0, {0, 0, 0});
    sb_node(KEY_CAMERA, 1, -1, cam);
    // A camera takes two nodes, one for the eye and one for the target, and both refer to the same
    // Camera.
    sb_node(KEY_CAMERA_TARGET, 2, -1, cam);
    // Frame 10, used below, falls exactly on the second key, so the expected eye of z = -20 does
    // not depend on how values between keys are found.
    sb_attach(TRACK_POSITION, 1, sb_vec3_track(TRACK_ONCE, {{0, {0, 0, -10}}, {10, {0, 0, -20}}}));
    sb_attach(TRACK_FOV, 1, sb_float_track(TRACK_ONCE, {{0, 90}}));
    sb_attach(TRACK_ROLL, 1, sb_float_track(TRACK_ONCE, {{0, 0}}));
    sb_attach(TRACK_POSITION, 2, sb_vec3_track(TRACK_ONCE, {{0, {0, 0, 0}}}));
    // No current camera: world space.
    ASSERT_EQ(SCN_OK, scn_update());
    // A camera node in the motion list is not enough to change the space of the vertices;
    // scn_set_camera has to choose the camera.
    expect_vec({1, 0, 0}, o->vertices[1].transformed);
    // 160 is what a screen 320 wide gives at 90 degrees, so the value comes from the FOV track and
    // not from the 60 given at creation.
    EXPECT_NEAR(160.0f, cam->scale_x, 1e-3f);  // every camera is built
    scn_set_camera(cam);
    ASSERT_EQ(SCN_OK, scn_set_frame(10));
    ASSERT_EQ(SCN_OK, scn_update());
    expect_vec({0, 0, -20}, cam->position);
    // The eye at z = -20 looks along +z at the origin, so nothing is turned and depth is world z
    // plus 20.
    expect_vec({0, 0, 20}, o->vertices[0].transformed);
    expect_vec({1, 0, 20}, o->vertices[1].transformed);
    // The box stays in world space.
    expect_vec({0, 0, 0}, o->world_box_min);
    expect_vec({1, 0, 0}, o->world_box_max);
}

TEST_F(UpdateTest, LightsUnderACameraFollowItsPositionOnly) {
    // No SCN_TRANSFORM here: the positions of cameras and lights are worked out without the vertex
    // transform.
    begin(SCN_HIERARCHY);
    Camera* cam = sb_camera("c", 0, {0, 0, 0}, {0, 0, 0}, 60);
    Light* omni = sb_light("omni", 1, LIGHT_OMNI, {0, 0, 0});
    Light* spot = sb_light("spot", 2, LIGHT_SPOT, {0, 0, 0});
    sb_node(KEY_CAMERA, 0, -1, cam);
    sb_node(KEY_CAMERA_TARGET, 1, -1, cam);
    sb_node(KEY_OMNI, 2, 0, omni);
    sb_node(KEY_SPOT, 3, 0, spot);
    sb_attach(TRACK_POSITION, 0, sb_vec3_track(TRACK_ONCE, {{0, {5, 6, 7}}}));
    // The target turns the camera away from +z. If the lights took over its rotation, their
    // offsets would be turned and the plain sums below would not hold.
    sb_attach(TRACK_POSITION, 1, sb_vec3_track(TRACK_ONCE, {{0, {-20, 3, 1}}}));  // any way
    sb_attach(TRACK_POSITION, 2, sb_vec3_track(TRACK_ONCE, {{0, {1, 2, 3}}}));
    sb_attach(TRACK_POSITION, 3, sb_vec3_track(TRACK_ONCE, {{0, {0, 0, 1}}}));
    sb_attach(TRACK_ROLL, 3, sb_float_track(TRACK_ONCE, {{0, 30}}));
    ASSERT_EQ(SCN_OK, scn_update());
    // Camera position plus the light's own point: (5 + 1, 6 + 2, 7 + 3).
    expect_vec({6, 8, 10}, omni->position);
    expect_vec({5, 6, 8}, spot->position);
    EXPECT_EQ(30.0f, spot->roll);
}

TEST_F(UpdateTest, ObjectsCarryTheirChildCamerasAndLights) {
    begin(SCN_HIERARCHY);
    MeshObject* base = sb_dummy("base", 0);
    Camera* cam = sb_camera("c", 1, {0, 0, 0}, {0, 0, 0}, 60);
    Light* light = sb_light("l", 2, LIGHT_SPOT, {0, 0, 0});
    sb_node(KEY_OBJECT, 0, -1, base);
    still(0, {100, 0, 0});
    sb_node(KEY_CAMERA, 1, 0, cam);
    // The target node names the parent for itself. In this test the eye and the target each get
    // their own link to the object.
    sb_node(KEY_CAMERA_TARGET, 2, 0, cam);
    sb_node(KEY_SPOT, 3, 0, light);
    sb_node(KEY_LIGHT_TARGET, 4, 0, light);
    // The z of each point is its node id, so the four results show which node fed which field. The
    // parent has no rotation and adds just 100 in x.
    for (int32_t node = 1; node <= 4; ++node)
        sb_attach(TRACK_POSITION, node, sb_vec3_track(TRACK_ONCE, {{0, {0, 0, float(node)}}}));
    ASSERT_EQ(SCN_OK, scn_update());
    expect_vec({100, 0, 1}, cam->position);
    expect_vec({100, 0, 2}, cam->target);
    expect_vec({100, 0, 3}, light->position);
    expect_vec({100, 0, 4}, light->target);
}

// Cameras and lights without position tracks of their own under a moving
// parent object, and a light under a camera without one.
struct Rig {
    // Plain pointers into the scene that build_rig opened. The points have to be copied out before
    // that scene is ended.
    Camera* cam;
    Light* omni;
    Light* spot;
    Light* rider;  // under the camera
};
// Opens the scene with sb_begin and not through the fixture, so scene_ is not set. The caller must
// end the scene itself or store it in scene_ for TearDown.
Rig build_rig(uint32_t flags) {
    Scene* scene = sb_begin(flags);
    scene->frame_end = 100;
    MeshObject* base = sb_dummy("base", 0);
    Rig rig{sb_camera("c", 1, {1, 2, 3}, {1, 2, 13}, 60), sb_light("o", 2, LIGHT_OMNI, {0, 5, 0}),
            sb_light("s", 3, LIGHT_SPOT, {0, 0, 7}), sb_light("r", 4, LIGHT_OMNI, {0, 1, 0})};
    // sb_light takes only a position, so the target is set by hand.
    rig.spot->target = {3, 0, 0};
    sb_node(KEY_OBJECT, 0, -1, base);
    // The parent moves and turns between frames 0 and 50. Nodes 1 to 6 get no tracks, so their
    // points come from the elements themselves.
    sb_attach(TRACK_POSITION, 0, sb_vec3_track(TRACK_ONCE, {{0, {0, 0, 0}}, {50, {100, 0, 50}}}));
    sb_attach(TRACK_SCALE, 0, sb_vec3_track(TRACK_ONCE, {{0, {1, 1, 1}}}));
    sb_attach(TRACK_ROTATION, 0,
              sb_rotation_track(TRACK_ONCE, {{0, 0, {0, 1, 0}}, {50, 1.0f, {0, 1, 0}}}));
    sb_node(KEY_CAMERA, 1, 0, rig.cam);
    sb_node(KEY_CAMERA_TARGET, 2, 0, rig.cam);
    sb_node(KEY_OMNI, 3, 0, rig.omni);
    sb_node(KEY_SPOT, 4, 0, rig.spot);
    sb_node(KEY_LIGHT_TARGET, 5, 0, rig.spot);
    // The parent id 1 is the camera's eye node, which makes this light ride on the camera while
    // the camera rides on the object.
    sb_node(KEY_OMNI, 6, 1, rig.rider);
    return rig;
}

// Copies the points, so the result outlives the scene. The order is fixed, as the index appears in
// the failure message: 0 is the camera position and 5 the rider.
std::vector<Vec3> points_of(const Rig& r) {
    return {r.cam->position, r.cam->target, r.omni->position, r.spot->position, r.spot->target,
            r.rider->position};
}

// Compares bit by bit, without tolerance, so even 0.0 against -0.0 counts as a difference. An
// update repeated in a used scene must end in exactly the same floats as one in a new scene.
void expect_same_points(const std::vector<Vec3>& a, const std::vector<Vec3>& b, int frame) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&a[i], &b[i], sizeof(Vec3))) << "point " << i << " at frame " << frame;
}

// Every update starts from each element's own point: the result depends on
// the frame alone, not on how many updates came before.
TEST_F(UpdateTest, CamerasAndLightsUnderAMovingParentDoNotDrift) {
    constexpr uint32_t kFlags = SCN_HIERARCHY | SCN_TRANSFORM;
    std::vector<std::vector<Vec3>> fresh;
    // Builds a new scene for each of 20 frames, 0 to 57, and updates it once, which gives
    // reference points without any earlier update. The last three frames lie beyond the final key
    // at 50.
    for (int f = 0; f < 60; f += 3) {
        Rig rig = build_rig(kFlags);
        ASSERT_EQ(SCN_OK, scn_set_frame(float(f)));
        ASSERT_EQ(SCN_OK, scn_update());
        fresh.push_back(points_of(rig));
        // build_rig left scene_ alone, so the scene is reached through the engine.
        sb_end(scn_engine.scene);
    }
    Rig rig = build_rig(kFlags);
    // From here on the fixture owns the long-lived scene, and TearDown ends it even if an ASSERT
    // leaves the test early.
    scene_ = scn_engine.scene;
    for (int f = 0, i = 0; f < 60; f += 3, ++i) {
        ASSERT_EQ(SCN_OK, scn_set_frame(float(f)));
        ASSERT_EQ(SCN_OK, scn_update());
        expect_same_points(points_of(rig), fresh[size_t(i)], f);
        ASSERT_EQ(SCN_OK, scn_update());  // the same frame once more
        expect_same_points(points_of(rig), fresh[size_t(i)], f);
    }
    // At frame 50 the parent stands at (100, 0, 50) turned by 1 radian
    // about y; the camera's own point (1, 2, 3) goes with it.
    ASSERT_EQ(SCN_OK, scn_set_frame(50));
    ASSERT_EQ(SCN_OK, scn_update());
    const float c = std::cos(1.0f), s = std::sin(1.0f);
    // With cosine 0.5403 and sine 0.8415, x is 100 + 0.5403 + 2.5244 = 103.065 and z is 50 -
    // 0.8415 + 1.6209 = 50.779. The turn about y leaves y at 2.
    expect_vec({100 + c * 1 + s * 3, 2, 50 - s * 1 + c * 3}, rig.cam->position, 1e-3f);
    // The light under the camera: the camera's position plus its own point.
    expect_vec({rig.cam->position.x, rig.cam->position.y + 1, rig.cam->position.z}, rig.rider->position);
    // A second node of the same light without a track of its own leaves the
    // first node's track in charge, as before.
    Light* shared = sb_light("shared", 7, LIGHT_OMNI, {0, 0, 0});
    sb_node(KEY_OMNI, 7, -1, shared);
    sb_attach(TRACK_POSITION, 7, sb_vec3_track(TRACK_ONCE, {{0, {0, 0, 0}}, {50, {5, 0, 0}}}));
    sb_node(KEY_OMNI, 8, -1, shared);
    // Frame 20 comes twice, so the node without a track also meets an update in which the frame
    // has not changed.
    for (int f : {10, 20, 20, 30}) {
        ASSERT_EQ(SCN_OK, scn_set_frame(float(f)));
        ASSERT_EQ(SCN_OK, scn_update());
        // The expected value is the straight line between the keys, 1.0 at frame 10. The tolerance
        // of 0.2 leaves room for an interpolation that is not exactly linear.
        EXPECT_NEAR(shared->position.x, 5.0f * f / 50, 0.2f) << f;
    }
    ASSERT_EQ(SCN_OK, scn_set_frame(50));
    ASSERT_EQ(SCN_OK, scn_update());
    // A point set from outside between updates becomes the element's own.
    rig.omni->position = {0, 0, 0};
    ASSERT_EQ(SCN_OK, scn_update());
    // The own point is now the origin, which the parent's turn leaves in place, so the light lands
    // on the parent's position.
    expect_vec({100, 0, 50}, rig.omni->position, 1e-3f);
    // The update has itself written (100, 0, 50) into the light. Were that taken for a new own
    // point, the parent would be applied again and x would become about 196.1.
    ASSERT_EQ(SCN_OK, scn_update());
    expect_vec({100, 0, 50}, rig.omni->position, 1e-3f);
}

TEST_F(UpdateTest, HideAndMorphTracksSetTheObjectFlags) {
    begin(0);
    MeshObject* o = sb_object("o", 0, {{0, 0, 0}});
    sb_node(KEY_OBJECT, 0, -1, o);
    // The value holds from one key to the next: hidden from frame 10, still hidden at 15, visible
    // after 20. Before the first key the object is visible.
    sb_attach(TRACK_HIDE, 0, sb_int_track(TRACK_ONCE, {{10, 1}, {20, 0}}));
    sb_attach(TRACK_MORPH, 0, sb_int_track(TRACK_ONCE, {{5, 0}}));
    struct Case {
        float frame;
        bool hidden;
    } cases[] = {{0, false}, {10, true}, {15, true}, {21, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(SCN_OK, scn_set_frame(c.frame));
        ASSERT_EQ(SCN_OK, scn_update());
        EXPECT_EQ(c.hidden, (o->flags & OBJ_HIDDEN) != 0) << c.frame;
        // The flag is set even at frame 0, before the track's only key at 5, and although
        // SCN_MORPH is off. It tells that a morph track exists, not that a blend takes place.
        EXPECT_NE(0u, o->flags & OBJ_MORPH);
    }
    // Without a morph track the flag is cleared again.
    scn_track_free(scene_->motion_first->tracks[3]);
    // Slot 3 is the morph track. The slot must be emptied after the free, or the next update would
    // read freed memory.
    scene_->motion_first->tracks[3] = nullptr;
    ASSERT_EQ(SCN_OK, scn_update());
    EXPECT_EQ(0u, o->flags & OBJ_MORPH);
    EXPECT_EQ(0u, o->flags & OBJ_HIDDEN);
}

// An object "m" (id 0) that morphs between "s" (id 1) and "t" (id 2).
struct MorphScene {
    MeshObject *m, *s, *t;
};

// to_id is the object id named by the second key. Callers can pass an id that has no object, or
// one whose shape does not fit.
MorphScene morph_scene(int32_t to_id = 2) {
    MorphScene ms;
    // The object's own vertices are all (9, 9, 9), a point that neither shape has, so an unmorphed
    // result is easy to tell from a blended one.
    ms.m = sb_object("m", 0, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}, {{0, 1, 2}});
    ms.s = sb_object("s", 1, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
    ms.t = sb_object("t", 2, {{0, 0, 4}, {4, 0, 0}, {0, 0, 0}}, {{0, 1, 2}});
    sb_node(KEY_OBJECT, 0, -1, ms.m);
    still(0, {100, 0, 0});
    // The keys hold object ids, from shape 1 at frame 0 to to_id at frame 10. Frame 5 is therefore
    // a blend of one half.
    sb_attach(TRACK_MORPH, 0, sb_int_track(TRACK_ONCE, {{0, 1}, {10, to_id}}));
    return ms;
}

TEST_F(UpdateTest, MorphBlendsTheShapesThroughTheObjectMatrixAndCamera) {
    begin(SCN_MORPH | SCN_TRANSFORM);
    MorphScene ms = morph_scene();
    // The eye at z = -10 looks along +z, so the camera only adds 10 to the depth.
    Camera* cam = sb_camera("c", 5, {0, 0, -10}, {0, 0, 0}, 90);
    sb_node(KEY_CAMERA, 5, -1, cam);
    scn_set_camera(cam);
    ASSERT_EQ(SCN_OK, scn_set_frame(5));
    ASSERT_EQ(SCN_OK, scn_update());
    EXPECT_FLOAT_EQ(0.5f, ms.m->morph.alpha);
    for (int i = 0; i < 3; ++i) {
        const Vec3& a = ms.s->vertices[i].position;
        const Vec3& b = ms.t->vertices[i].position;
        // For vertex 0, (0, 0, 0) and (0, 0, 4) blend to (0, 0, 2); the object's move and the
        // camera then make it (100, 0, 12).
        Vec3 half = {(a.x + b.x) / 2 + 100, (a.y + b.y) / 2, (a.z + b.z) / 2 + 10};
        expect_vec(half, ms.m->vertices[i].transformed);
    }
    // The world box blends the shapes' boxes.
    expect_vec({100, 0, 0}, ms.m->world_box_min);
    // The upper corners (2, 2, 0) and (4, 0, 4) blend to (3, 1, 2), and the object's move adds 100
    // to x. The camera's 10 is absent, because the box is in world space.
    expect_vec({103, 1, 2}, ms.m->world_box_max);
}

TEST_F(UpdateTest, MorphIsNotAppliedWithoutTheFlagOrWithAMissingOrSmallerShape) {
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t to_id;
    } cases[] = {
        {"no morph flag", SCN_TRANSFORM, 2},
        {"no such target", SCN_MORPH | SCN_TRANSFORM, 77},
        {"target with fewer vertices", SCN_MORPH | SCN_TRANSFORM, 3},
        {"target is a dummy", SCN_MORPH | SCN_TRANSFORM, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin(c.flags);
        MorphScene ms = morph_scene(c.to_id);
        // The morph key names these objects by id, so they can be added after the track.
        sb_object("small", 3, {{1, 1, 1}});
        sb_dummy("dummy", 4);
        ASSERT_EQ(SCN_OK, scn_set_frame(5));
        ASSERT_EQ(SCN_OK, scn_update());
        EXPECT_NE(0u, ms.m->flags & OBJ_MORPH);
        // The object falls back to its own vertices, 9 + 100 in x, still moved by its matrix.
        for (int i = 0; i < 3; ++i) expect_vec({109, 9, 9}, ms.m->vertices[i].transformed);
        sb_end(scene_);
        scene_ = nullptr;
    }
}

TEST_F(UpdateTest, MorphNormalsAreBlendedOrRecomputed) {
    for (uint32_t extra : {SCN_MORPH_NORMALS, SCN_MORPH_RENORMAL, 0u}) {
        SCOPED_TRACE(extra);
        begin(SCN_MORPH | SCN_NORMALS | SCN_TRANSFORM | extra);
        MorphScene ms = morph_scene();
        // The blend reads the normals of both shapes and the fallback reads the object's own, so
        // they are computed for all three before the update.
        for (MeshObject* o : {ms.m, ms.s, ms.t}) scn_compute_normals(o);
        ASSERT_EQ(SCN_OK, scn_set_frame(5));
        ASSERT_EQ(SCN_OK, scn_update());
        const Vec3 face = ms.m->faces[0].transformed_normal;
        if (extra == SCN_MORPH_NORMALS) {
            // Half of (0, 0, 1) and (0, 1, 0), not normalised again.
            expect_vec({0, 0.5f, 0.5f}, face);
        } else if (extra == SCN_MORPH_RENORMAL) {
            // From the blended triangle (0,0,2), (3,0,0), (0,1,0).
            Vec3 e1 = {-3, 0, 2}, e2 = {3, -1, 0}, n;
            // The edges are first minus second and second minus third corner. Their cross product
            // is (2, 6, 3) with length 7, so the expected normal is (2/7, 6/7, 3/7).
            vec3_cross(&e1, &e2, &n);
            vec3_normalize(&n, &n);
            expect_vec(n, face);
            // The vertex belongs to a single face, so its normal equals that of the face.
            expect_vec(n, ms.m->vertices[1].transformed_normal);
        } else {
            // The object's own normal, turned by its matrix.
            expect_vec(ms.m->faces[0].normal, face);
        }
        sb_end(scene_);
        scene_ = nullptr;
    }
}

TEST_F(UpdateTest, NormalsTurnWithTheObjectButIgnoreItsScaleAndMove) {
    begin(SCN_NORMALS | SCN_TRANSFORM);
    MeshObject* o = sb_object("o", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    scn_compute_normals(o);
    sb_node(KEY_OBJECT, 0, -1, o);
    still(0, {5, 5, 5}, kHalfPi, {1, 0, 0}, {3, 3, 3});  // (0, 0, 1) turns to (0, -1, 0)
    ASSERT_EQ(SCN_OK, scn_update());
    // The length stays 1 under a scale of 3, and the move by 5 is not added.
    expect_vec({0, -1, 0}, o->faces[0].transformed_normal);
    expect_vec({0, -1, 0}, o->vertices[2].transformed_normal);
}

TEST_F(UpdateTest, AnObjectWithoutAMotionNodeCollapsesToTheImageOfTheOrigin) {
    begin(SCN_TRANSFORM);
    MeshObject* still_object = sb_object("s", 0, {{1, 2, 3}, {-4, 5, 6}, {7, 8, -9}});
    MeshObject* other = sb_dummy("d", 1);
    Camera* cam = sb_camera("c", 2, {3, 4, 5}, {3, 4, 15}, 60);
    // The object "s" gets no node. Other nodes keep the motion list filled; with an empty list the
    // update would return SCN_ERR_NO_SCENE.
    sb_node(KEY_OBJECT, 1, -1, other);
    sb_node(KEY_CAMERA, 2, -1, cam);
    scn_set_camera(cam);
    ASSERT_EQ(SCN_OK, scn_update());
    // The three different vertices end at one point: the world origin seen from an eye at (3, 4,
    // 5) that looks along +z.
    for (int i = 0; i < 3; ++i) expect_vec({-3, -4, -5}, still_object->vertices[i].transformed);
}

TEST_F(UpdateTest, ColourTracksAreNotLoopedAndTheAmbientFollowsItsTrack) {
    begin(0);
    Light* omni = sb_light("o", 0, LIGHT_OMNI, {0, 0, 0});
    Ambient* amb = sb_ambient(1, {0, 0, 0});
    sb_node(KEY_OMNI, 0, -1, omni);
    sb_node(KEY_AMBIENT, 1, -1, amb);
    sb_attach(TRACK_COLOR, 0, sb_vec3_track(TRACK_LOOP, {{0, {0, 0, 0}}, {10, {1, 0.5f, 0}}}));
    sb_attach(TRACK_COLOR, 1, sb_vec3_track(TRACK_REPEAT, {{0, {0, 0, 0}}, {10, {0, 0, 1}}}));
    // Frame 25 wrapped into the 10 frames of the keys would be frame 5, halfway between the
    // colours. The expected values are those of the last key, for TRACK_LOOP and TRACK_REPEAT
    // alike.
    ASSERT_EQ(SCN_OK, scn_set_frame(25));
    ASSERT_EQ(SCN_OK, scn_update());
    expect_vec({1, 0.5f, 0}, omni->color);
    expect_vec({0, 0, 1}, amb->color);
}

TEST_F(UpdateTest, NodesWithoutTracksKeepTheirValues) {
    begin(SCN_HIERARCHY | SCN_TRANSFORM);
    Camera* cam = sb_camera("c", 0, {1, 2, 3}, {1, 2, 13}, 45);
    MeshObject* o = sb_object("o", 1, {{0, 0, 0}});
    sb_node(KEY_CAMERA, 0, -1, cam);
    sb_node(KEY_OBJECT, 1, -1, o);
    // A second node for the same object, this time with a null slot block. The update has to check
    // the block before it looks for tracks in it.
    scn_add_motion(KEY_OBJECT, 2, -1, nullptr, o);  // no slot block at all
    ASSERT_EQ(SCN_OK, scn_update());
    expect_vec({1, 2, 3}, cam->position);
    EXPECT_EQ(45.0f, cam->fov);
    EXPECT_EQ(0u, o->flags & (OBJ_HIDDEN | OBJ_MORPH));
}

}  // namespace
