// Writer of the show's picture (.sci) and texture (.raw) files.
//
// Both are a 778-byte head followed by one palette index per pixel, row by
// row from the top. The head is 10 header bytes and then 256 palette entries
// of red, green and blue, 6-bit components (0..63) as the palette registers
// take them. The show skips the header bytes; the pack fills them with
// "m13", a kind letter ('P' for a 320x200 picture, 'T' for a 256x256
// texture), the width and the height as little-endian 16-bit numbers and two
// zero bytes, so a person or a tool can tell the files apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture_types.h"

constexpr int IMAGE_PICTURE_WIDTH = 320;
constexpr int IMAGE_PICTURE_HEIGHT = 200;
constexpr int IMAGE_TEXTURE_SIDE = 256;

// A picture or texture in palette indices; pixel (x, y) at y * width + x.
struct IndexedImage {
    int width = 0;
    int height = 0;
    Palette palette{};
    std::vector<uint8_t> pixels;
};

// The file's bytes: head, then pixels. Fails (false, with a reason) when the
// image is neither 320x200 nor 256x256, when its pixel count does not match
// its size, or when a palette component is above 63.
bool image_file_bytes(const IndexedImage& image, std::vector<uint8_t>* bytes,
                      std::string* error);

// Writes bytes to path, replacing what was there; false with a reason when
// the file cannot be written completely.
bool image_write_bytes(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string* error);
