// Picture and texture files for tests: a 778-byte head (10 header bytes and a
// palette) and the pixels, written from the test with contents it chooses,
// and a folder that holds a whole generated show data set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture_types.h"

// The bytes of an image file: header bytes filled with header_fill, then the
// palette, then the pixels.
std::vector<uint8_t> image_file_bytes(const Palette& palette, const std::vector<uint8_t>& pixels,
                                      uint8_t header_fill = 0);
bool write_bytes_file(const std::string& path, const std::vector<uint8_t>& bytes);

// A palette that differs for every seed, with components over the whole
// 0..63 range (so 61..63 occur) and entry 255 at (63, 63, 63).
Palette test_palette(int seed);

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Changes the current folder for the object's life.
struct ScopedCurrentFolder {
    explicit ScopedCurrentFolder(const std::string& path);
    ~ScopedCurrentFolder();
    std::string previous;
};

// The show's data set: 14 pictures and 7 textures.
//   - Each overlay picture (code, gfx, the seven names) is 0 but for one
//     marker pixel in row 0: column SHOW_MARK_COLUMN[i] holds SHOW_MARK_VALUE + i,
//     in the order code, gfx, music, tavo, rel, punda, miro, ek, dolan.
//   - logo, break, demos, credits1 and credits2 are patterns with no 0 pixel
//     (value 1 + (index * 7 + k * 31) % 255 for picture k), so every pixel shows.
//   - Each file has its own palette (test_palette(k)).
constexpr int SHOW_MARK_COUNT = 9;
constexpr int SHOW_MARK_VALUE = 200;
int show_mark_column(int i);  // 10 + 3 * i
// Pixel value of pattern picture k at index i.
uint8_t show_pattern_pixel(int k, int i);
// Writes the data set into folder. Pattern pictures: logo 0, break 1, demos 2, credits1 3, credits2 4.
void write_show_data(const std::string& folder);
