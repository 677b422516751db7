#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "render/blur.h"
#include "show/effects.h"
#include "show/pictures.h"
#include "show/screen.h"

namespace {

// A logo in which any four neighbouring indices hold different values, so a
// pixel's colour tells which displacement it took.
void fill_distinct_logo() {
    for (int i = 0; i < FRAME_SIZE; ++i) show_pictures.logo[i] = static_cast<uint8_t>(1 + (i * 7) % 251);
}

int distance_from_centre(int o) {
    int dx = o % 320 - 160, dy = o / 320 - 100;
    return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

int frame50_shift(int d) {
    auto in = [d](int lo, int hi) { return d >= lo && d <= hi; };
    if (in(0, 16) || in(34, 50) || in(100, 116) || in(134, 150)) return 0;
    if (in(17, 33) || in(117, 133)) return 1;
    if (in(51, 66) || in(84, 99) || in(151, 166) || in(184, 188)) return -1;
    if (in(67, 83) || in(167, 183)) return -2;
    ADD_FAILURE() << "distance " << d << " not in the table";
    return 0;
}

TEST(Ripple, DisplacementByDistanceForFrames1And2And50) {
    struct Case {
        int frame;
        std::function<int(int)> shift;  // displacement for a distance
    };
    const Case cases[] = {
        {1, [](int) { return 0; }},
        {2, [](int d) { return d % 2 == 0 ? 0 : (d % 4 == 1 ? 1 : -2); }},
        {50, frame50_shift},
    };
    fill_distinct_logo();
    build_ripple_tables();
    for (const Case& c : cases) {
        std::memset(back_buffer, 0xEE, FRAME_SIZE);
        draw_ripple(c.frame);
        for (int o = 0; o < FRAME_SIZE; ++o) {
            int source = o + c.shift(distance_from_centre(o));
            // Outside the picture the ripple reads colour 0.
            uint8_t expected = source >= 0 && source < FRAME_SIZE ? show_pictures.logo[source] : 0;
            ASSERT_EQ(back_buffer[o], expected) << "frame " << c.frame << " pixel " << o;
        }
    }
}

TEST(Ripple, FrameBelowOneShowsTheLogoUnchanged) {
    fill_distinct_logo();
    build_ripple_tables();
    draw_ripple(0);
    EXPECT_EQ(std::memcmp(back_buffer, show_pictures.logo, FRAME_SIZE), 0);
}

std::vector<uint8_t> picture_pattern() {
    std::vector<uint8_t> p(FRAME_SIZE);
    for (int i = 0; i < FRAME_SIZE; ++i) p[i] = static_cast<uint8_t>(1 + i % 253);
    return p;
}

TEST(BlitTransparent, ClipsByTheLinearIndexOnly) {
    std::vector<uint8_t> picture = picture_pattern();
    struct Case {
        const char* what;
        int32_t x, y;
        std::function<int(int)> source_of;  // source index shown at target t, or -1 for untouched
    };
    const Case cases[] = {
        {"whole picture", 0, 0, [](int t) { return t; }},
        {"far above", 0, -400, [](int) { return -1; }},
        {"just above", 0, -200, [](int) { return -1; }},
        {"bottom row only", 0, 199, [](int t) { return t >= 199 * 320 ? t - 199 * 320 : -1; }},
        {"past the bottom", 0, 200, [](int) { return -1; }},
        {"half up", 0, -100, [](int t) { return t < 100 * 320 ? t + 100 * 320 : -1; }},
        // Moved 10 right: each row's last 10 pixels go on at the next row's start.
        {"right shift wraps", 10, 0, [](int t) { return t >= 10 ? t - 10 : -1; }},
        {"left shift wraps", -5, 0, [](int t) { return t + 5 < FRAME_SIZE ? t + 5 : -1; }},
        {"huge y", 0, INT32_MAX, [](int) { return -1; }},
        {"huge negative y", 0, INT32_MIN, [](int) { return -1; }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> target(FRAME_SIZE, 0);
        blit_transparent(c.x, c.y, picture.data(), 320, 200, target.data());
        for (int t = 0; t < FRAME_SIZE; ++t) {
            int s = c.source_of(t);
            ASSERT_EQ(target[t], s < 0 ? 0 : picture[s]) << c.what << " at " << t;
        }
    }
}

TEST(BlitTransparent, ZeroPixelsAreTransparent) {
    std::vector<uint8_t> target = picture_pattern();
    std::vector<uint8_t> before = target;
    std::vector<uint8_t> empty(FRAME_SIZE, 0);
    blit_transparent(0, 0, empty.data(), 320, 200, target.data());
    EXPECT_EQ(target, before);

    // A small block with a hole: only its non-zero pixels land.
    const uint8_t block[6] = {5, 0, 6, 0, 7, 0};
    blit_transparent(318, 0, block, 3, 2, target.data());
    EXPECT_EQ(target[318], 5);
    EXPECT_EQ(target[319], before[319]);
    EXPECT_EQ(target[320], 6);  // past the right edge: the next row
    EXPECT_EQ(target[638], before[638]);
    EXPECT_EQ(target[639], 7);
}

// Blocks of many widths with transparent pixels scattered through them, at
// positions that clip on either end: the result is the pixel-by-pixel rule.
TEST(BlitTransparent, ScatteredHolesMatchThePixelByPixelRule) {
    struct Case {
        int32_t x, y, width, height;
    };
    const Case cases[] = {{0, 0, 320, 200}, {7, -3, 320, 200}, {-21, 150, 77, 60},
                          {300, 10, 37, 9},  {3, 5, 15, 4},    {1, 198, 320, 5}};
    for (const Case& c : cases) {
        std::vector<uint8_t> block(static_cast<size_t>(c.width) * c.height);
        for (size_t i = 0; i < block.size(); ++i) block[i] = (i * 7 + i / 5) % 3 == 0 ? 0 : static_cast<uint8_t>(i % 251 + 1);
        std::vector<uint8_t> target = picture_pattern();
        std::vector<uint8_t> expected = target;
        for (int r = 0; r < c.height; ++r) {
            for (int k = 0; k < c.width; ++k) {
                int64_t t = (int64_t{c.y} + r) * SCREEN_WIDTH + c.x + k;
                uint8_t v = block[static_cast<size_t>(r) * c.width + k];
                if (t >= 0 && t < FRAME_SIZE && v != 0) expected[t] = v;
            }
        }
        blit_transparent(c.x, c.y, block.data(), c.width, c.height, target.data());
        EXPECT_EQ(target, expected) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
}

TEST(Blur, ClearsItsBordersAndKeepsTheLastPixelOfRow198) {
    std::vector<uint8_t> frame(FRAME_SIZE);
    for (int i = 0; i < FRAME_SIZE; ++i) frame[i] = static_cast<uint8_t>(37 + i * 13);
    uint8_t last_of_row_198 = frame[63679];
    blur_frame(frame.data());
    for (int i = 0; i <= 1280; ++i) ASSERT_EQ(frame[i], 0) << i;
    for (int i = 63680; i < FRAME_SIZE; ++i) ASSERT_EQ(frame[i], 0) << i;
    EXPECT_EQ(frame[63679], last_of_row_198);
    EXPECT_NE(frame[1281], 0);
}

TEST(Blur, SmearsInPlaceTowardsTheLowerRight) {
    // One bright pixel at (100, 100): pixels processed after it see the new
    // values of their left and upper neighbours.
    std::vector<uint8_t> frame(FRAME_SIZE, 0);
    auto at = [&](int x, int y) -> uint8_t& { return frame[y * 320 + x]; };
    at(100, 100) = 255;
    blur_frame(frame.data());
    EXPECT_EQ(at(100, 99), 63);   // its lower neighbour was 255
    EXPECT_EQ(at(101, 99), 15);   // left neighbour's new 63
    EXPECT_EQ(at(99, 100), 63);   // right neighbour was 255
    EXPECT_EQ(at(100, 100), 31);  // (63 left + 63 above) / 4: its own value is not used
    EXPECT_EQ(at(101, 100), 11);  // (31 + 15) / 4
    EXPECT_EQ(at(99, 101), 15);   // 63 above
    EXPECT_EQ(at(100, 101), 11);  // (15 left + 31 above) / 4
    EXPECT_EQ(at(99, 99), 0);
}

TEST(Blur, FrameOfOneColourKeepsItBelowTheClearedRows) {
    // The top row has no upper neighbours; taking the pixel's own value there
    // keeps a uniform frame uniform.
    std::vector<uint8_t> frame(FRAME_SIZE, 200);
    blur_frame(frame.data());
    for (int i = 1281; i < 63680; ++i) ASSERT_EQ(frame[i], 200) << i;
}

TEST(Overlay, EraseClearsAndCompositeCopiesUnderNonZeroOverlayPixels) {
    std::vector<uint8_t> overlay(FRAME_SIZE, 0), target(FRAME_SIZE, 9);
    overlay[0] = 3;
    overlay[31999] = 4;
    overlay[63999] = 5;
    erase_overlay(overlay.data(), target.data());
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target[31999], 0);
    EXPECT_EQ(target[63999], 0);
    EXPECT_EQ(std::count(target.begin(), target.end(), 9), FRAME_SIZE - 3);
    std::fill(target.begin(), target.end(), 9);
    composite_overlay(overlay.data(), target.data());
    EXPECT_EQ(target[0], 3);
    EXPECT_EQ(target[31999], 4);
    EXPECT_EQ(target[63999], 5);
    EXPECT_EQ(std::count(target.begin(), target.end(), 9), FRAME_SIZE - 3);
}

TEST(Credits, TwoPicturesScrollAsOneStrip) {
    for (int i = 0; i < FRAME_SIZE; ++i) {
        show_pictures.credits1[i] = static_cast<uint8_t>(1 + i % 200);
        show_pictures.credits2[i] = static_cast<uint8_t>(201 + i % 50);
    }
    for (int32_t position : {200, 199, 0, -1, -100, -199, -200, -201, -399, -400, INT32_MIN, INT32_MAX}) {
        std::memset(back_buffer, 0, FRAME_SIZE);
        draw_credits(position);
        for (int y = 0; y < 200; ++y) {
            int64_t strip_row = int64_t{y} - position;  // row of the 400-row strip at frame row y
            for (int x = 0; x < 320; x += 7) {
                uint8_t expected = 0;
                if (strip_row >= 0 && strip_row < 200) expected = show_pictures.credits1[strip_row * 320 + x];
                if (strip_row >= 200 && strip_row < 400) expected = show_pictures.credits2[(strip_row - 200) * 320 + x];
                ASSERT_EQ(back_buffer[y * 320 + x], expected) << "position " << position << " row " << y;
            }
        }
    }
}

}  // namespace
