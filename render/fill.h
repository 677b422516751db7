// The textured triangle filler: screen-space triangles into a 320x200 frame,
// textured from a 256x256 page of palette indices with affine (linear in
// screen space) texture coordinates. Texel value 0 is transparent.
//
// All per-row and per-pixel work is 16.16 fixed point; floating point is used
// once per triangle for the gradients and the vertex conversion.
//
// Fill rule (top-left): a pixel (x, y) of integer coordinates belongs to the
// triangle when left edge <= x < right edge and top <= y < bottom. Only
// triangles whose corners run counter-clockwise on the screen (y downwards)
// produce pixels; the renderer relies on that to drop faces turned away.
//
// The filler never writes outside the frame and never reads outside the
// 64 KiB page, whatever coordinates it is given: rows and spans are cut to
// the frame, and triangles with non-finite or absurdly large coordinates are
// skipped.
#pragma once

#include <cstdint>

// 16.16 fixed point: integer part in the upper 16 bits.
using fixed16 = int32_t;

constexpr int ROW_PITCH = 320;
constexpr int TEXTURE_PAGE_SIZE = 65536;

// First integer row or column not below a / 65536 (a in 16.16).
inline int32_t fixed_ceil(fixed16 a) {
    return static_cast<int32_t>((static_cast<int64_t>(a) + 0xFFFF) >> 16);
}

// A corner in screen space: pixels, x to the right, y downwards, the frame
// spanning 0..320 and 0..200; z is camera depth, carried along; u and v are
// texel coordinates.
struct ScreenVertex {
    float x, y, z;
    float u, v;
};

struct FixedVertex {
    fixed16 x, y, u, v;  // 16.16
};

// One side of the polygon while rows are drawn. The right side walks the ring
// backwards and carries only x; the left side walks forwards and carries x,
// u and v.
struct EdgeWalker {
    const FixedVertex* ring;
    int32_t count;      // vertices in the ring
    int32_t direction;  // +1 forwards (left side), -1 backwards (right side)
    int32_t current;    // index of the edge's start vertex
    int32_t height;     // rows left on this edge
    fixed16 x, x_step;  // 16.16: position at the current row, change per row
    fixed16 u, u_step;  // 16.16, left side only
    fixed16 v, v_step;  // 16.16, left side only
};

// Computes the gradients, converts the corners to 16.16 and fills. A triangle
// of zero area is not drawn.
void fill_triangle(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
                   const uint8_t* page, uint8_t* frame);

// Scan-converts a convex ring of n corners whose texture coordinates change
// by du_dx and dv_dx (16.16) per pixel along a row.
void fill_polygon(const FixedVertex* ring, int32_t n, fixed16 du_dx, fixed16 dv_dx,
                  const uint8_t* page, uint8_t* frame);

// Moves the walker from its current vertex to the next one in its direction
// and prepares the new edge.
void edge_advance(EdgeWalker* walker);
