// The engine's fast paths against the plain definitions: the transform of
// the points (four doubles at a time where the processor has AVX) gives the
// floats mat_transform_point gives for every input, and the large blocks
// kept from one load for the next serve scenes of any size one after another
// with nothing of the earlier scene showing (these tests also run under
// AddressSanitizer).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/scene/io/io_test_util.h"
#include "tests/scene/io/mesh_model.h"
#include "tests/support/chunk_builder.h"

using namespace mesh_model;

namespace {

float from_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Values whose products and sums take every special way: zeros of both
// signs, denormals, the largest floats, infinities, NaNs of both signs with
// and without a payload (one signalling).
const float kValues[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -1.0f,
                         -1.5f,
                         1e-20f,
                         1.0f / 3,
                         1e-40f,
                         -1.4e-45f,
                         FLT_MAX,
                         -FLT_MAX,
                         1e30f,
                         -1e30f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         from_bits(0xFFC00000u),
                         from_bits(0x7FC12345u),
                         from_bits(0x7F812345u)};
constexpr int kValueCount = sizeof kValues / sizeof kValues[0];

Matrix matrix_of(std::initializer_list<float> entries) {
    Matrix m{};
    int i = 0;
    for (float e : entries) {
        m.m[i / 4][i % 4] = e;
        ++i;
    }
    return m;
}

// Every triple of values as a point, through matrices of
// plain and special entries, with and without a camera: each transformed
// point is the float mat_transform_point gives it, -0, denormals,
// infinities and overflow included.
TEST(EnginePaths, TransformedPointsAreTheFloatsOfTheMatrix) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Matrix m;
    } matrices[] = {
        {"all +0, as for an object that nothing places", Matrix{}},
        {"identity", matrix_of({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})},
        {"turned, scaled, moved", matrix_of({0.36f, -1.6f, 0.48f, 10.5f, 0.96f, 1.2f, 1.28f, -3, -1.6f, 0, 1.2f, 0.1f})},
        {"zeros of both signs", matrix_of({-0.0f, 0, -0.0f, -0.0f, 0, -0.0f, 0, 0, 1, -0.0f, -1, -0.0f})},
        {"denormals and large", matrix_of({1e-40f, FLT_MAX, -1e-45f, 1e-38f, 3e38f, -2e-40f, 1e20f, -FLT_MAX, 1e-30f,
                                           1e30f, -1e-44f, 7})},
        {"an infinity and a NaN",
         matrix_of({inf, 1, 0, 0, 0, nan, 2, 0, 0.5f, 0.25f, -inf, from_bits(0xFFC54321u)})},
        // Sums that cancel: which terms meet first decides what is left.
        {"cancelling", matrix_of({1, 1, 1, 0, 1, 1, 0, -1, 1, 0, -1, 1})},
        {"all NaN", matrix_of({nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan})},
    };
    const int count = kValueCount * kValueCount * kValueCount;
    LoadedScene s(file_with([&](ChunkBuilder& b) {
                      write_mesh(b, "M", {points(std::vector<Point>(size_t(count), Point{0, 0, 0}))});
                      write_mesh(b, "One", {points({{1, 2, 3}})});
                      fixture3ds::camera(b, "Cam", {10, -50, 20}, {1, 2, 3}, 15, 35);
                  }),
                  "transform.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "M");
    MeshObject* one = s.named<MeshObject>(WORLD_OBJECT, "One");
    Camera* camera = s.named<Camera>(WORLD_CAMERA, "Cam");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(m->vertex_count, count);
    // Points that are not finite are written here: the mark that the
    // transformed points already hold what the zero matrix gives goes.
    m->transformed_is_zero = false;
    for (int i = 0; i < count; ++i)
        m->vertices[i].position =
            Vec3{kValues[i % kValueCount], kValues[i / kValueCount % kValueCount], kValues[i / kValueCount / kValueCount]};
    one->vertices[0].position = Vec3{from_bits(0x7FC00001u), -0.0f, 1e-41f};
    camera->screen_width = 320;
    camera->screen_height = 200;
    camera->aspect = 1;
    scn_build_camera(camera);
    scn_set_scene(s.scene);
    for (bool with_camera : {false, true}) {
        scn_set_camera(with_camera ? camera : nullptr);
        for (const auto& matrix : matrices) {
            SCOPED_TRACE(std::string(matrix.what) + (with_camera ? ", seen by the camera" : ""));
            m->matrix = matrix.m;
            one->matrix = matrices[1].m;
            scn_transform_objects();
            Matrix whole = matrix.m, whole_one = matrices[1].m;
            if (with_camera) {
                mat_multiply(&camera->matrix, &matrix.m, &whole);
                mat_multiply(&camera->matrix, &matrices[1].m, &whole_one);
            }
            int wrong = 0;
            for (int i = 0; i < count; ++i) {
                Vec3 want;
                mat_transform_point(&whole, &m->vertices[i].position, &want);
                if (!same_float(want, m->vertices[i].transformed) && ++wrong <= 4)
                    ADD_FAILURE() << "point " << text(m->vertices[i].position) << " went to "
                                  << text(m->vertices[i].transformed) << ", not " << text(want);
            }
            EXPECT_EQ(wrong, 0);
            Vec3 want;
            mat_transform_point(&whole_one, &one->vertices[0].position, &want);
            EXPECT_TRUE(same_float(want, one->vertices[0].transformed))
                << text(one->vertices[0].transformed) << ", not " << text(want);
        }
    }
    scn_set_camera(nullptr);
}

// A scene of meshes whose blocks are large enough to be kept after it is
// released, each mesh read a different way (mapping with the points or
// not, a shift, a turn, a matrix before the points, material groups).
struct SceneLayout {
    std::vector<std::vector<Part>> meshes;
};

SceneLayout scene_of(std::initializer_list<size_t> point_counts, uint32_t seed) {
    const Frame shift = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, -1.5f, 0.25f}};
    const Frame turn = {{0.72f, 0.96f, -1.6f}, {-0.4f, 0.3f, 0}, {1.44f, 1.92f, 1.8f}, {1.25f, -2.5f, 0.75f}};
    SceneLayout layout;
    int k = 0;
    for (size_t n : point_counts) {
        const std::vector<Point> ps = spread_points(n, seed + uint32_t(k));
        const std::vector<Tri> fs = chain_faces(n * 3 / 4, n);
        std::vector<uint16_t> all(fs.size()), some;
        for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
        for (size_t i = 0; i < all.size(); i += 5) some.push_back(uint16_t(i));
        switch ((k + seed) % 4) {
            case 0: layout.meshes.push_back({points(ps), mapping(spread_uv(n)), faces(fs, {{"Mat", all}})}); break;
            case 1: layout.meshes.push_back({points(ps), faces(fs), matrix(shift)}); break;
            case 2: layout.meshes.push_back({matrix(turn), points(ps), faces(fs, {{"Mat", some}})}); break;
            default: layout.meshes.push_back({mapping(spread_uv(n)), points(ps), faces(fs)}); break;
        }
        ++k;
    }
    return layout;
}

std::vector<uint8_t> file_of(const SceneLayout& layout) {
    return file_with([&](ChunkBuilder& b) {
        fixture3ds::material(b, "Mat");
        for (size_t i = 0; i < layout.meshes.size(); ++i) write_mesh(b, "M" + std::to_string(i), layout.meshes[i]);
    });
}

// Scenes of growing, then shrinking, then growing size loaded one after
// another in one process: each is what its file says, though its blocks
// are the earlier scenes' (filled with junk before they were given back),
// grown, or larger than it needs.
TEST(EnginePaths, ScenesLoadedOneAfterAnotherShowNothingOfTheEarlierOnes) {
    scn_free_kept();
    const SceneLayout large = scene_of({12000, 20001, 5000}, 1);
    const SceneLayout larger = scene_of({40000, 30001, 65535, 2000}, 2);
    const SceneLayout small = scene_of({4700, 100, 6}, 3);
    const SceneLayout* order[] = {&large, &larger, &small, &large, &larger, &small};
    int step = 0;
    for (const SceneLayout* layout : order) {
        SCOPED_TRACE("scene " + std::to_string(step++));
        LoadedScene s(file_of(*layout), "blocks.3ds", false);
        ASSERT_EQ(s.world, SCN_OK);
        for (size_t i = 0; i < layout->meshes.size(); ++i) {
            const std::string name = "M" + std::to_string(i);
            expect_mesh(s, name.c_str(), layout->meshes[i]);
            MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, name.c_str());
            ASSERT_NE(m, nullptr);
            // Junk where the next load may find it.
            std::memset(static_cast<void*>(m->vertices), 0xA5, sizeof(Vertex) * size_t(m->vertex_count));
            std::memset(static_cast<void*>(m->faces), 0x5A, sizeof(Face) * size_t(m->face_count));
        }
    }
    scn_free_kept();
}

// An object that nothing places keeps the all-zero matrix, and the frame-0
// update of a load leaves alone the transformed points the reader wrote as
// +0 when that is what the matrix gives them. Whatever made a point not
// finite (the file, a frame, the pivot the keyframer takes off) and however
// the list was read, each transformed point is what mat_transform_point
// gives; and after the load, the update writes every point again.
TEST(EnginePaths, PointsThatNothingPlacesAreTheFloatsOfTheZeroMatrix) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Frame shift = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-3e38f, 2, 0}};
    const Frame turn = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}};
    const std::vector<Point> plain = {{1, 2, 3}, {-0.0f, 0, -0.0f}, {1e-40f, -FLT_MAX, 5}};
    const std::vector<Point> special = {{1, 2, 3}, {inf, 0, 1}, {0, nan, -0.0f}, {4, 5, 6}};
    const std::vector<Point> huge = {{1, 2, 3}, {3e38f, 3e38f, 3e38f}, {0, 0, 0}};
    std::vector<Point> long_list = spread_points(20000, 7);  // past the streaming size
    long_list.back() = Point{nan, 1, 1};
    const Point no_pivot = {1, 1, 1};  // not written
    const Point far_pivot = {-3e38f, -3e38f, -3e38f}, zero_pivot = {0, 0, 0};
    const struct {
        const char* what;
        std::vector<Part> mesh;
        Point pivot;  // taken off the points by a node that places nothing
    } cases[] = {
        {"finite points, zeros of both signs", {points(plain)}, no_pivot},
        {"an infinity and a NaN in the file", {points(special)}, no_pivot},
        {"a shift that overflows", {points(huge), matrix(shift)}, no_pivot},
        {"a turn, with a NaN", {points(special), matrix(turn)}, no_pivot},
        {"a matrix the reader applies after the points", {points(huge), faces({{0, 1, 2, 0}}), other(), matrix(shift)},
         no_pivot},
        {"a pivot that overflows", {points(huge)}, far_pivot},
        {"a pivot, finite points", {points(plain)}, far_pivot},
        {"a pivot of +0, finite points", {points(plain)}, zero_pivot},
        {"a pivot of +0, an infinity and a NaN", {points(special)}, zero_pivot},
        {"a long list with a NaN at its end", {points(long_list)}, no_pivot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadedScene s(file_with([&](ChunkBuilder& b) {
                          write_mesh(b, "M", c.mesh);
                          write_mesh(b, "Placed", {points({{1, 1, 1}})});
                      },
                      [&](ChunkBuilder& b) {
                          fixture3ds::begin_node(b, 0xB002, 0, "Placed", -1);
                          fixture3ds::position_track(b, {{0, {1, 0, 0}}});
                          b.end();
                          if (c.pivot.x != no_pivot.x) {
                              fixture3ds::begin_node(b, 0xB002, 1, "M", -1);
                              b.begin(0xB013).vec3(c.pivot.x, c.pivot.y, c.pivot.z).end();
                              b.end();
                          }
                      }),
                      "unplaced.3ds", true, SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
        ASSERT_EQ(s.world, SCN_OK);
        ASSERT_EQ(s.motion, SCN_OK);
        MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "M");
        ASSERT_NE(m, nullptr);
        ASSERT_GT(m->vertex_count, 0);
        const Matrix zero{};
        ASSERT_EQ(std::memcmp(&m->matrix, &zero, sizeof zero), 0) << "the object is placed";
        auto expect_the_matrix = [&] {
            int wrong = 0;
            for (int i = 0; i < m->vertex_count; ++i) {
                Vec3 want;
                mat_transform_point(&m->matrix, &m->vertices[i].position, &want);
                if (!same_float(want, m->vertices[i].transformed) && ++wrong <= 4)
                    ADD_FAILURE() << "point " << i << " " << text(m->vertices[i].position) << " went to "
                                  << text(m->vertices[i].transformed) << ", not " << text(want);
            }
            EXPECT_EQ(wrong, 0);
        };
        expect_the_matrix();
        if (c.pivot.x == 0) {
            // A pivot of +0 leaves the points the file gives (no frame here).
            ASSERT_EQ(c.mesh.size(), 1u);
            for (int i = 0; i < m->vertex_count; ++i) {
                const Point& q = c.mesh[0].points[size_t(i)];
                EXPECT_TRUE(same_float(m->vertices[i].position, Vec3{q.x, q.z, q.y})) << "point " << i;
            }
        }
        // Later updates write every point, whatever the load left.
        m->vertices[0].position = Vec3{nan, inf, -inf};
        scn_set_scene(s.scene);
        scn_transform_objects();
        expect_the_matrix();
        EXPECT_TRUE(std::isnan(m->vertices[0].transformed.x));
    }
}

}  // namespace
