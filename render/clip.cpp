#include "render/clip.h"

#include <cmath>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/fill.h"

ClipState clip_state;

void build_view_planes(float scale_x, float scale_y) {
    // Half-angles of the view (160 and 100 are half the picture in pixels),
    // a hair narrower than the picture so that projected points fall
    // strictly inside it.
    const float alpha = static_cast<float>(std::atan2(160.0, static_cast<double>(scale_x)) - PLANE_MARGIN);
    const float beta = static_cast<float>(std::atan2(100.0, static_cast<double>(scale_y)) - PLANE_MARGIN);
    const float ca = static_cast<float>(std::cos(static_cast<double>(alpha)));
    const float sa = static_cast<float>(std::sin(static_cast<double>(alpha)));
    const float cb = static_cast<float>(std::cos(static_cast<double>(beta)));
    const float sb = static_cast<float>(std::sin(static_cast<double>(beta)));

    clip_state.cos_alpha = ca;
    clip_state.sin_alpha = sa;
    clip_state.cos_beta = cb;
    clip_state.sin_beta = sb;
    ViewPlane* planes = clip_state.planes;
    planes[0] = {{0.0f, 0.0f, 1.0f}, NEAR_THRESHOLD};
    planes[1] = {{-ca, 0.0f, sa}, 0.0f};  // right edge
    planes[2] = {{0.0f, cb, sb}, 0.0f};   // bottom edge
    planes[3] = {{0.0f, -cb, sb}, 0.0f};  // top edge
    planes[4] = {{ca, 0.0f, sa}, 0.0f};   // left edge
}

namespace {

// The point where the edge from a to b crosses normal . p = 0.
ClipVertex crossing(const ClipVertex& a, const ClipVertex& b) {
    const float t = a.dist / (a.dist - b.dist);
    ClipVertex out;
    out.x = a.x + (b.x - a.x) * t;
    out.y = a.y + (b.y - a.y) * t;
    out.z = a.z + (b.z - a.z) * t;
    out.u = a.u + (b.u - a.u) * t;
    out.v = a.v + (b.v - a.v) * t;
    out.dist = 0.0f;
    return out;
}

}  // namespace

int clip_polygon(const ViewPlane& plane, ClipVertex* in, int count, ClipVertex* out) {
    if (count <= 0 || count > MAX_CLIP_VERTICES) return 0;
    const float threshold = plane.threshold;
    for (int i = 0; i < count; ++i) {
        in[i].dist = plane.normal.x * in[i].x + plane.normal.y * in[i].y + plane.normal.z * in[i].z;
    }
    // The inside test uses the threshold; crossings are placed where the
    // plane's dot product is 0. For the near plane (threshold -10) that puts
    // new corners at z = 0, and the four planes through the eye then remove
    // everything behind the camera.
    auto inside = [threshold](const ClipVertex& c) { return c.dist >= threshold; };
    auto negative = [threshold](const ClipVertex& c) { return c.dist - threshold < 0.0f; };

    // A convex ring crosses a plane at most twice, so it grows by at most one
    // corner. Rounding on a sliver, or a NaN, can make the signs disagree
    // with convexity; a ring that would outgrow the buffer is dropped.
    int n = 0;
    bool overflow = false;
    auto append = [&](const ClipVertex& c) {
        if (n < MAX_CLIP_VERTICES) {
            out[n++] = c;
        } else {
            overflow = true;
        }
    };
    for (int i = 0; i + 1 < count; ++i) {
        if (inside(in[i])) append(in[i]);
        if (negative(in[i]) != negative(in[i + 1])) append(crossing(in[i], in[i + 1]));
    }
    if (inside(in[count - 1])) append(in[count - 1]);
    if (negative(in[0]) != negative(in[count - 1])) append(crossing(in[0], in[count - 1]));
    return overflow ? 0 : n;
}

namespace {

// True when every corner is inside all five planes. The planes' zero
// components are left out: adding the zero products changes no sum of
// finite values, and a corner with an infinite or NaN coordinate fails a
// plane either way. NaN fails the test.
bool wholly_in_view(const ClipVertex corners[3]) {
    const float ca = clip_state.cos_alpha, sa = clip_state.sin_alpha;
    const float cb = clip_state.cos_beta, sb = clip_state.sin_beta;
    int inside_all = 1;
    for (int c = 0; c < 3; ++c) {
        const float x = corners[c].x, y = corners[c].y, z = corners[c].z;
        const float xs = sa * z, ys = sb * z, xc = ca * x, yc = cb * y;
        inside_all &= z >= NEAR_THRESHOLD;
        inside_all &= xs - xc >= 0.0f;  // right
        inside_all &= yc + ys >= 0.0f;  // bottom
        inside_all &= ys - yc >= 0.0f;  // top
        inside_all &= xc + xs >= 0.0f;  // left
    }
    return inside_all != 0;
}

// For a face wholly in view: true when it clearly turns away. Twice its
// projected area, signed as the filler's D, is
// -scale_x * scale_y * det(corners) / (z0 z1 z2), with every z above 0. The
// projection's rounding moves the filler's D by well under 1 square pixel for
// corners inside the picture, so a face beyond that margin is one the filler
// would not draw either.
bool clearly_turned_away(const ClipVertex corners[3], float scale_x, float scale_y) {
    const double x0 = corners[0].x, y0 = corners[0].y, z0 = corners[0].z;
    const double x1 = corners[1].x, y1 = corners[1].y, z1 = corners[1].z;
    const double x2 = corners[2].x, y2 = corners[2].y, z2 = corners[2].z;
    const double det = x0 * (y1 * z2 - z1 * y2) - y0 * (x1 * z2 - z1 * x2) + z0 * (x1 * y2 - y1 * x2);
    const double depth = z0 * z1 * z2;
    return depth > 0.0 && -static_cast<double>(scale_x) * scale_y * det > depth;
}

}  // namespace

void draw_clipped_face_into(const ClipVertex corners[3], float scale_x, float scale_y,
                            const uint8_t* page, uint8_t* frame) {
    // Most faces lie wholly inside the view; every pass would hand them on
    // unchanged, so they skip the passes, and those that clearly turn away
    // are dropped before projecting them.
    const bool inside_all = wholly_in_view(corners);
    const ClipVertex* ring = corners;
    int n = 3;
    if (inside_all) {
        if (clearly_turned_away(corners, scale_x, scale_y)) return;
    } else {
        ClipVertex* in = clip_state.buffers[0];
        ClipVertex* out = clip_state.buffers[1];
        for (int c = 0; c < 3; ++c) in[c] = corners[c];
        for (const ViewPlane& plane : clip_state.planes) {
            n = clip_polygon(plane, in, n, out);
            if (n == 0) return;
            std::swap(in, out);
        }
        if (n < 3) return;
        ring = in;
    }

    // Camera space to screen pixels, y downwards. A corner at the eye (z of
    // 0, reached only by a face through the camera position) or behind it
    // through rounding has no projection: such a face is not drawn.
    ScreenVertex screen[MAX_CLIP_VERTICES];
    for (int i = 0; i < n; ++i) {
        if (!(ring[i].z > 0.0f)) return;
#if defined(__SSE2__)
        // Both quotients in one packed division: each lane is the same
        // double multiplication and division as the scalar form below.
        const __m128d scaled = _mm_mul_pd(_mm_set_pd(scale_y, scale_x), _mm_set_pd(ring[i].y, ring[i].x));
        const __m128d quotient = _mm_div_pd(scaled, _mm_set1_pd(ring[i].z));
        screen[i].x = static_cast<float>(_mm_cvtsd_f64(quotient) + SCREEN_CENTER_X);
        screen[i].y = static_cast<float>(SCREEN_CENTER_Y - _mm_cvtsd_f64(_mm_unpackhi_pd(quotient, quotient)));
#else
        screen[i].x = static_cast<float>(static_cast<double>(scale_x) * ring[i].x / ring[i].z + SCREEN_CENTER_X);
        screen[i].y = static_cast<float>(SCREEN_CENTER_Y - static_cast<double>(scale_y) * ring[i].y / ring[i].z);
#endif
        screen[i].z = ring[i].z;
        screen[i].u = ring[i].u;
        screen[i].v = ring[i].v;
    }
    // A fan keeps the corners' order, so every triangle keeps the face's
    // winding and the filler drops faces turned away in each of them.
    for (int i = 0; i + 2 < n; ++i) fill_triangle(screen[0], screen[i + 1], screen[i + 2], page, frame);
}
