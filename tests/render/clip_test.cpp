// View clipping and projection: the five planes, one pass of the clipper,
// and whole faces clipped, projected and filled.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/picture_types.h"
#include "render/clip.h"
#include "render/fill.h"

namespace {

ClipVertex cv(float x, float y, float z, float u = 0, float v = 0) { return ClipVertex{x, y, z, u, v, 0}; }

// A camera-space point that projects to screen pixel (sx, sy) at depth z with
// the given scales.
ClipVertex at_pixel(float sx, float sy, float z, float scale) {
    return cv((sx - 160.0f) * z / scale, (100.0f - sy) * z / scale, z);
}

// The five passes of draw_clipped_face, keeping the result.
std::vector<ClipVertex> clip_face(ClipVertex a, ClipVertex b, ClipVertex c) {
    ClipVertex buffers[2][MAX_CLIP_VERTICES] = {{a, b, c}};
    int n = 3;
    int from = 0;
    for (const ViewPlane& plane : clip_state.planes) {
        n = clip_polygon(plane, buffers[from], n, buffers[1 - from]);
        from = 1 - from;
        if (n == 0) break;
    }
    return std::vector<ClipVertex>(buffers[from], buffers[from] + n);
}

std::pair<float, float> project(const ClipVertex& p, float scale_x, float scale_y) {
    return {scale_x * p.x / p.z + 160.0f, 100.0f - scale_y * p.y / p.z};
}

int written(const std::vector<uint8_t>& frame) {
    int n = 0;
    for (int i = 0; i < FRAME_SIZE; ++i) n += frame[i] != 0;
    return n;
}

TEST(ViewPlanes, NinetyDegreeViewGivesFortyFiveDegreesLessTheMargin) {
    build_view_planes(160.0f, 100.0f);
    const double alpha = std::atan2(160.0, 160.0) - 0.0001;  // 45 degrees less the margin
    const float ca = static_cast<float>(std::cos(static_cast<float>(alpha)));
    const float sa = static_cast<float>(std::sin(static_cast<float>(alpha)));
    const ViewPlane* p = clip_state.planes;
    EXPECT_EQ(p[0].threshold, -10.0f);
    EXPECT_EQ(p[0].normal.z, 1.0f);
    EXPECT_FLOAT_EQ(p[1].normal.x, -ca);  // right
    EXPECT_FLOAT_EQ(p[1].normal.z, sa);
    EXPECT_FLOAT_EQ(p[4].normal.x, ca);   // left
    const float beta = static_cast<float>(std::atan2(100.0, 100.0) - 0.0001);
    EXPECT_FLOAT_EQ(p[2].normal.y, std::cos(beta));  // bottom
    EXPECT_FLOAT_EQ(p[2].normal.z, std::sin(beta));
    EXPECT_FLOAT_EQ(p[3].normal.y, -std::cos(beta));  // top
    EXPECT_FLOAT_EQ(p[3].normal.z, std::sin(beta));
    for (int i = 1; i < 5; ++i) EXPECT_EQ(p[i].threshold, 0.0f);
}

TEST(ClipPolygon, CornerOnThePlaneIsKeptAndCutsShareTheirParameter) {
    const ViewPlane x_at_least_zero{{1, 0, 0}, 0};

    // On the plane: inside, no crossing added.
    ClipVertex on[3] = {cv(0, 0, 5, 9, 9), cv(1, 1, 5), cv(1, -1, 5)};
    ClipVertex out[MAX_CLIP_VERTICES];
    ASSERT_EQ(clip_polygon(x_at_least_zero, on, 3, out), 3);
    EXPECT_EQ(out[0].x, 0.0f);
    EXPECT_EQ(out[0].u, 9.0f);

    // Edge from x = -1 to x = 3 crosses at t = 0.25: position and texel
    // coordinates are cut at the same point.
    ClipVertex cut[3] = {cv(-1, 0, 5, 0, 100), cv(3, 0, 5, 40, 0), cv(3, 4, 5, 40, 0)};
    const int n = clip_polygon(x_at_least_zero, cut, 3, out);
    ASSERT_EQ(n, 4);
    // Output order: corner 1 kept after the crossing on edge 0-1, corner 2,
    // then the crossing on the closing edge 0-2.
    EXPECT_FLOAT_EQ(out[0].x, 0.0f);
    EXPECT_FLOAT_EQ(out[0].u, 10.0f);
    EXPECT_FLOAT_EQ(out[0].v, 75.0f);
    EXPECT_FLOAT_EQ(out[3].x, 0.0f);
    EXPECT_FLOAT_EQ(out[3].y, 1.0f);
    EXPECT_FLOAT_EQ(out[3].u, 10.0f);
}

TEST(ClipFace, FacesAreCutToTheViewOrDropped) {
    const float scale = 160.0f;
    build_view_planes(scale, scale);
    struct Case {
        const char* what;
        ClipVertex a, b, c;
        int corners;  // after all five planes
    };
    const Case cases[] = {
        {"inside", at_pixel(100, 50, 50, scale), at_pixel(90, 150, 50, scale), at_pixel(250, 120, 50, scale), 3},
        {"every corner behind the camera", cv(0, 0, -20), cv(-5, 5, -30), cv(5, 5, -25), 0},
        {"wholly left of the picture", at_pixel(-100, 50, 50, scale), at_pixel(-90, 150, 50, scale),
         at_pixel(-20, 120, 50, scale), 0},
        {"wholly above the picture", at_pixel(100, -50, 50, scale), at_pixel(90, -10, 50, scale),
         at_pixel(250, -30, 50, scale), 0},
        {"one corner left of the picture", at_pixel(-40, 100, 50, scale), at_pixel(100, 150, 50, scale),
         at_pixel(200, 50, 50, scale), 4},
        // Each side of the triangle leaves through one edge of the picture and
        // comes back through the next one, and one picture corner lies inside.
        {"crossing all four edges", at_pixel(-60, 80, 50, scale), at_pixel(200, 280, 50, scale),
         at_pixel(380, -60, 50, scale), 7},
    };
    for (const Case& c : cases) {
        const auto ring = clip_face(c.a, c.b, c.c);
        EXPECT_EQ(static_cast<int>(ring.size()), c.corners) << c.what;
        for (const ClipVertex& p : ring) {
            ASSERT_GT(p.z, 0.0f) << c.what;
            const auto s = project(p, scale, scale);
            EXPECT_TRUE(s.first > 0.0f && s.first < 320.0f && s.second > 0.0f && s.second < 200.0f)
                << c.what << ": projects to " << s.first << ", " << s.second;
        }
    }
}

TEST(ClipFace, CornerOutsideTheRightPlaneIsCutBackToJustInsideTheEdge) {
    // With scale_x 160 the view is 90 degrees wide less the margin, so
    // (10, 0, 10) lies just outside the right plane.
    build_view_planes(160.0f, 133.33333f);
    const ViewPlane& right = clip_state.planes[1];
    EXPECT_LT(right.normal.x * 10.0f + right.normal.z * 10.0f, 0.0f);

    const auto ring = clip_face(cv(10, 0, 10), cv(0, -1, 10), cv(0, 1, 10));
    ASSERT_EQ(ring.size(), 4u);
    float max_x = 0;
    for (const ClipVertex& p : ring) max_x = std::max(max_x, project(p, 160.0f, 133.33333f).first);
    EXPECT_LT(max_x, 320.0f);
    EXPECT_GT(max_x, 319.9f);
}

TEST(DrawClippedFace, FaceCrossingTheLeftEdgeIsFilledUpToThatEdge) {
    const float scale = 160.0f;
    build_view_planes(scale, scale);
    std::vector<uint8_t> page(TEXTURE_PAGE_SIZE, 6);
    std::vector<uint8_t> frame(FRAME_SIZE, 0);
    // Counter-clockwise on the screen: drawn.
    // Row 110 runs from x = -12 to x = 140; the left plane, a hair inside
    // the picture, cuts it at x = 0.03, so its first pixel is column 1.
    const ClipVertex face[3] = {at_pixel(-40, 100, 50, scale), at_pixel(100, 150, 50, scale),
                                at_pixel(200, 50, 50, scale)};
    draw_clipped_face_into(face, scale, scale, page.data(), frame.data());
    ASSERT_GT(written(frame), 0);
    EXPECT_EQ(frame[110 * SCREEN_WIDTH + 0], 0);
    EXPECT_EQ(frame[110 * SCREEN_WIDTH + 1], 6);
    EXPECT_EQ(frame[110 * SCREEN_WIDTH + 139], 6);
    EXPECT_EQ(frame[110 * SCREEN_WIDTH + 141], 0);
    EXPECT_EQ(frame[109 * SCREEN_WIDTH + 319], 0);

    // The same corners the other way round face away: nothing.
    std::vector<uint8_t> back(FRAME_SIZE, 0);
    const ClipVertex reversed[3] = {face[0], face[2], face[1]};
    draw_clipped_face_into(reversed, scale, scale, page.data(), back.data());
    EXPECT_EQ(written(back), 0);
}

TEST(DrawClippedFace, FacesThroughTheEyeOrWithBrokenNumbersDrawNothingAndStayInTheFrame) {
    const float scale = 160.0f;
    build_view_planes(scale, scale);
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        ClipVertex a, b, c;
    };
    const Case cases[] = {
        {"corner at the eye", cv(0, 0, 0), cv(-5, -5, 20), cv(5, -5, 20)},
        {"NaN corner", cv(nan, 0, 10), cv(-5, -5, 20), cv(5, -5, 20)},
        {"NaN depth", cv(0, 0, nan), cv(-5, -5, 20), cv(5, -5, 20)},
        {"huge corners", cv(1e30f, 1e30f, 1e30f), cv(-1e30f, 1e30f, 1e30f), cv(0, -1e30f, 1e30f)},
        {"NaN texel coordinate", cv(0, 0, 10, nan), cv(-5, -5, 20), cv(5, -5, 20)},
    };
    std::vector<uint8_t> page(TEXTURE_PAGE_SIZE, 6);
    for (const Case& c : cases) {
        std::vector<uint8_t> frame(FRAME_SIZE + 1024, 0);
        const ClipVertex face[3] = {c.a, c.b, c.c};
        draw_clipped_face_into(face, scale, scale, page.data(), frame.data());
        for (int i = FRAME_SIZE; i < FRAME_SIZE + 1024; ++i) ASSERT_EQ(frame[i], 0) << c.what;
    }
}

TEST(DrawClippedFace, FacesWhollyInViewDrawExactlyWhatTheirProjectionFills) {
    // The renderer drops clearly turned-away faces before projecting them;
    // every face must still come out pixel for pixel as its projected corners
    // filled directly, in both windings and when nearly edge-on.
    const float scale = 180.0f;
    build_view_planes(scale, scale * 0.8f);
    std::vector<uint8_t> page(TEXTURE_PAGE_SIZE);
    for (int i = 0; i < TEXTURE_PAGE_SIZE; ++i) page[i] = static_cast<uint8_t>(i % 251 + 1);
    std::mt19937 random(77);
    std::uniform_real_distribution<float> sx(5, 315), sy(5, 195), depth(11, 300), tiny(-0.01f, 0.01f);
    int drawn = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        ClipVertex face[3];
        for (int c = 0; c < 3; ++c) {
            const float z = depth(random);
            face[c] = cv((sx(random) - 160.0f) * z / scale, (100.0f - sy(random)) * z / (scale * 0.8f), z,
                         static_cast<float>(c * 90), static_cast<float>(c * 40));
        }
        if (trial % 3 == 0) {
            // Nearly edge-on: the third corner close to the line of the others.
            const float t = 0.3f;
            face[2].x = face[0].x + (face[1].x - face[0].x) * t + tiny(random);
            face[2].y = face[0].y + (face[1].y - face[0].y) * t + tiny(random);
            face[2].z = face[0].z + (face[1].z - face[0].z) * t;
        }
        std::vector<uint8_t> through_clipper(FRAME_SIZE, 0), direct(FRAME_SIZE, 0);
        draw_clipped_face_into(face, scale, scale * 0.8f, page.data(), through_clipper.data());
        ScreenVertex screen[3];
        for (int c = 0; c < 3; ++c) {
            screen[c] = ScreenVertex{
                static_cast<float>(static_cast<double>(scale) * face[c].x / face[c].z + 160.0),
                static_cast<float>(100.0 - static_cast<double>(scale * 0.8f) * face[c].y / face[c].z),
                face[c].z, face[c].u, face[c].v};
        }
        fill_triangle(screen[0], screen[1], screen[2], page.data(), direct.data());
        ASSERT_EQ(through_clipper, direct) << "trial " << trial;
        drawn += written(direct) > 0;
    }
    EXPECT_GT(drawn, 800);  // both windings were exercised
    EXPECT_LT(drawn, 2200);
}

}  // namespace
