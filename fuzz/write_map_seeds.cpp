// Writes the map fuzz target's small seeds: the 6x5 F picture in every kind
// of every format the decoders read (depths, palettes, alpha, run-length
// coding, row orders, interlacing), a JPEG of each coding, and a PNG with
// the colour-space chunks the export takes out.
//   fuzz_write_map_seeds DIR
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/maps/map_writers.h"

namespace {

// Kind is the TGA image type without its run-length bit: 1 colour-mapped, 2 true colour, 3 grey.
// Run-length coding is the separate rle flag, so tga(3, 8, true, false) asks for a run-length grey
// file. rle and top_down are neighbouring bools, and swapping them in a call still compiles. The
// defaults suit files without alpha; a picture with alpha has to pass alpha_bits, as in tga(2, 16,
// true, false, 24, 1) for one bit of mask.
TgaOptions tga(int kind, int bits, bool rle, bool top_down, int map_bits = 24, int alpha_bits = 0) {
    TgaOptions o;
    o.kind = kind, o.bits = bits, o.rle = rle, o.top_down = top_down, o.map_bits = map_bits;
    o.alpha_bits = alpha_bits;
    return o;
}

// Compression takes the BMP codes: 0 plain, 1 RLE8, 2 RLE4, 3 bit fields. RLE8 goes with 8 bits
// and RLE4 with 4. The masks are not set here, so a caller that passes 3 fills them in afterwards.
BmpOptions bmp(int bits, int compression, int header_size, bool top_down) {
    BmpOptions o;
    o.bits = bits, o.compression = compression, o.header_size = header_size, o.top_down = top_down;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong call returns 2 before any picture is made; a seed that cannot be written returns 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_write_map_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Each picture is paired below with formats that can hold it: the two-colour one with the
    // 1-bit BMP, the mask with 16-bit TGA and transparent GIF.
    const TestPicture colour = test_picture(PICTURE_COLOUR), alpha = test_picture(PICTURE_COLOUR_ALPHA);
    const TestPicture mask = test_picture(PICTURE_COLOUR_MASK), grey = test_picture(PICTURE_GREY);
    const TestPicture grey_alpha = test_picture(PICTURE_GREY_ALPHA), two = test_picture(PICTURE_TWO_COLOUR);
    BmpOptions fields = bmp(32, 3, 124, false);
    // Masks run red, green, blue, alpha, one whole byte each.
    fields.masks[0] = 0xFF0000, fields.masks[1] = 0xFF00, fields.masks[2] = 0xFF, fields.masks[3] = 0xFF000000;
    BmpOptions fields16 = bmp(16, 3, 40, true);
    // Five, six and five bits, which together fill 0xFFFF without overlap; no alpha mask is set.
    fields16.masks[0] = 0xF800, fields16.masks[1] = 0x07E0, fields16.masks[2] = 0x001F;
    // Each of these changes one flag, so its seed differs from the plain JPEG in that respect
    // alone.
    JpegOptions grey_jpeg, progressive, arithmetic, cmyk;
    grey_jpeg.grey = true;
    progressive.progressive = true;
    arithmetic.arithmetic = true;
    cmyk.cmyk = true;
    const TestPicture gradient = test_gradient(24, 16);
    // Used twice in the table: as a seed of its own, and as the base that the three nested calls
    // add gAMA, pHYs and iCCP to.
    const std::vector<uint8_t> png = test_png(alpha, PNG_COLOR_TYPE_RGBA, 8, false);
    // Every file is built in memory here before the first one is written. The names become file
    // names, so they must stay distinct.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> seeds = {
        {"tga-24.tga", test_tga(colour, tga(2, 24, false, false))},
        {"tga-32-rle-top.tga", test_tga(alpha, tga(2, 32, true, true, 24, 8))},
        {"tga-16-rle.tga", test_tga(mask, tga(2, 16, true, false, 24, 1))},
        {"tga-15.tga", test_tga(colour, tga(2, 15, false, true))},
        {"tga-mapped-rle.tga", test_tga(alpha, tga(1, 8, true, false, 32, 8))},
        {"tga-mapped-16.tga", test_tga(colour, tga(1, 8, false, true, 16))},
        {"tga-grey-rle.tga", test_tga(grey, tga(3, 8, true, false))},
        {"tga-grey-alpha.tga", test_tga(grey_alpha, tga(3, 16, false, true, 24, 8))},
        {"bmp-1.bmp", test_bmp(two, bmp(1, 0, 40, false))},
        {"bmp-4.bmp", test_bmp(colour, bmp(4, 0, 40, false))},
        {"bmp-8-core.bmp", test_bmp(colour, bmp(8, 0, 12, false))},
        {"bmp-rle8.bmp", test_bmp(colour, bmp(8, 1, 40, false))},
        {"bmp-rle4.bmp", test_bmp(colour, bmp(4, 2, 40, false))},
        {"bmp-16.bmp", test_bmp(colour, bmp(16, 0, 40, false))},
        {"bmp-16-fields.bmp", test_bmp(colour, fields16)},
        {"bmp-24-top.bmp", test_bmp(colour, bmp(24, 0, 108, true))},
        {"bmp-32.bmp", test_bmp(alpha, bmp(32, 0, 40, false))},
        {"bmp-32-fields.bmp", test_bmp(alpha, fields)},
        {"sgi-grey.sgi", test_sgi(grey, 1, 1, false)},
        {"sgi-grey-alpha-rle.sgi", test_sgi(grey_alpha, 2, 1, true)},
        {"sgi-rgb-rle.rgb", test_sgi(colour, 3, 1, true)},
        {"sgi-rgba-16.rgb", test_sgi(alpha, 4, 2, false)},
        {"sgi-rgba-16-rle.rgb", test_sgi(alpha, 4, 2, true)},
        {"png-rgba.png", png},
        {"png-palette-trns.png", test_png(alpha, PNG_COLOR_TYPE_PALETTE, 8, false)},
        {"png-grey-16-interlaced.png", test_png(grey, PNG_COLOR_TYPE_GRAY, 16, true)},
        {"png-grey-alpha.png", test_png(grey_alpha, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true)},
        {"png-colour-space.png",
         test_png_with_chunk(test_png_with_chunk(test_png_with_chunk(png, "gAMA", {0, 0, 0xB1, 0x8F}), "pHYs",
                                                 {0, 0, 11, 19, 0, 0, 5, 0, 1}),
                             "iCCP", {'p', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1})},
        {"gif.gif", test_gif(colour, false)},
        {"gif-transparent-interlaced.gif", test_gif(mask, true)},
        {"jpeg.jpg", test_jpeg(gradient, JpegOptions{})},
        {"jpeg-grey.jpg", test_jpeg(gradient, grey_jpeg)},
        {"jpeg-progressive.jpg", test_jpeg(gradient, progressive)},
        {"jpeg-arithmetic.jpg", test_jpeg(gradient, arithmetic)},
        {"jpeg-cmyk.jpg", test_jpeg(gradient, cmyk)},
    };
    for (const auto& [name, bytes] : seeds) {
        // "gif.gif" becomes DIR/written-gif.gif. The first failure ends the run and leaves the
        // seeds already written in place.
        if (!test_write_file(dir + "/written-" + name, bytes)) {
            std::fprintf(stderr, "fuzz_write_map_seeds: cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}
