#include "show/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "show/pictures.h"
#include "show/screen.h"

namespace {

// The ripple's tables: built once (distances, row starts) and per frame (ripple).
struct RippleTables {
    int32_t distance_table[FRAME_SIZE];  // trunc(distance of the pixel from (160, 100)), 0..188
    int32_t row_offset[SCREEN_HEIGHT];   // y * 320
    int32_t ripple_table[FRAME_SIZE];    // trunc(300 sin(i pi / frame)), -300..300
};

RippleTables ripple;

// The angle factor is this decimal, not the full-precision pi: it decides
// which distances of frame 1 and 2 round to a displacement.
constexpr double RIPPLE_ANGLE = 3.141592654;
constexpr double RIPPLE_AMPLITUDE = 300.0;
constexpr int RIPPLE_SHIFT = 8;

using Pixels16 = uint8_t __attribute__((vector_size(16)));

// Appends one row's visible span of a transparent copy: the row's pixels whose
// linear target index falls inside the frame.
void blit_row(const uint8_t* source, int64_t row_start, int32_t width, uint8_t* target) {
    int64_t first = std::max<int64_t>(0, -row_start);
    int64_t end = std::min<int64_t>(width, FRAME_SIZE - row_start);
    uint8_t* out = target + row_start;
    // Sixteen pixels at a time: every one is stored, a transparent one with
    // the value it has.
    int64_t c = first;
    for (; c + 16 <= end; c += 16) {
        Pixels16 in, under;
        std::memcpy(&in, source + c, 16);
        std::memcpy(&under, out + c, 16);
        Pixels16 result = in | (under & reinterpret_cast<Pixels16>(in == 0));
        std::memcpy(out + c, &result, 16);
    }
    for (; c < end; ++c) {
        uint8_t v = source[c];
        if (v != 0) out[c] = v;
    }
}

}  // namespace

void build_ripple_tables() {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            int dx = x - 160, dy = y - 100;
            ripple.distance_table[y * SCREEN_WIDTH + x] =
                static_cast<int32_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        }
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) ripple.row_offset[y] = y * SCREEN_WIDTH;
}

void draw_ripple(int32_t frame) {
    // A frame below 1 has no ripple period; it shows the logo unchanged
    // instead of dividing by zero.
    if (frame < 1) {
        std::memset(ripple.ripple_table, 0, sizeof ripple.ripple_table);
    } else {
        for (int i = 0; i < FRAME_SIZE; ++i) {
            ripple.ripple_table[i] =
                static_cast<int32_t>(RIPPLE_AMPLITUDE * std::sin(i * RIPPLE_ANGLE / frame));
        }
    }
    const uint8_t* logo = show_pictures.logo;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            int32_t o = ripple.row_offset[y] + x;
            int32_t s = ripple.ripple_table[ripple.distance_table[o]] >> RIPPLE_SHIFT;
            // The displacement runs along the linear index, wrapping at 64 KiB;
            // the three pixels whose source then lies past the picture
            // ((0, 0), (1, 0), (319, 199)) read colour 0.
            int32_t source = (o + s) & 0xFFFF;
            back_buffer[o] = source < FRAME_SIZE ? logo[source] : 0;
        }
    }
}

// Only the linear target index is clipped: a block that reaches past the right
// edge goes on at the start of the next row, as the show's pictures expect.
void blit_transparent(int32_t x, int32_t y, const uint8_t* source, int32_t width, int32_t height,
                      uint8_t* target) {
    if (width <= 0 || height <= 0) return;
    for (int32_t r = 0; r < height; ++r) {
        int64_t row_start = (int64_t{y} + r) * SCREEN_WIDTH + x;
        if (row_start >= FRAME_SIZE) break;
        if (row_start + width <= 0) continue;
        blit_row(source + static_cast<int64_t>(r) * width, row_start, width, target);
    }
}

void erase_overlay(const uint8_t* __restrict overlay, uint8_t* __restrict target) {
    // Stores every pixel, unchanged where the overlay is clear: a loop the
    // compiler turns into vector code.
    for (int i = 0; i < FRAME_SIZE; ++i) target[i] = overlay[i] != 0 ? 0 : target[i];
}

void composite_overlay(const uint8_t* __restrict overlay, uint8_t* __restrict target) {
    for (int i = 0; i < FRAME_SIZE; ++i) target[i] = overlay[i] != 0 ? overlay[i] : target[i];
}

void draw_credits(int32_t position) {
    // The second picture's offset is kept in range; any position that far off
    // the frame draws nothing anyway.
    int64_t second = std::min<int64_t>(int64_t{position} + SCREEN_HEIGHT, INT32_MAX);
    blit_transparent(0, position, show_pictures.credits1, SCREEN_WIDTH, SCREEN_HEIGHT, back_buffer);
    blit_transparent(0, static_cast<int32_t>(second), show_pictures.credits2, SCREEN_WIDTH, SCREEN_HEIGHT,
                     back_buffer);
}
