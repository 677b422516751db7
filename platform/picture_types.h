// The picture types that the platform, the show and the renderer share:
// 320x200 frames of palette indices, 6-bit palettes, and the 778-byte head of
// picture and texture files.
#pragma once

#include <cstdint>

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr int FRAME_SIZE = SCREEN_WIDTH * SCREEN_HEIGHT;  // 64000

// Pixel (x, y) at y * 320 + x, one palette index per byte.
using FrameBuffer = uint8_t[FRAME_SIZE];

// 256 entries of red, green, blue; entry e at bytes 3e, 3e+1, 3e+2; 0..63.
struct Palette {
    uint8_t rgb[768];
};

constexpr int IMAGE_HEAD_SIZE = 778;

struct ImageHead {
    uint8_t header[10];  // not interpreted
    Palette palette;
};
static_assert(sizeof(ImageHead) == IMAGE_HEAD_SIZE);
