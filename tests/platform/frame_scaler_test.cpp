// The window picture: the screen scaled to 4:3 into a 32-bit surface, and
// redrawn only where a frame changed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/frame_scaler.h"

namespace {

constexpr uint32_t BORDER = 0xFF000000u;

struct Surface {
    int width, height, pitch;  // pitch in bytes
    std::vector<uint8_t> bytes;
    Surface(int w, int h, int extra_pixels) : width(w), height(h), pitch((w + extra_pixels) * 4) {
        bytes.assign(static_cast<size_t>(pitch) * h, 0xAB);
    }
    uint32_t at(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + static_cast<size_t>(y) * pitch + 4 * x, 4);
        return v;
    }
};

struct Colours {
    uint32_t value[256];
    explicit Colours(uint32_t salt) {
        for (int i = 0; i < 256; ++i) value[i] = (static_cast<uint32_t>(i) * 2654435761u) ^ salt;
    }
};

std::vector<uint8_t> pattern(int seed) {
    std::vector<uint8_t> screen(FRAME_SIZE);
    for (int i = 0; i < FRAME_SIZE; ++i) screen[i] = static_cast<uint8_t>((i * 7 + i / 320 * 13 + seed) ^ (i >> 5));
    return screen;
}

// What the surface must show: the nearest screen pixel inside the picture's
// area, the border colour around it.
void expect_picture(const Surface& s, const std::vector<uint8_t>& screen, const Colours& colours) {
    VgaArea area = vga_shown_area(std::min(s.width, FRAME_SCALER_MAX_SIDE), std::min(s.height, FRAME_SCALER_MAX_SIDE));
    area.x = (s.width - area.width) / 2;
    area.y = (s.height - area.height) / 2;
    int wrong = 0;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            int ax = x - area.x, ay = y - area.y;
            uint32_t want = BORDER;
            if (ax >= 0 && ay >= 0 && ax < area.width && ay < area.height)
                want = colours.value[screen[(ay * SCREEN_HEIGHT / area.height) * SCREEN_WIDTH + ax * SCREEN_WIDTH / area.width]];
            if (s.at(x, y) != want && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " of " << s.width << "x" << s.height;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Nothing written past a row's width, in the pitch's padding.
    for (int y = 0; y < s.height; ++y)
        for (int b = s.width * 4; b < s.pitch; ++b) ASSERT_EQ(s.bytes[static_cast<size_t>(y) * s.pitch + b], 0xAB);
}

int draw(FrameScaler* scaler, Surface* s, const std::vector<uint8_t>& screen, const std::vector<uint8_t>* previous,
         const Colours& colours, bool clear, FrameRect* rects) {
    return frame_scaler_draw(scaler, screen.data(), previous ? previous->data() : nullptr, colours.value,
                             s->bytes.data(), s->pitch, clear, BORDER, rects);
}

struct SizeCase {
    int width, height, extra;
};

TEST(FrameScaler, WholePictureAtEverySizeMatchesTheNearestPixel) {
    // The default window, a wide screen, the smallest whole factor, odd sizes
    // with borders and an unaligned row start, and surfaces smaller than the
    // picture (its middle shows, nothing is written outside).
    const SizeCase cases[] = {{1280, 960, 0}, {1920, 1080, 0}, {320, 240, 0}, {701, 499, 3},
                              {960, 1000, 1}, {100, 80, 0},  {319, 500, 2}, {1, 1, 0}};
    FrameRect rects[FRAME_SCALER_MAX_RECTS];
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        FrameScaler scaler;
        frame_scaler_prepare(&scaler, c.width, c.height);
        Surface s(c.width, c.height, c.extra);
        Colours colours(0x1234);
        std::vector<uint8_t> screen = pattern(1);
        int count = draw(&scaler, &s, screen, nullptr, colours, true, rects);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(rects[0].x, 0);
        EXPECT_EQ(rects[0].y, 0);
        EXPECT_EQ(rects[0].width, c.width);
        EXPECT_EQ(rects[0].height, c.height);
        expect_picture(s, screen, colours);
    }
}

TEST(FrameScaler, LaterFramesRedrawOnlyTheChangedBandsAndEndUpWhole) {
    const SizeCase cases[] = {{1280, 960, 0}, {701, 499, 3}, {100, 80, 0}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        FrameScaler scaler;
        frame_scaler_prepare(&scaler, c.width, c.height);
        Surface s(c.width, c.height, c.extra);
        Colours colours(0x77);
        FrameRect rects[FRAME_SCALER_MAX_RECTS];
        std::vector<uint8_t> first = pattern(0);
        draw(&scaler, &s, first, nullptr, colours, true, rects);

        // The same frame again: nothing to write.
        std::vector<uint8_t> before = s.bytes;
        EXPECT_EQ(draw(&scaler, &s, first, &first, colours, false, rects), 0);
        EXPECT_EQ(s.bytes, before);

        // Two separate bands of change, one a single pixel, one a block.
        std::vector<uint8_t> second = first;
        second[10 * SCREEN_WIDTH + 5] ^= 0xFF;
        for (int y = 100; y < 120; ++y)
            for (int x = 150; x < 200; ++x) second[y * SCREEN_WIDTH + x] += 1;
        int count = draw(&scaler, &s, second, &first, colours, false, rects);
        expect_picture(s, second, colours);
        if (c.width == 1280) {
            // 4 columns per pixel, changes written in whole blocks of 4
            // pixels; rows 10 and 100..119 at 4.8 rows each.
            ASSERT_EQ(count, 2);
            EXPECT_EQ(rects[0].x, 16);
            EXPECT_EQ(rects[0].width, 16);
            EXPECT_EQ(rects[0].y, 48);
            EXPECT_EQ(rects[0].height, 5);
            EXPECT_EQ(rects[1].x, 592);
            EXPECT_EQ(rects[1].width, 208);
            EXPECT_EQ(rects[1].y, 480);
            EXPECT_EQ(rects[1].height, 96);
        }
        // Every rect lies inside the surface.
        for (int i = 0; i < count; ++i) {
            EXPECT_GE(rects[i].x, 0);
            EXPECT_GE(rects[i].y, 0);
            EXPECT_LE(rects[i].x + rects[i].width, c.width);
            EXPECT_LE(rects[i].y + rects[i].height, c.height);
        }

        // Two changes far apart in one row: the unchanged blocks between
        // them are not written (poisoned here, they stay so).
        if (c.width == 1280) {
            std::vector<uint8_t> fourth = second;
            fourth[50 * SCREEN_WIDTH + 10] ^= 1;
            fourth[50 * SCREEN_WIDTH + 300] ^= 1;
            const int poisoned_x = 4 * 100, poisoned_y = 240;  // screen pixel (100, 50)
            std::memset(s.bytes.data() + poisoned_y * s.pitch + 4 * poisoned_x, 0x5A, 16);
            ASSERT_EQ(draw(&scaler, &s, fourth, &second, colours, false, rects), 1);
            EXPECT_EQ(rects[0].x, 32);
            EXPECT_EQ(rects[0].width, 4 * 304 - 32);
            EXPECT_EQ(s.at(poisoned_x, poisoned_y), 0x5A5A5A5Au);
            EXPECT_EQ(s.at(4 * 10, poisoned_y), colours.value[fourth[50 * SCREEN_WIDTH + 10]]);
            EXPECT_EQ(s.at(4 * 300 + 3, poisoned_y + 4), colours.value[fourth[50 * SCREEN_WIDTH + 300]]);
            std::memset(s.bytes.data() + poisoned_y * s.pitch + 4 * poisoned_x, 0, 16);
            draw(&scaler, &s, second, nullptr, colours, false, rects);
        }

        // A wholly different frame, then a resize of the tables.
        std::vector<uint8_t> third = pattern(9);
        draw(&scaler, &s, third, &second, colours, false, rects);
        expect_picture(s, third, colours);
    }
}

TEST(FrameScaler, APaletteStepRedrawsOnlyThePixelsOfTheEntriesItChanged) {
    FrameScaler scaler;
    frame_scaler_prepare(&scaler, 1280, 960);
    Surface s(1280, 960, 0);
    FrameRect rects[FRAME_SCALER_MAX_RECTS];
    // Black everywhere but a block of colour 7 in rows 20..29.
    std::vector<uint8_t> screen(FRAME_SIZE, 0);
    for (int y = 20; y < 30; ++y)
        for (int x = 40; x < 60; ++x) screen[y * SCREEN_WIDTH + x] = 7;
    Colours before(1);
    draw(&scaler, &s, screen, nullptr, before, true, rects);

    // A step that changes entry 7 (and entry 9, which no pixel uses): the
    // black pixels are not written again (poisoned here, they stay so).
    Colours after = before;
    after.value[7] ^= 0x00FFFFFFu;
    after.value[9] ^= 0x00FFFFFFu;
    std::memset(s.bytes.data() + 10 * s.pitch, 0x5A, 16);
    ASSERT_EQ(draw(&scaler, &s, screen, &screen, after, false, rects), 1);
    EXPECT_EQ(rects[0].x, 160);
    EXPECT_EQ(rects[0].width, 80);
    EXPECT_EQ(rects[0].y, 96);
    EXPECT_EQ(rects[0].height, 48);
    EXPECT_EQ(s.at(0, 10), 0x5A5A5A5Au);
    for (int x = 0; x < 4; ++x) std::memcpy(s.bytes.data() + 10 * s.pitch + 4 * x, &after.value[0], 4);
    expect_picture(s, screen, after);

    // A step and a changed pixel together, then the same colours again.
    std::vector<uint8_t> moved = screen;
    moved[100 * SCREEN_WIDTH + 200] = 3;
    Colours third = after;
    third.value[0] ^= 0x00010101u;  // the black background changes too: everything
    ASSERT_EQ(draw(&scaler, &s, moved, &screen, third, false, rects), 1);
    EXPECT_EQ(rects[0].height, 960);
    expect_picture(s, moved, third);
    EXPECT_EQ(draw(&scaler, &s, moved, &moved, third, false, rects), 0);
}

TEST(FrameScaler, ResizeRebuildsTheTablesForTheNewSurface) {
    FrameScaler scaler;
    frame_scaler_prepare(&scaler, 1280, 960);
    EXPECT_EQ(scaler.factor, 4);
    frame_scaler_prepare(&scaler, 640, 480);
    EXPECT_EQ(scaler.factor, 2);
    Surface s(640, 480, 0);
    Colours colours(5);
    FrameRect rects[FRAME_SCALER_MAX_RECTS];
    std::vector<uint8_t> screen = pattern(3);
    draw(&scaler, &s, screen, nullptr, colours, true, rects);
    expect_picture(s, screen, colours);
    // A surface wider than the tables serve keeps the factor that fits them.
    frame_scaler_prepare(&scaler, 20000, 7000);
    EXPECT_EQ(scaler.factor, FRAME_SCALER_MAX_SIDE / SCREEN_WIDTH);
    EXPECT_EQ(scaler.area.x, (20000 - scaler.area.width) / 2);
}

}  // namespace
