// The textured triangle filler: coverage by the top-left rule, winding,
// degenerate triangles, texture wrap and the frame's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/picture_types.h"
#include "render/fill.h"

namespace {

// Never 0, and different for neighbouring texels in both directions.
uint8_t pattern_texel(int u, int v) { return static_cast<uint8_t>(((u * 7 + v * 13) & 255) | 1); }

std::vector<uint8_t> pattern_page() {
    std::vector<uint8_t> page(TEXTURE_PAGE_SIZE);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) page[v * 256 + u] = pattern_texel(u, v);
    return page;
}

std::vector<uint8_t> solid_page(uint8_t value) { return std::vector<uint8_t>(TEXTURE_PAGE_SIZE, value); }

// A frame with a guard zone on both sides, so that any write outside the
// 64000 bytes shows.
struct GuardedFrame {
    static constexpr int GUARD = 4096;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(FRAME_SIZE + 2 * GUARD, 0xEE);
    GuardedFrame() { std::memset(pixels(), 0, FRAME_SIZE); }
    uint8_t* pixels() { return bytes.data() + GUARD; }
    uint8_t at(int x, int y) { return pixels()[y * SCREEN_WIDTH + x]; }
    bool guards_intact() const {
        for (int i = 0; i < GUARD; ++i) {
            if (bytes[i] != 0xEE || bytes[GUARD + FRAME_SIZE + i] != 0xEE) return false;
        }
        return true;
    }
    int written() {
        int n = 0;
        for (int i = 0; i < FRAME_SIZE; ++i) n += pixels()[i] != 0;
        return n;
    }
};

ScreenVertex sv(float x, float y, float u = 0, float v = 0) { return ScreenVertex{x, y, 1.0f, u, v}; }

// Columns [first, last) written in row y, or {0, 0} for none; fails the test
// when the row's pixels are not one run.
std::pair<int, int> row_span(GuardedFrame& frame, int y) {
    int first = -1, last = -1;
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        if (frame.at(x, y) == 0) continue;
        if (first < 0) first = x;
        EXPECT_TRUE(last < 0 || last == x) << "gap in row " << y;
        last = x + 1;
    }
    if (first < 0) return {0, 0};
    return {first, last};
}

TEST(FillTriangle, CounterClockwiseTriangleFillsItsRowsByTheTopLeftRule) {
    const auto page = solid_page(5);
    GuardedFrame frame;
    fill_triangle(sv(10, 10), sv(5, 20), sv(30, 20), page.data(), frame.pixels());

    // Rows 10..19 are scanned: the left edge runs from x 10 to 5, the right one
    // from 10 to 30; row 10 starts at the apex with no width, row 20 is the
    // bottom and belongs to the triangle below.
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const auto span = row_span(frame, y);
        if (y <= 10 || y >= 20) {
            EXPECT_EQ(span, std::make_pair(0, 0)) << "row " << y;
            continue;
        }
        const int left = static_cast<int>(std::ceil(10.0 - (y - 10) * 0.5));
        const int right = static_cast<int>(std::ceil(10.0 + (y - 10) * 2.0));
        EXPECT_EQ(span, std::make_pair(left, right)) << "row " << y;
    }
    EXPECT_TRUE(frame.guards_intact());
}

TEST(FillTriangle, DegenerateOrClockwiseTrianglesDrawNothing) {
    struct Case {
        const char* what;
        ScreenVertex a, b, c;
    };
    const Case cases[] = {
        {"clockwise on the screen", sv(10, 10), sv(30, 20), sv(5, 20)},
        {"collinear corners", sv(10, 10), sv(20, 20), sv(30, 30)},
        {"all corners equal", sv(50, 50), sv(50, 50), sv(50, 50)},
        {"within one row (ceil of top and bottom equal)", sv(40, 10.2f), sv(20, 10.9f), sv(80, 10.9f)},
        {"NaN corner", sv(std::numeric_limits<float>::quiet_NaN(), 10), sv(5, 20), sv(30, 20)},
        {"infinite corner", sv(10, 10), sv(5, std::numeric_limits<float>::infinity()), sv(30, 20)},
        {"huge corner", sv(10, 10), sv(-1e30f, 20), sv(30, 20)},
        {"NaN texture coordinate", sv(10, 10), sv(5, 20, std::nanf("")), sv(30, 20)},
    };
    const auto page = solid_page(9);
    for (const Case& c : cases) {
        GuardedFrame frame;
        fill_triangle(c.a, c.b, c.c, page.data(), frame.pixels());
        EXPECT_EQ(frame.written(), 0) << c.what;
        EXPECT_TRUE(frame.guards_intact()) << c.what;
    }
}

TEST(FillTriangle, TwoTrianglesSharingAnEdgeCoverEachPixelOnce) {
    // A quad with corners off the pixel grid, split along its diagonal both
    // ways; each pixel inside is drawn by exactly one of the two halves and
    // every row of the union is one run.
    const ScreenVertex p0 = sv(20.3f, 30.7f), p1 = sv(15.2f, 150.1f), p2 = sv(290.6f, 170.4f),
                       p3 = sv(250.9f, 12.2f);
    const ScreenVertex splits[2][2][3] = {{{p0, p1, p2}, {p0, p2, p3}}, {{p0, p1, p3}, {p1, p2, p3}}};
    const auto page = solid_page(1);
    for (const auto& split : splits) {
        GuardedFrame first, second, both;
        fill_triangle(split[0][0], split[0][1], split[0][2], page.data(), first.pixels());
        fill_triangle(split[1][0], split[1][1], split[1][2], page.data(), second.pixels());
        ASSERT_GT(first.written(), 0);
        ASSERT_GT(second.written(), 0);
        for (int i = 0; i < FRAME_SIZE; ++i) {
            EXPECT_FALSE(first.pixels()[i] && second.pixels()[i]) << "pixel " << i << " drawn twice";
            both.pixels()[i] = first.pixels()[i] | second.pixels()[i];
        }
        for (int y = 0; y < SCREEN_HEIGHT; ++y) row_span(both, y);
    }
}

TEST(FillTriangle, TexelsOfZeroAreTransparent) {
    const auto page = solid_page(0);
    GuardedFrame frame;
    std::memset(frame.pixels(), 77, FRAME_SIZE);
    fill_triangle(sv(10, 10), sv(5, 120), sv(300, 190), page.data(), frame.pixels());
    for (int i = 0; i < FRAME_SIZE; ++i) ASSERT_EQ(frame.pixels()[i], 77) << "pixel " << i;
}

TEST(FillTriangle, TextureCoordinatesWrapAt256) {
    // u runs from 250 at x = 100 to 262 at x = 112, one texel per pixel; v is
    // 0. Row 50 is the top edge: pixels 100..111.
    const auto page = pattern_page();
    GuardedFrame frame;
    fill_triangle(sv(100, 50, 250, 0), sv(100, 70, 250, 0), sv(112, 50, 262, 0), page.data(),
                  frame.pixels());
    const int y = 50;
    const int expected_columns[] = {250, 251, 252, 253, 254, 255, 0, 1, 2, 3, 4, 5};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(frame.at(100 + i, y), pattern_texel(expected_columns[i], 0)) << "x " << 100 + i;
    }
    EXPECT_EQ(frame.at(112, y), 0);
}

TEST(FillTriangle, StaysInsideTheFrameAtAndAHairBeyondItsEdges) {
    struct Case {
        const char* what;
        ScreenVertex a, b, c;
        int min_x, min_y;  // the triangle's own pixels lie at or beyond these
    };
    const Case cases[] = {
        {"corners at 319.99 and 199.99", sv(300, 180), sv(300, 199.99f), sv(319.99f, 199.99f), 300, 180},
        {"corners exactly on 320 and 200", sv(300, 180), sv(300, 200), sv(320, 200), 300, 180},
        {"corners rounded a hair outside", sv(300.0f, 180), sv(300, 200.0002f), sv(320.0002f, 200.0002f), 300, 180},
        {"corners a hair above and left of 0", sv(-0.0002f, -0.0002f), sv(-0.0002f, 20), sv(20, 20), 0, 0},
    };
    const auto page = solid_page(3);
    for (const Case& c : cases) {
        GuardedFrame frame;
        fill_triangle(c.a, c.b, c.c, page.data(), frame.pixels());
        EXPECT_TRUE(frame.guards_intact()) << c.what;
        EXPECT_GT(frame.written(), 0) << c.what;
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x)
                if (frame.at(x, y)) {
                    EXPECT_TRUE(x >= c.min_x && y >= c.min_y) << c.what << " at " << x << "," << y;
                }
    }
}

TEST(FillTriangle, ATriangleFarBeyondTheFrameIsCutToItWithTheRightTexels) {
    // u = x + 1000 and v = y + 5000 across the whole triangle, which covers the
    // frame; the span cut at column 0 must skip the hidden pixels' steps.
    const auto page = pattern_page();
    GuardedFrame frame;
    fill_triangle(sv(-1000, -5000, 0, 0), sv(-1000, 3000, 0, 8000), sv(3000, 3000, 4000, 8000),
                  page.data(), frame.pixels());
    ASSERT_TRUE(frame.guards_intact());
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            ASSERT_EQ(frame.at(x, y), pattern_texel((x + 1000) & 255, (y + 5000) & 255)) << x << "," << y;
}

TEST(EdgeAdvance, OneRowEdgeWithATinyHeightStartsAtTheInterpolatedPosition) {
    // Edges from a top corner a few 1/65536 above row 10 to corners just
    // below it: each covers row 10 alone, and the row starts where the edge
    // crosses y = 10, also when the slope in 16.16 does not fit 32 bits.
    struct Case {
        const char* what;
        fixed16 top_x, left_x, right_x;  // 16.16
        fixed16 above, below;            // units of 1/65536 above and below row 10
        int first, end;                  // expected columns [first, end)
    };
    const fixed16 row = 10 << 16;
    const Case cases[] = {
        // left: 20 + (2/3)(5 - 20) = 10; right: 20 + (2/3)(40 - 20) = 33.33.
        {"steep edges", 20 << 16, 5 << 16, 40 << 16, 2, 1, 10, 34},
        // left: 9.9 + (2/3)(0.25) = 10.067; right: 9.9 + (2/3)(30.1) = 29.97.
        {"slope that fits", 648806, 665190, 40 << 16, 2, 1, 11, 30},
    };
    const auto page = solid_page(4);
    for (const Case& c : cases) {
        GuardedFrame frame;
        const FixedVertex ring[3] = {{c.top_x, row - c.above, 0, 0},
                                     {c.left_x, row + c.below, 0, 0},
                                     {c.right_x, row + c.below, 0, 0}};
        fill_polygon(ring, 3, 0, 0, page.data(), frame.pixels());
        EXPECT_EQ(row_span(frame, 10), std::make_pair(c.first, c.end)) << c.what;
        EXPECT_EQ(frame.written(), c.end - c.first) << c.what;
    }

    // The walker itself: one row, position at row 10, step from the reciprocal.
    const FixedVertex edge[2] = {{648806, row - 2, 0, 0}, {665190, row + 1, 0, 0}};
    EdgeWalker walker{edge, 2, +1, 0, 0, 0, 0, 0, 0, 0, 0};
    edge_advance(&walker);
    EXPECT_EQ(walker.current, 1);
    EXPECT_EQ(walker.height, 1);
    const int64_t reciprocal = 0x40000000LL / 3;
    const int64_t step = ((665190LL - 648806LL) * reciprocal) >> 14;
    EXPECT_EQ(walker.x_step, step);
    EXPECT_EQ(walker.x, 648806 + ((2 * step) >> 16));
}

TEST(EdgeAdvance, TallEdgesStepByTheTruncatedQuotient) {
    // Steps of 16.16 quantities over edges of two rows or more: the change
    // times 65536 divided by dy, truncated towards zero, and the start moved
    // down to the first row's centre line.
    struct Case {
        FixedVertex p, q;
    };
    const Case cases[] = {
        {{10 << 16, (3 << 16) + 12345, 250 << 16, 7 << 16}, {(40 << 16) + 999, (90 << 16) + 7, 3 << 16, (200 << 16) + 1}},
        {{(300 << 16) + 65535, 1, -(5 << 16), 0}, {-(7 << 16) - 3, (199 << 16) + 65535, (261 << 16) + 17, -(1 << 16)}},
        {{0, 0, 0, 0}, {(1 << 16) + 1, 3 << 16, -1, 1}},
        {{5 << 16, (2 << 16) - 1, 0, 0}, {(5 << 16) - 7, (4 << 16) + 1, 1, -1}},
    };
    for (const Case& c : cases) {
        const FixedVertex edge[2] = {c.p, c.q};
        EdgeWalker walker{edge, 2, +1, 0, 0, 0, 0, 0, 0, 0, 0};
        edge_advance(&walker);
        const int64_t dy = static_cast<int64_t>(c.q.y) - c.p.y;
        const int64_t sub = static_cast<int64_t>(fixed_ceil(c.p.y)) * 65536 - c.p.y;
        ASSERT_GE(walker.height, 2);
        const int32_t from[3] = {c.p.x, c.p.u, c.p.v}, to[3] = {c.q.x, c.q.u, c.q.v};
        const fixed16 steps[3] = {walker.x_step, walker.u_step, walker.v_step};
        const fixed16 starts[3] = {walker.x, walker.u, walker.v};
        for (int k = 0; k < 3; ++k) {
            const int64_t step = (static_cast<int64_t>(to[k]) - from[k]) * 65536 / dy;
            EXPECT_EQ(steps[k], step) << "quantity " << k;
            EXPECT_EQ(starts[k], from[k] + ((sub * step) >> 16)) << "quantity " << k;
        }
    }
}

TEST(EdgeAdvance, EdgeWithoutRowsOnlyMovesTheWalker) {
    const FixedVertex edge[2] = {{0, (5 << 16) + 100, 0, 0}, {7 << 16, (5 << 16) + 900, 0, 0}};
    EdgeWalker walker{edge, 2, -1, 0, 0, 123, 456, 0, 0, 0, 0};
    edge_advance(&walker);
    EXPECT_EQ(walker.current, 1);  // backwards from the first is the last
    EXPECT_LE(walker.height, 0);
    EXPECT_EQ(walker.x, 123);
    EXPECT_EQ(walker.x_step, 456);
}

}  // namespace
