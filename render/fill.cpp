#include "render/fill.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/picture_types.h"

namespace {

// Corners farther out than this many pixels (or texels) are refused: it keeps
// every 16.16 product and quotient of the edge set-up inside 64 bits and the
// converted coordinates inside 32 bits. Clipped faces lie within 0..320 and
// 0..200, so only a broken caller or a NaN ever reaches the limit.
constexpr double FILL_COORD_LIMIT = 8192.0;

// Nearest 32-bit integer, ties to even (the default rounding mode); out of
// range saturates. Callers have already refused non-finite input.
int32_t round_to_fixed(double value) {
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
#if defined(__SSE2__)
    // The conversion instruction rounds by the current mode, ties to even by
    // default, as nearbyint does, without a library call.
    return static_cast<int32_t>(_mm_cvtsd_si32(_mm_set_sd(value)));
#else
    return static_cast<int32_t>(std::nearbyint(value));
#endif
}

// 32-bit two's complement addition that may wrap, as the span and edge
// stepping needs; done on unsigned values so that wrapping is defined.
inline int32_t wrap_add(int32_t a, int64_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Within the limit; NaN and infinities fail the comparison.
bool usable_corner(const ScreenVertex& v) {
    const float limit = static_cast<float>(FILL_COORD_LIMIT);
    int within = std::fabs(v.x) <= limit;
    within &= std::fabs(v.y) <= limit;
    within &= std::fabs(v.u) <= limit;
    within &= std::fabs(v.v) <= limit;
    return within != 0;
}

// A usable coordinate in 16.16: within the limit the product fits 32 bits.
int32_t corner_to_fixed(float value) {
#if defined(__SSE2__)
    return static_cast<int32_t>(_mm_cvtsd_si32(_mm_set_sd(value * 65536.0)));
#else
    return static_cast<int32_t>(std::nearbyint(value * 65536.0));
#endif
}


// Step per row of one carried quantity and its value at the first row of the
// edge, as 16.16. `sub` is the distance from the start vertex down to that
// row (0..65535), `dy` the edge's height in 16.16 (above 0).
// a / b truncated towards zero, for b > 0 and |a| < 2^53, from the
// reciprocal of b: the floating-point quotient is off by at most one, and
// the remainder puts it right. One division serves the three quantities of
// an edge.
inline int64_t divide_truncated(int64_t a, int64_t b, double reciprocal) {
    int64_t q = static_cast<int64_t>(static_cast<double>(a) * reciprocal);
    int64_t r = a - q * b;
    if (a >= 0) {
        while (r < 0) --q, r += b;
        while (r >= b) ++q, r -= b;
    } else {
        while (r > 0) ++q, r -= b;
        while (r <= -b) --q, r += b;
    }
    return q;
}

inline void edge_quantity(int32_t from, int32_t to, int32_t height, int64_t sub, int64_t dy,
                   double dy_reciprocal, fixed16* value, fixed16* step) {
    const int64_t delta = static_cast<int64_t>(to) - from;
    int64_t step64;
    if (height >= 2) {
        step64 = divide_truncated(delta * 65536, dy, dy_reciprocal);
    } else {
        // A one-row edge may have a dy of a few 1/65536: a reciprocal keeps
        // the quotient from overflowing the division.
        // A one-row edge spans less than two rows, so dy fits 32 bits and
        // the quotient is taken as the 32-bit division it is.
        const int64_t reciprocal = static_cast<int32_t>(0x40000000) / static_cast<int32_t>(dy);
        step64 = (delta * reciprocal) >> 14;
    }
    *step = static_cast<int32_t>(step64);  // cut to 32 bits
    int64_t offset;
    if (step64 == static_cast<int64_t>(*step)) {
        offset = (sub * step64) >> 16;
    } else {
        // The step does not fit 32 bits (a steep one-row edge): only the
        // start position matters then, so interpolate it directly rather
        // than from a cut step, which would put the row's start anywhere.
        offset = sub * delta / dy;
    }
    *value = wrap_add(from, offset);
}

}  // namespace

namespace {

// edge_advance for a walker of known direction: the right side (backwards)
// carries only x, the left side (forwards) x, u and v. Kept inline so that
// the filler's per-edge set-up has no call and no test of the direction.
template <int32_t DIRECTION>
inline void advance_edge(EdgeWalker* walker) {
    const FixedVertex& p = walker->ring[walker->current];
    int32_t next = walker->current + DIRECTION;
    if (DIRECTION > 0 && next >= walker->count) next = 0;
    if (DIRECTION < 0 && next < 0) next = walker->count - 1;
    const FixedVertex& q = walker->ring[next];
    walker->current = next;

    const int32_t start_row = fixed_ceil(p.y);
    walker->height = fixed_ceil(q.y) - start_row;
    if (walker->height <= 0) return;  // the edge covers no row

    const int64_t dy = static_cast<int64_t>(q.y) - p.y;
    const int64_t sub = static_cast<int64_t>(start_row) * 65536 - p.y;
    // One-row edges step by the integer reciprocal instead.
    const double reciprocal = walker->height >= 2 ? 1.0 / static_cast<double>(dy) : 0.0;
    edge_quantity(p.x, q.x, walker->height, sub, dy, reciprocal, &walker->x, &walker->x_step);
    if (DIRECTION > 0) {
        edge_quantity(p.u, q.u, walker->height, sub, dy, reciprocal, &walker->u, &walker->u_step);
        edge_quantity(p.v, q.v, walker->height, sub, dy, reciprocal, &walker->v, &walker->v_step);
    }
}

// Prepares the next edge of a walker that has run out of rows. False when it
// stands on the bottom vertex: the polygon is finished.
template <int32_t DIRECTION>
inline bool next_edge(EdgeWalker* walker, int32_t bottom) {
    do {
        if (walker->current == bottom) return false;
        advance_edge<DIRECTION>(walker);
    } while (walker->height <= 0);
    return true;
}

}  // namespace

void edge_advance(EdgeWalker* walker) {
    if (walker->direction > 0) {
        advance_edge<+1>(walker);
    } else {
        advance_edge<-1>(walker);
    }
}

void fill_polygon(const FixedVertex* ring, int32_t n, fixed16 du_dx, fixed16 dv_dx,
                  const uint8_t* page, uint8_t* frame) {
    if (ring == nullptr || n < 1 || page == nullptr || frame == nullptr) return;

    int32_t top = 0;
    int32_t bottom = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (ring[i].y < ring[top].y) top = i;
        if (ring[i].y > ring[bottom].y) bottom = i;
    }

    EdgeWalker right{ring, n, -1, top, 0, 0, 0, 0, 0, 0, 0};
    EdgeWalker left{ring, n, +1, top, 0, 0, 0, 0, 0, 0, 0};
    if (!next_edge<-1>(&right, bottom)) return;
    if (!next_edge<+1>(&left, bottom)) return;

    for (int32_t y = fixed_ceil(ring[top].y);; ++y) {
        if (y >= SCREEN_HEIGHT) return;
        int32_t xl = fixed_ceil(left.x);
        int32_t xr = fixed_ceil(right.x);
        if (y >= 0 && xr > xl) {
            // Texel coordinates at the first pixel centre of the span.
            const int64_t sub = static_cast<int64_t>(xl) * 65536 - left.x;
            uint32_t u = static_cast<uint32_t>(wrap_add(left.u, (sub * du_dx) >> 16));
            uint32_t v = static_cast<uint32_t>(wrap_add(left.v, (sub * dv_dx) >> 16));
            if (xl < 0) {
                // Cut at the frame's left edge: skip the hidden pixels' steps.
                u += static_cast<uint32_t>(static_cast<int64_t>(-xl) * du_dx);
                v += static_cast<uint32_t>(static_cast<int64_t>(-xl) * dv_dx);
                xl = 0;
            }
            if (xr > SCREEN_WIDTH) xr = SCREEN_WIDTH;
            uint8_t* row = frame + y * ROW_PITCH;
            const uint32_t u_step = static_cast<uint32_t>(du_dx);
            const uint32_t v_step = static_cast<uint32_t>(dv_dx);
            for (int32_t x = xl; x < xr; ++x) {
                // Only the low 8 bits of each integer part select the texel,
                // so the texture tiles in both directions.
                const uint8_t texel = page[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
                u += u_step;
                v += v_step;
                if (texel != 0) row[x] = texel;
            }
        }

        if (--right.height > 0) {
            right.x = wrap_add(right.x, right.x_step);
        } else if (!next_edge<-1>(&right, bottom)) {
            return;
        }
        if (--left.height > 0) {
            left.x = wrap_add(left.x, left.x_step);
            left.u = wrap_add(left.u, left.u_step);
            left.v = wrap_add(left.v, left.v_step);
        } else if (!next_edge<+1>(&left, bottom)) {
            return;
        }
    }
}

void fill_triangle(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
                   const uint8_t* page, uint8_t* frame) {
    if (!usable_corner(v0) || !usable_corner(v1) || !usable_corner(v2)) return;

    // A triangle between two pixel rows covers none: small faces far away
    // often do, and they need no gradients.
    const fixed16 y0 = corner_to_fixed(v0.y), y1 = corner_to_fixed(v1.y), y2 = corner_to_fixed(v2.y);
    if (fixed_ceil(std::min({y0, y1, y2})) == fixed_ceil(std::max({y0, y1, y2}))) return;

    const float a = v1.y - v2.y;
    const float b = v0.y - v2.y;
    // Twice the signed area; negative for corners counter-clockwise on the
    // screen. Zero of either sign: nothing to draw.
    const double d = (static_cast<double>(v0.x) - v2.x) * a - (static_cast<double>(v1.x) - v2.x) * b;
    if (d == 0.0) return;
    const double k = (1.0 / d) * 65536.0;
    const fixed16 du_dx = round_to_fixed(
        ((static_cast<double>(v0.u) - v2.u) * a - (static_cast<double>(v1.u) - v2.u) * b) * k);
    const fixed16 dv_dx = round_to_fixed(
        ((static_cast<double>(v0.v) - v2.v) * a - (static_cast<double>(v1.v) - v2.v) * b) * k);

    const FixedVertex ring[3] = {
        {corner_to_fixed(v0.x), y0, corner_to_fixed(v0.u), corner_to_fixed(v0.v)},
        {corner_to_fixed(v1.x), y1, corner_to_fixed(v1.u), corner_to_fixed(v1.v)},
        {corner_to_fixed(v2.x), y2, corner_to_fixed(v2.u), corner_to_fixed(v2.v)},
    };
    fill_polygon(ring, 3, du_dx, dv_dx, page, frame);
}
