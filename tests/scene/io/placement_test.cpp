// Where a mesh ends up: the mesh matrix leads from the local vertices the
// reader keeps back to the points the file holds, whatever the chunk order,
// and SCN_PLACE_STATIC puts the objects that nothing animates there, while
// animated objects, and every object without the flag, stay as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

using namespace fixture3ds;

namespace {

using Writer = std::function<void(ChunkBuilder&)>;

const std::vector<Point> kPoints = {{1, 2, 3}, {-4.5f, 0.3f, 7}, {0.1f, -0.2f, 1e-3f}, {9, -9, 2}};

struct Frame {
    Point rows[3];
    Point origin;
};
// Turned a quarter about the file's z, scaled by 2, away from the origin.
const Frame kTurned = {{{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}}, {5, -3, 1}};
// Axes that are not at right angles.
const Frame kSkewed = {{{0, 2, 0.5f}, {-1.5f, 0.25f, 0}, {0.125f, 0, 3}}, {1.25f, -2.5f, 0.75f}};
const Frame kIdentityAt = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}};
const Frame kZeroAxis = {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}};

void write_frame(ChunkBuilder& b, const Frame& f) {
    b.begin(0x4160);
    for (const Point& r : f.rows) b.vec3(r.x, r.y, r.z);
    b.vec3(f.origin.x, f.origin.y, f.origin.z).end();
}

void write_points(ChunkBuilder& b, const std::vector<Point>& ps) {
    b.begin(0x4110).u16(static_cast<uint16_t>(ps.size()));
    for (const Point& p : ps) b.vec3(p.x, p.y, p.z);
    b.end();
}

void write_faces(ChunkBuilder& b) {
    b.begin(0x4120).u16(2).u16(0).u16(1).u16(2).u16(0).u16(0).u16(2).u16(3).u16(0).end();
}

// A named mesh whose mesh chunk holds what `body` writes.
void named_mesh(ChunkBuilder& b, const std::string& name, const Writer& body) {
    b.begin(0x4000).str(name).begin(0x4100);
    body(b);
    b.end().end();
}


Vec3 engine_axes(const Point& p) { return Vec3{p.x, p.z, p.y}; }

void expect_near(const Vec3& got, const Vec3& want, const std::string& what) {
    auto close = [](float a, float b) { return std::fabs(a - b) <= 1e-4f * std::fmax(1.0f, std::fabs(b)); };
    EXPECT_TRUE(close(got.x, want.x) && close(got.y, want.y) && close(got.z, want.z))
        << what << ": (" << got.x << ", " << got.y << ", " << got.z << ") vs (" << want.x << ", "
        << want.y << ", " << want.z << ")";
}

// Every vertex of the object, through `m`, lands on the file's points.
void expect_file_points(const Matrix& m, const MeshObject* o, const std::string& what) {
    ASSERT_EQ(o->vertex_count, int32_t(kPoints.size())) << what;
    for (size_t i = 0; i < kPoints.size(); ++i) {
        Vec3 back;
        mat_transform_point(&m, &o->vertices[i].position, &back);
        expect_near(back, engine_axes(kPoints[i]), what + ", vertex " + std::to_string(i));
    }
}

bool is_identity(const Matrix& m) {
    Matrix id;
    mat_identity(&id);
    return std::memcmp(&m, &id, sizeof m) == 0;
}

TEST(Placement, MeshMatrixLeadsBackToTheFilePoints) {
    struct Case {
        const char* what;
        Writer body;
    } cases[] = {
        {"identity frame away from the origin", [](ChunkBuilder& b) { write_points(b, kPoints); write_frame(b, kIdentityAt); }},
        {"turned and scaled frame", [](ChunkBuilder& b) { write_points(b, kPoints); write_frame(b, kTurned); }},
        {"skewed frame", [](ChunkBuilder& b) { write_points(b, kPoints); write_frame(b, kSkewed); }},
        {"frame with a zero axis", [](ChunkBuilder& b) { write_points(b, kPoints); write_frame(b, kZeroAxis); }},
        {"frame before the points", [](ChunkBuilder& b) { write_frame(b, kTurned); write_points(b, kPoints); }},
        {"frame before and after", [](ChunkBuilder& b) {
             write_frame(b, kTurned);
             write_points(b, kPoints);
             write_frame(b, kSkewed);
         }},
        {"no frame", [](ChunkBuilder& b) { write_points(b, kPoints); }},
    };
    for (const Case& c : cases) {
        LoadedScene s(file_with([&](ChunkBuilder& b) { named_mesh(b, "M", c.body); }), "m.3ds", false);
        ASSERT_EQ(s.world, SCN_OK) << c.what;
        const MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "M");
        ASSERT_NE(m, nullptr);
        expect_file_points(m->mesh_matrix, m, c.what);
    }
    // The frame did move the points into local axes; without one nothing
    // moved and the way back is the identity.
    LoadedScene turned(file_with([](ChunkBuilder& b) {
                           named_mesh(b, "M", [](ChunkBuilder& m) { write_frame(m, kTurned); write_points(m, kPoints); });
                       }),
                       "m.3ds", false);
    EXPECT_NE(turned.named<MeshObject>(WORLD_OBJECT, "M")->vertices[0].position.x, 1.0f);
    LoadedScene plain(file_with([](ChunkBuilder& b) { named_mesh(b, "M", [](ChunkBuilder& m) { write_points(m, kPoints); }); }),
                      "m.3ds", false);
    EXPECT_TRUE(is_identity(plain.named<MeshObject>(WORLD_OBJECT, "M")->mesh_matrix));
}

// A frame in engine axes, as the reader turns the chunk's rows: y and z
// exchanged in every row, then rows 1 and 2 exchanged.
Matrix engine_frame(const Frame& f) {
    Matrix m;
    mat_identity(&m);
    const Point* rows[3] = {&f.rows[0], &f.rows[2], &f.rows[1]};
    for (int r = 0; r < 3; ++r) m.m[r][0] = rows[r]->x, m.m[r][1] = rows[r]->z, m.m[r][2] = rows[r]->y;
    return m;
}

// The vertices a mesh matrix leaves are the file points' coordinates along
// the frame's axes: origin + x * axis 0 + y * axis 1 + z * axis 2 gives the
// point back, whether the axes are at right angles or not. Axes at right
// angles (also within a float's rounding) are inverted by mat_inverse, bit
// for bit; a frame that flattens everything, like one with a zero axis,
// leaves the points at their offset from the origin.
TEST(Placement, LocalPointsAreCoordinatesAlongTheFrameAxes) {
    // A rotation by 30 degrees about the file's x as floats round it: its
    // axes are at right angles only within the rounding.
    const float c = static_cast<float>(std::cos(std::numbers::pi / 6)), s = static_cast<float>(std::sin(std::numbers::pi / 6));
    const Frame rounded = {{{1, 0, 0}, {0, c, s}, {0, -s, c}}, {2, 0, -1}};
    // Axes a little off a right angle (a cosine of 4.5e-4), and far off.
    const Frame slightly = {{{1, 0, 0}, {0.00045f, 1, 0}, {0, 0, 1}}, {0.5f, 0.5f, 0}};
    const Frame sheared = {{{1, 0, 0}, {0.25f, 1, 0}, {0, 0, 1}}, {-3, 1, 2}};
    const Frame flat = {{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}, {1, 2, 3}};
    struct Case {
        const char* what;
        const Frame* frame;
        bool right_angles;
        bool flattens;
    } cases[] = {
        {"turned and scaled", &kTurned, true, false},
        {"rotation as floats round it", &rounded, true, false},
        {"slightly sheared", &slightly, false, false},
        {"sheared", &sheared, false, false},
        {"skewed", &kSkewed, false, false},
        {"two parallel axes", &flat, false, true},
        {"a zero axis", &kZeroAxis, true, true},
    };
    for (const Case& k : cases) {
        const Frame& f = *k.frame;
        for (bool before : {false, true}) {
            const std::string what = std::string(k.what) + (before ? ", frame before the points" : "");
            LoadedScene scene(file_with([&](ChunkBuilder& b) {
                                  named_mesh(b, "M", [&](ChunkBuilder& m) {
                                      if (before) write_frame(m, f);
                                      write_points(m, kPoints);
                                      if (!before) write_frame(m, f);
                                  });
                              }),
                              "m.3ds", false);
            ASSERT_EQ(scene.world, SCN_OK) << what;
            const MeshObject* m = scene.named<MeshObject>(WORLD_OBJECT, "M");
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(m->vertex_count, int32_t(kPoints.size()));
            Matrix inverse = engine_frame(f);
            mat_inverse(&inverse, &inverse);
            const Vec3 origin = engine_axes(f.origin);
            for (size_t i = 0; i < kPoints.size(); ++i) {
                const std::string at = what + ", vertex " + std::to_string(i);
                const Vec3 file = engine_axes(kPoints[i]);
                const Vec3 local = m->vertices[i].position;
                const Vec3 offset{file.x - origin.x, file.y - origin.y, file.z - origin.z};
                if (k.flattens) {
                    expect_near(local, offset, at);
                    continue;
                }
                if (k.right_angles) {
                    Vec3 expected;
                    mat_transform_point(&inverse, &offset, &expected);
                    EXPECT_EQ(0, std::memcmp(&local, &expected, sizeof(Vec3))) << at;
                }
                // Back along the axes, in the file's axes: local (x, z, y).
                const Point l{local.x, local.z, local.y};
                const Point back{f.origin.x + l.x * f.rows[0].x + l.y * f.rows[1].x + l.z * f.rows[2].x,
                                 f.origin.y + l.x * f.rows[0].y + l.y * f.rows[1].y + l.z * f.rows[2].y,
                                 f.origin.z + l.x * f.rows[0].z + l.y * f.rows[1].z + l.z * f.rows[2].z};
                expect_near(engine_axes(back), file, at);
            }
        }
    }
}

// "Still": a turned frame written before its points, no motion node.
// "Keyless": a turned frame, a node whose tracks hold no keys, a pivot, and
// a moving parent. "Moving": a node with a position track. "Helper": a dummy
// with keyless tracks.
std::vector<uint8_t> placement_scene() {
    return file_with(
        [](ChunkBuilder& b) {
            named_mesh(b, "Still", [](ChunkBuilder& m) {
                write_frame(m, kTurned);
                write_points(m, kPoints);
                write_faces(m);
            });
            named_mesh(b, "Keyless", [](ChunkBuilder& m) {
                write_points(m, kPoints);
                write_frame(m, kSkewed);
                write_faces(m);
            });
            named_mesh(b, "Moving", [](ChunkBuilder& m) {
                write_points(m, kPoints);
                write_frame(m, kTurned);
                write_faces(m);
            });
        },
        [](ChunkBuilder& b) {
            begin_node(b, 0xB002, 0, "Moving", -1);
            position_track(b, {{0, {10, 0, 0}}, {50, {20, 0, 0}}});
            b.end();
            begin_node(b, 0xB002, 1, "Keyless", 0);
            b.begin(0xB013).vec3(1, 2, 3).end();
            position_track(b, {});
            b.begin(0xB021);
            track_header(b, 0, 0);
            b.end();
            b.begin(0xB022);
            track_header(b, 0, 0);
            b.end();
            b.end();
            begin_node(b, 0xB002, 2, "$$$DUMMY", -1);
            b.begin(0xB011).str("Helper").end();
            b.begin(0xB013).vec3(4, 5, 6).end();
            b.end();
        });
}

constexpr uint32_t kShow = SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM;

TEST(Placement, StaticObjectsArePlacedWhereTheFilePutsThem) {
    LoadedScene placed(placement_scene(), "p.3ds", true, kShow | SCN_PLACE_STATIC);
    ASSERT_EQ(placed.world, SCN_OK);
    ASSERT_EQ(placed.motion, SCN_OK);
    scn_set_scene(placed.scene);
    MeshObject* still = placed.named<MeshObject>(WORLD_OBJECT, "Still");
    MeshObject* keyless = placed.named<MeshObject>(WORLD_OBJECT, "Keyless");
    MeshObject* moving = placed.named<MeshObject>(WORLD_OBJECT, "Moving");
    MeshObject* helper = placed.named<MeshObject>(WORLD_OBJECT, "Helper");
    ASSERT_TRUE(still && keyless && moving && helper);
    EXPECT_TRUE(scn_object_is_static(still));
    EXPECT_TRUE(scn_object_is_static(keyless));
    EXPECT_TRUE(scn_object_is_static(helper));
    EXPECT_FALSE(scn_object_is_static(moving));

    // The motion load's update ran at frame 0 without a camera: world space.
    // The keyless child is not carried by its moving parent, and its pivot
    // is put back.
    for (MeshObject* o : {still, keyless}) {
        std::vector<Vertex> v(o->vertices, o->vertices + o->vertex_count);
        for (Vertex& x : v) x.position = x.transformed;
        MeshObject world = *o;
        world.vertices = v.data();
        Matrix id;
        mat_identity(&id);
        expect_file_points(id, &world, std::string(o->name) + " transformed");
    }
    // The same at a later frame, the parent having moved on.
    ASSERT_EQ(scn_set_frame(40), SCN_OK);
    ASSERT_EQ(scn_update(), SCN_OK);
    expect_file_points(keyless->matrix, keyless, "Keyless at frame 40");
    Matrix helper_place;
    mat_identity(&helper_place);
    helper_place.m[0][3] = 4, helper_place.m[1][3] = 6, helper_place.m[2][3] = 5;
    EXPECT_EQ(0, std::memcmp(&helper->matrix, &helper_place, sizeof(Matrix)));

    // Without the flag: the matrices the update has always given, bit for
    // bit for the animated object, all zero for the one without a node.
    LoadedScene plain(placement_scene(), "p.3ds", true, kShow);
    ASSERT_EQ(plain.motion, SCN_OK);
    scn_set_scene(plain.scene);
    ASSERT_EQ(scn_set_frame(40), SCN_OK);
    ASSERT_EQ(scn_update(), SCN_OK);
    const MeshObject* plain_still = plain.named<MeshObject>(WORLD_OBJECT, "Still");
    const MeshObject* plain_moving = plain.named<MeshObject>(WORLD_OBJECT, "Moving");
    const Matrix zero{};
    EXPECT_EQ(0, std::memcmp(&plain_still->matrix, &zero, sizeof(Matrix)));
    for (int i = 0; i < plain_still->vertex_count; ++i)
        EXPECT_EQ(0, std::memcmp(&plain_still->vertices[i].transformed, &plain_still->vertices[0].transformed, sizeof(Vec3)));
    EXPECT_EQ(0, std::memcmp(&plain_moving->matrix, &moving->matrix, sizeof(Matrix)));
    for (int i = 0; i < moving->vertex_count; ++i)
        EXPECT_EQ(0, std::memcmp(&plain_moving->vertices[i].transformed, &moving->vertices[i].transformed, sizeof(Vec3)));
    // The keyless child under the show's rules: its parent's matrix times
    // the matrix of its empty tracks, not its place in the file.
    const MeshObject* plain_keyless = plain.named<MeshObject>(WORLD_OBJECT, "Keyless");
    EXPECT_NE(0, std::memcmp(&plain_keyless->matrix, &keyless->matrix, sizeof(Matrix)));
}

// Whether anything animates an object is a mark on the object (OBJ_ANIMATED)
// that every update sets from the motion list: a world alone marks nothing,
// the motion load's update marks the object whose node has keys, a key
// given to another node counts from the next update on, and releasing the
// motion clears every mark. The same with and without SCN_PLACE_STATIC.
TEST(Placement, TheAnimatedMarkFollowsTheMotion) {
    for (uint32_t flags : {kShow, kShow | SCN_PLACE_STATIC}) {
        SCOPED_TRACE(flags);
        LoadedScene world(placement_scene(), "p.3ds", false, flags);
        ASSERT_EQ(world.world, SCN_OK);
        for (MeshObject* o : world.all<MeshObject>(WORLD_OBJECT)) {
            EXPECT_TRUE(scn_object_is_static(o)) << o->name;
            EXPECT_FALSE(o->flags & OBJ_ANIMATED) << o->name;
        }

        LoadedScene s(placement_scene(), "p.3ds", true, flags);
        ASSERT_EQ(s.motion, SCN_OK);
        scn_set_scene(s.scene);
        MeshObject* moving = s.named<MeshObject>(WORLD_OBJECT, "Moving");
        MeshObject* keyless = s.named<MeshObject>(WORLD_OBJECT, "Keyless");
        ASSERT_TRUE(moving && keyless);
        EXPECT_TRUE(moving->flags & OBJ_ANIMATED);
        EXPECT_FALSE(scn_object_is_static(moving));
        EXPECT_TRUE(scn_object_is_static(keyless));
        EXPECT_FALSE(scn_object_is_static(nullptr));

        // A key for the keyless node's scale track.
        MotionNode* node = nullptr;
        for (MotionNode* n = s.scene->motion_first; n; n = n->next)
            if (n->element == keyless) node = n;
        ASSERT_NE(node, nullptr);
        Track* scale = scn_track_new();
        TrackKey* key = static_cast<TrackKey*>(std::calloc(1, sizeof(TrackKey)));
        key->value.f[0] = key->value.f[1] = key->value.f[2] = 1;
        ASSERT_EQ(scn_track_append(scale, key, 0), SCN_OK);
        scn_track_free(node->tracks[1]);
        node->tracks[1] = scale;
        EXPECT_TRUE(scn_object_is_static(keyless)) << "as of the last update";
        ASSERT_EQ(scn_update(), SCN_OK);
        EXPECT_FALSE(scn_object_is_static(keyless));
        EXPECT_FALSE(scn_object_is_static(moving));

        ASSERT_EQ(scn_free_motion(s.scene), SCN_OK);
        for (MeshObject* o : s.all<MeshObject>(WORLD_OBJECT)) EXPECT_TRUE(scn_object_is_static(o)) << o->name;
    }
}

// A file without keyframer data: with the flag the update places its
// objects and builds its cameras; without it there is nothing to update.
TEST(Placement, AWorldWithoutKeyframerIsPlacedWithTheFlag) {
    auto bytes = file_with([](ChunkBuilder& b) {
        named_mesh(b, "Still", [](ChunkBuilder& m) {
            write_frame(m, kTurned);
            write_points(m, kPoints);
            write_faces(m);
        });
        camera(b, "Camera01", {0, -50, 0}, {0, 0, 0}, 0, 50);
    });
    LoadedScene placed(bytes, "w.3ds", true, kShow | SCN_PLACE_STATIC);
    ASSERT_EQ(placed.motion, SCN_OK);
    EXPECT_EQ(placed.scene->motion_first, nullptr);
    MeshObject* still = placed.named<MeshObject>(WORLD_OBJECT, "Still");
    ASSERT_NE(still, nullptr);
    expect_file_points(still->matrix, still, "after the motion load");
    scn_set_scene(placed.scene);
    Camera* camera = placed.named<Camera>(WORLD_CAMERA, "Camera01");
    camera->screen_width = 320, camera->screen_height = 200, camera->aspect = 0.75f;
    scn_set_camera(camera);
    ASSERT_EQ(scn_update(), SCN_OK);
    // The camera at file (0, -50, 0) looks along the file's y: the origin is
    // 50 in front of it.
    Vec3 origin{0, 0, 0}, seen;
    mat_transform_point(&camera->matrix, &origin, &seen);
    expect_near(seen, Vec3{0, 0, 50}, "origin in camera space");
    EXPECT_GT(camera->scale_x, 0.0f);

    LoadedScene plain(bytes, "w.3ds", true, kShow);
    ASSERT_EQ(plain.motion, SCN_OK);
    scn_set_scene(plain.scene);
    EXPECT_EQ(scn_update(), SCN_ERR_NO_SCENE);
    const Matrix zero{};
    EXPECT_EQ(0, std::memcmp(&plain.named<MeshObject>(WORLD_OBJECT, "Still")->matrix, &zero, sizeof(Matrix)));
}

}  // namespace
