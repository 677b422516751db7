// Face preparation and ordering: depth keys, the sort, painter's order,
// texel coordinates from vertices and from normals, hidden objects, the
// vertex-to-face normals and Escape in the middle of a frame.
//
// Scenes are built in code and given camera-space positions directly, so each
// case controls exactly what the renderer sees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/headless.h"
#include "render/clip.h"
#include "render/faces.h"
#include "render/render.h"
#include "scene/scene.h"
#include "show/ending.h"
#include "render/textures.h"
#include "tests/support/scene_builder.h"

namespace {

constexpr float SCALE = 160.0f;

// Camera-space point that projects to pixel (sx, sy) at depth z.
Vec3 at_pixel(float sx, float sy, float z) {
    return Vec3{(sx - 160.0f) * z / SCALE, (100.0f - sy) * z / SCALE, z};
}

class FaceOrdering : public ::testing::Test {
protected:
    // Also called by cases that run several scenes in turn: each starts afresh.
    void SetUp() override {
        TearDown();
        headless_reset();
        render_set_poll(nullptr);
        scene_ = sb_begin(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
        camera_ = sb_camera("Camera01", 90, {0, 0, 0}, {0, 0, 1}, 90);
        camera_->scale_x = SCALE;
        camera_->scale_y = SCALE;
        scn_set_camera(camera_);
        build_view_planes(SCALE, SCALE);
        std::memset(render_buffer, 0, sizeof render_buffer);
        for (int k = 0; k < 4; ++k) {
            std::memset(texture_slots[k].texels, 10 * (k + 1), TEXTURE_SIZE);
            texture_slots[k].env_mapped = 0;
        }
    }
    void TearDown() override {
        if (scene_ == nullptr) return;
        release_face_tables();
        scn_set_camera(nullptr);
        sb_end(scene_);
        scene_ = nullptr;
        headless_reset();
    }

    // A triangle object whose corners project to the given pixels at depth z,
    // counter-clockwise on the screen, so it is drawn.
    MeshObject* triangle(int32_t id, float z, Vec3 a = {100, 50, 0}, Vec3 b = {60, 150, 0},
                         Vec3 c = {250, 120, 0}) {
        MeshObject* o = sb_object("tri", id, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}});
        o->vertices[0].transformed = at_pixel(a.x, a.y, z);
        o->vertices[1].transformed = at_pixel(b.x, b.y, z);
        o->vertices[2].transformed = at_pixel(c.x, c.y, z);
        return o;
    }

    uint8_t pixel(int x, int y) const { return render_buffer[y * 320 + x]; }

    void draw() {
        prepare_face_tables(scene_);
        prepare_faces();
        draw_faces();
    }

    Scene* scene_ = nullptr;
    Camera* camera_ = nullptr;
};

TEST(FaceKey, SumOfTheThreeDepthsTruncatedTowardsZero) {
    struct Case {
        float z[3];
        int32_t key;
    };
    const Case cases[] = {
        {{10.0f, 10.0f, 9.9f}, 29},
        {{10.0f, 10.0f, 9.1f}, 29},
        {{-0.25f, -0.25f, 0.0f}, 0},
        {{-10.0f, -10.0f, -9.9f}, -29},
        {{1e30f, 1e30f, 1e30f}, INT32_MAX},
        {{std::nanf(""), 1.0f, 1.0f}, 0},
    };
    for (const Case& c : cases) {
        Vertex v[3] = {};
        for (int i = 0; i < 3; ++i) v[i].transformed.z = c.z[i];
        Face face = {};
        face.va = &v[0];
        face.vb = &v[1];
        face.vc = &v[2];
        EXPECT_EQ(face_key(face), c.key) << c.z[0] << " " << c.z[1] << " " << c.z[2];
    }
}

TEST(TexelCoordinate, TruncatedThenFoldedToItsLowEightBits) {
    struct Case {
        double value;
        float texel;
    };
    const Case cases[] = {
        // From normals: (0, 0, -1) gives 127 on both axes, x = 1 gives 255,
        // x = -1 gives -1 folded to 255.
        {0.0 * ENV_SCALE + ENV_OFFSET, 127},
        {1.0 * ENV_SCALE + ENV_OFFSET, 255},
        {-1.0 * ENV_SCALE + ENV_OFFSET, 255},
        // From vertex coordinates.
        {256.0, 0},
        {-1.5, 255},
        {-0.5, 0},
        {255.99, 255},
        {1000.0, 232},
        {-257.0, 255},
        {1e20, 0},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(texel_coordinate(c.value), c.texel) << c.value;
}

// The quicksort as the renderer is meant to run it, transcribed plainly:
// recursion on the left part, the loop on the right.
void reference_sort(std::vector<int32_t>& keys, std::vector<int32_t>& tags, int32_t lo, int32_t hi) {
    for (;;) {
        const int32_t pivot = keys[(lo + hi) >> 1];
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (keys[i] < pivot) ++i;
            while (pivot < keys[j]) --j;
            if (i <= j) {
                std::swap(keys[i], keys[j]);
                std::swap(tags[i], tags[j]);
                ++i;
                --j;
            }
        }
        if (lo < j) reference_sort(keys, tags, lo, j);
        if (i < hi) {
            lo = i;
        } else {
            return;
        }
    }
}

TEST(SortFaces, EqualKeysComeOutInTheOrderOfTheGivenQuicksort) {
    std::mt19937 random(1234);
    // Random keys, and runs of tied keys in rising and in falling order, as
    // objects gathered one after another give them.
    enum Pattern { RANDOM, RISING_RUNS, FALLING_RUNS };
    for (Pattern pattern : {RANDOM, RISING_RUNS, FALLING_RUNS})
    for (int n : {2, 3, 17, 1000, 5000}) {
        for (int spread : {1, 4, 50, 100000}) {
            std::vector<int32_t> keys(n), tags(n);
            for (int i = 0; i < n; ++i) {
                const int32_t run = static_cast<int32_t>(static_cast<int64_t>(i) * spread / n);
                keys[i] = pattern == RANDOM       ? static_cast<int32_t>(random() % spread) - spread / 2
                          : pattern == RISING_RUNS ? run
                                                   : -run;
                tags[i] = i;
            }
            face_state.face_keys = keys;
            face_state.face_list.resize(n);
            for (int i = 0; i < n; ++i) face_state.face_list[i] = FaceEntry{i, i, nullptr};
            sort_faces(0, n - 1);
            reference_sort(keys, tags, 0, n - 1);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(face_state.face_keys[i], keys[i]) << "n " << n << " spread " << spread << " pattern " << pattern;
                ASSERT_EQ(face_state.face_list[i].face, tags[i])
                    << "n " << n << " spread " << spread << " pattern " << pattern;
            }
        }
    }
    release_face_tables();
}

TEST_F(FaceOrdering, NearestFaceIsDrawnLastInEitherListOrder) {
    for (bool near_first : {true, false}) {
        SetUp();
        // Slot 0 fills with 10, slot 1 with 20; the two triangles overlap.
        MeshObject* far_object = nullptr;
        if (near_first) {
            triangle(1, 20.0f);
            far_object = triangle(0, 40.0f);
        } else {
            far_object = triangle(0, 40.0f);
            triangle(1, 20.0f);
        }
        draw();
        ASSERT_EQ(face_state.count, 2);
        EXPECT_EQ(face_state.face_list[0].object->id, 1);  // smallest key first in the list
        EXPECT_EQ(face_state.face_keys[0], 60);
        EXPECT_EQ(face_state.face_keys[1], 120);
        EXPECT_EQ(pixel(120, 110), 20) << (near_first ? "near first" : "far first");
        (void)far_object;
    }
}

TEST_F(FaceOrdering, HiddenObjectsAreDrawnAndIdsWithoutASlotAreNot) {
    MeshObject* hidden = triangle(2, 30.0f);
    hidden->flags = OBJ_HIDDEN | OBJ_DISPLAY_HIDDEN;
    triangle(100, 10.0f);  // nearer, but has no slot
    triangle(-3, 10.0f);
    draw();
    EXPECT_EQ(face_state.count, 3);
    EXPECT_EQ(pixel(120, 110), 30);
}

TEST_F(FaceOrdering, TexelCoordinatesComeFromTheVerticesOrFromTheNormals) {
    // Texel (u, v) holds u + 2v + 1 (mod 256, never 0 where it is read).
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u)
            texture_slots[0].texels[v * 256 + u] = static_cast<uint8_t>((u + 2 * v + 1) | 1);
    const uint8_t at_127_127 = static_cast<uint8_t>((127 + 254 + 1) | 1);
    const uint8_t at_255_127 = static_cast<uint8_t>((255 + 254 + 1) | 1);

    struct Case {
        const char* what;
        int32_t env_mapped;
        uint32_t flags;
        Vec3 stale_normal;  // left in the vertices before drawing
        float u, v;         // of every vertex
        uint8_t expected;
    };
    const Case cases[] = {
        {"vertex coordinates", 0, 0, {0, 0, 0}, 127.9f, 127.2f, at_127_127},
        {"vertex coordinates folded", 0, 0, {0, 0, 0}, 255.0f + 128.0f, -129.0f, at_127_127},
        // A flat face facing the camera has the normal (0, 0, -1) or
        // (0, 0, 1) at every corner: texel (127, 127) either way.
        {"normals recomputed", 1, 0, {1, 0, 0}, 0, 0, at_127_127},
        // A hidden object keeps the normals of an earlier frame.
        {"hidden keeps old normals", 1, OBJ_HIDDEN, {1, 0, 0}, 0, 0, at_255_127},
        {"hidden with no normals yet", 1, OBJ_DISPLAY_HIDDEN, {0, 0, 0}, 0, 0, at_127_127},
    };
    for (const Case& c : cases) {
        SetUp();
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u)
                texture_slots[0].texels[v * 256 + u] = static_cast<uint8_t>((u + 2 * v + 1) | 1);
        texture_slots[0].env_mapped = c.env_mapped;
        MeshObject* o = triangle(0, 30.0f);
        o->flags = c.flags;
        for (int i = 0; i < 3; ++i) {
            o->vertices[i].transformed_normal = c.stale_normal;
            o->vertices[i].u = c.u;
            o->vertices[i].v = c.v;
        }
        draw();
        EXPECT_EQ(pixel(120, 110), c.expected) << c.what;
        EXPECT_EQ(pixel(200, 115), c.expected) << c.what;
    }
}

TEST_F(FaceOrdering, VertexNormalsFromTheTableMatchAScanOfAllFaces) {
    // A bent strip with shared corners, a face naming a corner twice and a
    // corner no face uses.
    MeshObject* o = sb_object("strip", 0,
                              {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                              {{0, 1, 2}, {2, 1, 3}, {3, 4, 2}, {4, 4, 3}});
    const Vec3 corners[6] = {{0, 0, 10}, {1, 0, 10}, {0, 1, 11}, {1, 1, 13}, {2, 1, 9}, {5, 5, 5}};
    for (int i = 0; i < 6; ++i) o->vertices[i].transformed = corners[i];

    prepare_face_tables(scene_);
    compute_view_normals(o);
    std::vector<Vec3> with_table;
    for (int i = 0; i < 6; ++i) with_table.push_back(o->vertices[i].transformed_normal);
    for (int i = 0; i < 6; ++i) o->vertices[i].transformed_normal = {9, 9, 9};

    release_face_tables();  // no table: the normals are found by scanning
    compute_view_normals(o);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(o->vertices[i].transformed_normal.x, with_table[i].x) << "vertex " << i;
        EXPECT_EQ(o->vertices[i].transformed_normal.y, with_table[i].y) << "vertex " << i;
        EXPECT_EQ(o->vertices[i].transformed_normal.z, with_table[i].z) << "vertex " << i;
    }
    // The unused corner has no normal; corner 0 has only face 0's.
    EXPECT_EQ(with_table[5].x, 0.0f);
    EXPECT_EQ(with_table[5].y, 0.0f);
    EXPECT_EQ(with_table[5].z, 0.0f);
    EXPECT_EQ(with_table[0].x, o->faces[0].transformed_normal.x);
    EXPECT_EQ(with_table[0].z, o->faces[0].transformed_normal.z);
    const Vec3 n = with_table[2];
    EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-6);
}

TEST_F(FaceOrdering, ListIsSizedToTheSceneSoNoFaceIsDropped) {
    // 12000 small faces, more than the minimum list size.
    const int faces = 12000;
    MeshObject* o = sb_object("many", 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}});
    std::free(o->faces);
    o->faces = static_cast<Face*>(std::calloc(faces, sizeof(Face)));
    o->face_count = faces;
    for (int f = 0; f < faces; ++f) {
        o->faces[f] = Face{0, 1, 2, 0, 0, &o->vertices[0], &o->vertices[1], &o->vertices[2], nullptr, {}, {}};
    }
    prepare_face_tables(scene_);
    prepare_faces();
    EXPECT_EQ(face_state.count, faces);
}

// The renderer's own hook, without the show: called once after every face,
// drawn or not, and able to leave the frame by throwing.
struct PollStop {};
int poll_calls = 0;
int poll_stop_at = 0;
void counting_poll() {
    poll_calls += 1;
    if (poll_calls == poll_stop_at) throw PollStop{};
}

TEST_F(FaceOrdering, PollHookRunsAfterEveryFaceAndMayLeaveTheFrame) {
    triangle(0, 10.0f);
    triangle(100, 20.0f);  // no slot: not drawn, polled all the same
    triangle(2, 30.0f);
    prepare_face_tables(scene_);
    prepare_faces();
    render_set_poll(counting_poll);
    poll_calls = 0;
    poll_stop_at = 0;
    draw_faces();
    EXPECT_EQ(poll_calls, 3);
    EXPECT_EQ(pixel(120, 110), 10);

    // Thrown after the second face: the nearest is never drawn.
    std::memset(render_buffer, 0, sizeof render_buffer);
    poll_calls = 0;
    poll_stop_at = 2;
    EXPECT_THROW(draw_faces(), PollStop);
    EXPECT_EQ(pixel(120, 110), 30);

    render_set_poll(nullptr);
    draw_faces();
    EXPECT_EQ(pixel(120, 110), 10);
}

TEST_F(FaceOrdering, EscapeDuringAFrameEndsTheProgramBeforeTheNextFace) {
    // Three stacked faces; Escape is down from the start, so the program ends
    // right after the farthest one (slot 2, value 30) is drawn.
    triangle(0, 10.0f);
    triangle(1, 20.0f);
    triangle(2, 30.0f);
    headless_key_at_time(0, 1);
    render_set_poll(show_poll_escape);
    prepare_face_tables(scene_);
    prepare_faces();
    try {
        draw_faces();
        FAIL() << "Escape did not end the program";
    } catch (const ShowExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(pixel(120, 110), 30);
    EXPECT_EQ(headless_stats().text_mode_calls, 1);  // the ending steps ran
}

TEST_F(FaceOrdering, EscapeIsPolledAfterAFaceThatHasNoSlot) {
    // The farthest face belongs to an object without a texture slot; Escape
    // must still end the program before the nearer face is drawn.
    triangle(0, 10.0f);
    triangle(100, 30.0f);
    headless_key_at_time(0, 1);
    render_set_poll(show_poll_escape);
    prepare_face_tables(scene_);
    prepare_faces();
    try {
        draw_faces();
        FAIL() << "Escape did not end the program";
    } catch (const ShowExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_EQ(pixel(120, 110), 0);
}

}  // namespace
