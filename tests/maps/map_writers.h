// Small picture files of every map format, written here from RGBA pixels so
// that the decoders' tests (and the map fuzz target's seeds) hold exactly
// the case they show: each depth, palette, alpha, run-length coding and row
// order. TGA, BMP and SGI are written by hand; PNG, JPEG and GIF through the
// libraries' own encoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// RGBA pixels, row 0 at the top.
struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The 6x5 "F" picture: no symmetry, odd size, colours that show a swap of
// red and blue, runs of one colour that cross row ends. Every colour
// component is 0 or 255, so 5-bit formats keep them exactly.
enum TestPictureKind {
    PICTURE_COLOUR,        // eight colours, opaque
    PICTURE_COLOUR_ALPHA,  // the same, the background transparent, one pixel half so
    PICTURE_COLOUR_MASK,   // the same, the background transparent (alpha 0 or 255 only)
    PICTURE_GREY,          // eight grey levels, opaque
    PICTURE_GREY_ALPHA,    // the same with the colour picture's alpha
    PICTURE_TWO_COLOUR,    // black and white
};
TestPicture test_picture(TestPictureKind kind);

// A picture of width x height with colours that vary smoothly (for JPEG).
TestPicture test_gradient(int width, int height);

// TGA. kind 1 colour-mapped (8-bit indices, a map of map_bits), 2 true
// colour of `bits`, 3 grey (8, or 16 with alpha); run-length coded when
// rle; origin at the top-left when top_down (else bottom-left), from the
// right when right_to_left. alpha_bits go into the descriptor.
struct TgaOptions {
    int kind = 2;
    int bits = 24;
    int map_bits = 24;
    bool rle = false;
    bool top_down = false;
    bool right_to_left = false;
    int alpha_bits = 0;
};
std::vector<uint8_t> test_tga(const TestPicture& picture, const TgaOptions& options);

// BMP. bits 1, 4, 8 through a palette; 16 as 5-5-5, 24, 32 with the alpha
// in the fourth byte. compression 0 (none), 1 RLE8, 2 RLE4, 3 bit fields
// (masks given); header_size 12 (core), 40 (info), 108 or 124; rows
// top-down when top_down.
struct BmpOptions {
    int bits = 24;
    int compression = 0;
    int header_size = 40;
    bool top_down = false;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};
std::vector<uint8_t> test_bmp(const TestPicture& picture, const BmpOptions& options);

// SGI. channels 1 (grey), 2 (grey, alpha), 3 (RGB), 4 (RGBA); 1 or 2 bytes
// a sample; verbatim or run-length.
std::vector<uint8_t> test_sgi(const TestPicture& picture, int channels, int bytes_per_sample, bool rle);

// PNG through libpng: colour_type as PNG_COLOR_TYPE_* (palette pictures
// get a tRNS chunk when the picture has alpha), bit_depth 8 or 16,
// interlaced with Adam7 when asked.
std::vector<uint8_t> test_png(const TestPicture& picture, int colour_type, int bit_depth, bool interlaced);

// The PNG with a chunk of `type` and `data` put in after IHDR.
std::vector<uint8_t> test_png_with_chunk(const std::vector<uint8_t>& png, const char* type,
                                         const std::vector<uint8_t>& data);

// JPEG through libjpeg: quality 0..100; grey, progressive, arithmetic coded
// or CMYK (inverted, as Adobe's writers store it) when asked.
struct JpegOptions {
    int quality = 95;
    bool grey = false;
    bool progressive = false;
    bool arithmetic = false;
    bool cmyk = false;
};
std::vector<uint8_t> test_jpeg(const TestPicture& picture, const JpegOptions& options);

// GIF through giflib: the picture's colours as the global colour table,
// alpha 0 as the transparent index when it has any, interlaced when asked.
std::vector<uint8_t> test_gif(const TestPicture& picture, bool interlaced);

// Writes bytes to a file; false on failure.
bool test_write_file(const std::string& path, const std::vector<uint8_t>& bytes);
