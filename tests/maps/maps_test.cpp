// The map decoders: every format gives the 6x5 F the right way round with
// its palette and alpha; a file cut at any length gives an error (or, for
// our own formats, the whole picture when only an end marker is cut); sizes
// that cannot be are refused before any pixel is read; the files that once
// broke a decoder give an error or a picture; and what the export needs
// (embedding as is, PNG without colour-space chunks, PNG written) and the
// viewer's page hold.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "maps/maps.h"
#include "platform/files.h"
#include "tests/maps/map_writers.h"

namespace {

namespace fs = std::filesystem;

// The picture with alpha 255 everywhere (a format that keeps none).
TestPicture opaque(TestPicture p) {
    // Starts at byte 3 and steps by 4, so it touches alpha bytes alone. The picture comes in by
    // value, so the caller's copy keeps its own alpha.
    for (size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
    return p;
}

// "" when the decoded image is the picture, else where it differs.
std::string difference(const MapImage& image, const TestPicture& want) {
    // The sizes must be compared first: the loop below indexes both buffers with the wanted width,
    // so a smaller decoded image would be read past its end. It also relies on each rgba holding 4
    // bytes for every pixel.
    if (image.width != want.width || image.height != want.height)
        return "size " + std::to_string(image.width) + "x" + std::to_string(image.height);
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const uint8_t* a = &image.rgba[4 * (y * want.width + x)];
            const uint8_t* b = &want.rgba[4 * (y * want.width + x)];
            // Compares the four bytes of a pixel at once, alpha included, with no tolerance. A
            // transparent pixel whose colour changed therefore counts as different too.
            if (std::memcmp(a, b, 4) != 0) {
                char text[120];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is %d %d %d %d, not %d %d %d %d", x, y, a[0], a[1],
                              a[2], a[3], b[0], b[1], b[2], b[3]);
                return text;
            }
        }
    return "";
}

// One encoded file and what decoding it must give. `want` is the result, not the source: where the
// file keeps no alpha the two differ, and the case wraps its source in opaque().
struct FormatCase {
    const char* name;
    std::vector<uint8_t> bytes;
    TestPicture want;
    MapFormat format;
};

// The parameters run from the most to the least often given. alpha_bits comes last, so a case that
// sets it has to spell out map_bits as well; that is why a 24 stands in true-colour cases that
// have no colour map.
TgaOptions tga(int kind, int bits, bool rle, bool top_down = false, bool right_to_left = false, int map_bits = 24,
               int alpha_bits = 0) {
    TgaOptions o;
    o.kind = kind, o.bits = bits, o.rle = rle, o.top_down = top_down, o.right_to_left = right_to_left;
    o.map_bits = map_bits, o.alpha_bits = alpha_bits;
    return o;
}

// Leaves the four masks at zero; a case with compression 3 goes through bmp_fields, which fills
// them.
BmpOptions bmp(int bits, int compression = 0, int header_size = 40, bool top_down = false) {
    BmpOptions o;
    o.bits = bits, o.compression = compression, o.header_size = header_size, o.top_down = top_down;
    return o;
}

// Compression 3 is what makes the masks count. An alpha mask of 0 means that the file declares no
// alpha, so the wanted picture is then opaque even if the source was not.
BmpOptions bmp_fields(int bits, int header_size, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    BmpOptions o = bmp(bits, 3, header_size);
    o.masks[0] = r, o.masks[1] = g, o.masks[2] = b, o.masks[3] = a;
    return o;
}

// The table feeds two tests, the plain decode and the cut at every length, so a new row must meet
// the rules of both: exact pixels, embedding as is for PNG alone, and at most 16 bytes that can go
// missing after the last pixel. Keep the pictures small, since the second test decodes a file of n
// bytes n + 1 times.
std::vector<FormatCase> lossless_cases() {
    const TestPicture colour = test_picture(PICTURE_COLOUR), alpha = test_picture(PICTURE_COLOUR_ALPHA);
    // The mask picture is for formats with one bit of alpha, such as 16-bit TGA and GIF: the half
    // transparent pixel of the alpha picture could not survive there.
    const TestPicture mask = test_picture(PICTURE_COLOUR_MASK), grey = test_picture(PICTURE_GREY);
    const TestPicture grey_alpha = test_picture(PICTURE_GREY_ALPHA), two = test_picture(PICTURE_TWO_COLOUR);
    return {
        {"TGA true colour 24", test_tga(colour, tga(2, 24, false)), colour, MAP_FORMAT_TGA},
        {"TGA true colour 24 top-down", test_tga(colour, tga(2, 24, false, true)), colour, MAP_FORMAT_TGA},
        {"TGA true colour 24 from the right", test_tga(colour, tga(2, 24, false, false, true)), colour, MAP_FORMAT_TGA},
        {"TGA true colour 32 with alpha", test_tga(alpha, tga(2, 32, false, false, false, 24, 8)), alpha, MAP_FORMAT_TGA},
        {"TGA true colour 32 run-length", test_tga(alpha, tga(2, 32, true, true, false, 24, 8)), alpha, MAP_FORMAT_TGA},
        {"TGA true colour 24 run-length", test_tga(colour, tga(2, 24, true)), colour, MAP_FORMAT_TGA},
        {"TGA true colour 16 with an alpha bit", test_tga(mask, tga(2, 16, false, false, false, 24, 1)), mask,
         MAP_FORMAT_TGA},
        {"TGA true colour 16 without", test_tga(mask, tga(2, 16, true)), opaque(mask), MAP_FORMAT_TGA},
        {"TGA true colour 15", test_tga(colour, tga(2, 15, false, true)), colour, MAP_FORMAT_TGA},
        {"TGA colour-mapped, 24-bit map", test_tga(colour, tga(1, 8, false)), colour, MAP_FORMAT_TGA},
        {"TGA colour-mapped, 32-bit map, run-length", test_tga(alpha, tga(1, 8, true, true, false, 32, 8)), alpha,
         MAP_FORMAT_TGA},
        {"TGA colour-mapped, 16-bit map", test_tga(colour, tga(1, 8, true, false, false, 16)), colour,
         MAP_FORMAT_TGA},
        {"TGA grey", test_tga(grey, tga(3, 8, false)), grey, MAP_FORMAT_TGA},
        {"TGA grey run-length", test_tga(grey, tga(3, 8, true, true)), grey, MAP_FORMAT_TGA},
        {"TGA grey with alpha", test_tga(grey_alpha, tga(3, 16, true, false, false, 24, 8)), grey_alpha,
         MAP_FORMAT_TGA},
        {"BMP 1 bit", test_bmp(two, bmp(1)), two, MAP_FORMAT_BMP},
        {"BMP 4 bits", test_bmp(colour, bmp(4)), colour, MAP_FORMAT_BMP},
        {"BMP 8 bits", test_bmp(colour, bmp(8)), colour, MAP_FORMAT_BMP},
        {"BMP 8 bits, core header", test_bmp(colour, bmp(8, 0, 12)), colour, MAP_FORMAT_BMP},
        {"BMP 8 bits top-down", test_bmp(colour, bmp(8, 0, 40, true)), colour, MAP_FORMAT_BMP},
        {"BMP RLE8", test_bmp(colour, bmp(8, 1)), colour, MAP_FORMAT_BMP},
        {"BMP RLE4", test_bmp(colour, bmp(4, 2)), colour, MAP_FORMAT_BMP},
        {"BMP 16 bits 5-5-5", test_bmp(colour, bmp(16)), colour, MAP_FORMAT_BMP},
        {"BMP 16 bits 5-6-5 fields", test_bmp(colour, bmp_fields(16, 40, 0xF800, 0x07E0, 0x001F, 0)), colour,
         MAP_FORMAT_BMP},
        {"BMP 24 bits", test_bmp(colour, bmp(24)), colour, MAP_FORMAT_BMP},
        {"BMP 24 bits top-down, V5 header", test_bmp(colour, bmp(24, 0, 124, true)), colour, MAP_FORMAT_BMP},
        {"BMP 32 bits with alpha", test_bmp(alpha, bmp(32)), alpha, MAP_FORMAT_BMP},
        {"BMP 32 bits fields with alpha, V4 header",
         test_bmp(alpha, bmp_fields(32, 108, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF)), alpha, MAP_FORMAT_BMP},
        {"BMP 32 bits fields without alpha", test_bmp(alpha, bmp_fields(32, 40, 0xFF0000, 0xFF00, 0xFF, 0)),
         opaque(alpha), MAP_FORMAT_BMP},
        {"SGI grey", test_sgi(grey, 1, 1, false), grey, MAP_FORMAT_SGI},
        {"SGI grey and alpha, run-length", test_sgi(grey_alpha, 2, 1, true), grey_alpha, MAP_FORMAT_SGI},
        {"SGI RGB", test_sgi(colour, 3, 1, false), colour, MAP_FORMAT_SGI},
        {"SGI RGB run-length", test_sgi(colour, 3, 1, true), colour, MAP_FORMAT_SGI},
        {"SGI RGBA run-length", test_sgi(alpha, 4, 1, true), alpha, MAP_FORMAT_SGI},
        {"SGI RGBA 16 bits", test_sgi(alpha, 4, 2, false), alpha, MAP_FORMAT_SGI},
        {"SGI RGB 16 bits run-length", test_sgi(colour, 3, 2, true), colour, MAP_FORMAT_SGI},
        {"PNG RGB", test_png(colour, PNG_COLOR_TYPE_RGB, 8, false), colour, MAP_FORMAT_PNG},
        {"PNG RGBA interlaced", test_png(alpha, PNG_COLOR_TYPE_RGBA, 8, true), alpha, MAP_FORMAT_PNG},
        {"PNG RGBA 16 bits", test_png(alpha, PNG_COLOR_TYPE_RGBA, 16, false), alpha, MAP_FORMAT_PNG},
        {"PNG palette with tRNS", test_png(alpha, PNG_COLOR_TYPE_PALETTE, 8, false), alpha, MAP_FORMAT_PNG},
        {"PNG palette interlaced", test_png(colour, PNG_COLOR_TYPE_PALETTE, 8, true), colour, MAP_FORMAT_PNG},
        {"PNG grey", test_png(grey, PNG_COLOR_TYPE_GRAY, 8, false), grey, MAP_FORMAT_PNG},
        {"PNG grey 16 bits", test_png(grey, PNG_COLOR_TYPE_GRAY, 16, true), grey, MAP_FORMAT_PNG},
        {"PNG grey and alpha", test_png(grey_alpha, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false), grey_alpha,
         MAP_FORMAT_PNG},
        {"GIF", test_gif(colour, false), colour, MAP_FORMAT_GIF},
        {"GIF transparent, interlaced", test_gif(mask, true), mask, MAP_FORMAT_GIF},
    };
}

TEST(MapDecode, EveryFormatGivesTheFPictureTheRightWayRoundWithItsPaletteAndAlpha) {
    for (const FormatCase& c : lossless_cases()) {
        MapImage image;
        const std::string error = map_decode(c.bytes, &image);
        // An empty string means success. ASSERT ends the whole test at the first file that fails
        // to decode, since the checks below need its pixels; the EXPECT lines let the later cases
        // run on.
        ASSERT_EQ(error, "") << c.name;
        EXPECT_EQ(image.format, c.format) << c.name;
        EXPECT_EQ(difference(image, c.want), "") << c.name;
        // The wanted flag is worked out from the pixels, so has_alpha must tell whether some pixel
        // is not opaque, not whether the file has room for alpha. For the 16-bit TGA without an
        // alpha bit every wanted alpha is 255, so the flag must be false.
        bool alpha = false;
        for (size_t i = 3; i < c.want.rgba.size(); i += 4) alpha = alpha || c.want.rgba[i] != 255;
        EXPECT_EQ(image.has_alpha, alpha) << c.name;
        // Files written by the libraries' own encoders embed as they are.
        EXPECT_EQ(map_embeds_as_is(image), c.format == MAP_FORMAT_PNG) << c.name;
    }
}

TEST(MapDecode, AnAlphaThatIsZeroEverywhereIsAWriterThatLeftItUnset) {
    // 32-bit TGA and BMP whose fourth byte is 0 throughout show opaque.
    TestPicture none = test_picture(PICTURE_COLOUR);
    // Clears alpha but keeps the colours, so the decoder must bring back the plain opaque picture,
    // with 255 in each alpha byte.
    for (size_t i = 3; i < none.rgba.size(); i += 4) none.rgba[i] = 0;
    // The BMP is written with the same options as the "BMP 32 bits with alpha" case, which must
    // keep its alpha. The header cannot tell the two apart, so the decoder has to look at the
    // alpha of the whole picture before it decides.
    for (const auto& bytes : {test_tga(none, tga(2, 32, false)), test_bmp(none, bmp(32))}) {
        MapImage image;
        ASSERT_EQ(map_decode(bytes, &image), "");
        EXPECT_EQ(difference(image, test_picture(PICTURE_COLOUR)), "");
        EXPECT_FALSE(image.has_alpha);
    }
}

TEST(MapDecode, ATrueColourTgaStepsOverAColourMapItDoesNotUse) {
    const TestPicture picture = test_picture(PICTURE_COLOUR);
    // The file is run-length coded, so a decoder that began in the wrong place would take map
    // bytes for packet heads and lose step with the rest.
    std::vector<uint8_t> file = test_tga(picture, tga(2, 24, true));
    // Three entries of 20 bits (3 bytes each) after the 1-byte id.
    file[1] = 1, file[5] = 3, file[7] = 20;
    // Byte 19 is the first after the 18-byte header and the id. Three entries at 20 bits, rounded
    // up to 3 bytes each, make the 9 bytes put in; rounding down to 2 would leave the decoder 3
    // bytes short of the pixels.
    file.insert(file.begin() + 18 + 1, 9, 0xEE);
    MapImage image;
    ASSERT_EQ(map_decode(file, &image), "");
    EXPECT_EQ(difference(image, picture), "");
}

TEST(MapDecode, BmpRunLengthMovesLeavePixelsTransparentAndRunsStopAtTheRowsEnd) {
    // 4x3 RLE8: a row of 2 x index 1 then a run of 9 that stops at the row's
    // end; a move of 2 right and 1 up; then index 2 once and the end.
    TestPicture palette_source{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}};
    // Encodes a tiny picture just to get valid headers and a palette; by the colours wanted below,
    // index 0 is red and index 1 is blue.
    std::vector<uint8_t> file = test_bmp(palette_source, bmp(8, 1));
    uint32_t offset;
    // Bytes 10 to 13 hold the offset of the pixel data. Cutting the file there drops the encoder's
    // own codes and keeps the headers and palette, so the codes below start exactly where the
    // header says.
    std::memcpy(&offset, &file[10], 4);
    file.resize(offset);
    // One byte each is enough, because the 2 and the 1 written before left the upper bytes of both
    // fields zero.
    file[18] = 4, file[22] = 3;  // width 4, height 3
    // Traced: (2,0) gives two red, (9,1) is blue and stops after columns 2 and 3, (0,0) goes to
    // stored row 1, column 0. Then (0,2) with 2 and 1 moves to row 2, column 2, (1,1) puts one
    // blue pixel there, and (0,1) ends the picture.
    const uint8_t codes[] = {2, 0, 9, 1, 0, 0, 0, 2, 2, 1, 1, 1, 0, 1};
    file.insert(file.end(), codes, codes + sizeof codes);
    MapImage image;
    ASSERT_EQ(map_decode(file, &image), "");
    // Stored row 0 is the bottom: red red blue blue. The move lands on
    // stored row 2 (the top), column 2, where one blue pixel goes.
    const TestPicture want{4, 3, {0, 0, 0, 0,   0, 0, 0, 0,   0, 0, 255, 255, 0, 0, 0, 0,
                                  0, 0, 0, 0,   0, 0, 0, 0,   0, 0, 0, 0,     0, 0, 0, 0,
                                  255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}};
    EXPECT_EQ(difference(image, want), "");
}

TEST(MapDecode, JpegGivesThePictureWithinItsLossTheRightWayRound) {
    const TestPicture picture = test_gradient(48, 40);
    // `embeds` is what map_embeds_as_is must answer; the decoding itself has to work for all five
    // kinds alike.
    struct Case {
        const char* name;
        JpegOptions options;
        bool embeds;
    };
    JpegOptions grey, progressive, arithmetic, cmyk;
    grey.grey = true;
    progressive.progressive = true;
    arithmetic.arithmetic = true;
    cmyk.cmyk = true;
    for (const Case& c : {Case{"baseline", JpegOptions{}, true}, Case{"grey", grey, true},
                          Case{"progressive", progressive, true},
                          // Browsers do not decode these: the export writes them as PNG.
                          Case{"arithmetic", arithmetic, false}, Case{"CMYK", cmyk, false}}) {
        MapImage image;
        ASSERT_EQ(map_decode(test_jpeg(picture, c.options), &image), "") << c.name;
        ASSERT_EQ(image.width, 48) << c.name;
        ASSERT_EQ(image.height, 40) << c.name;
        EXPECT_EQ(image.format, MAP_FORMAT_JPEG);
        EXPECT_FALSE(image.has_alpha);
        EXPECT_EQ(map_embeds_as_is(image), c.embeds) << c.name;
        // Two limits work together: the mean shows an error spread over the picture, such as a
        // wrong colour conversion, and the worst one shows a few bad pixels that the mean would
        // hide.
        double total = 0;
        int worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x)
                for (int k = 0; k < 3; ++k) {
                    // A grey file has one sample a pixel, which the decoder must repeat in red,
                    // green and blue, so all three are held against the source's red.
                    const int want = c.options.grey ? picture.rgba[4 * (y * 48 + x)] : picture.rgba[4 * (y * 48 + x) + k];
                    const int d = std::abs(image.rgba[4 * (y * 48 + x) + k] - want);
                    total += d;
                    worst = std::max(worst, d);
                }
        // There are 48 x 40 x 3 = 5760 components, so the differences may add up to just under
        // 17280.
        EXPECT_LT(total / (48 * 40 * 3), 3.0) << c.name;
        EXPECT_LT(worst, 40) << c.name;
    }
}

TEST(MapDecode, TheFormatComesFromTheBytesNotTheName) {
    const std::string folder = testing::TempDir() + "map_names/";
    fs::create_directories(folder);
    const TestPicture picture = test_picture(PICTURE_COLOUR);
    // Each file carries the extension of another format. The TGA is the hard one: the format has
    // no signature at its start, so it has to be known from header fields that make sense
    // together.
    ASSERT_TRUE(test_write_file(folder + "png.tga", test_png(picture, PNG_COLOR_TYPE_RGB, 8, false)));
    ASSERT_TRUE(test_write_file(folder + "tga.jpg", test_tga(picture, tga(2, 24, true))));
    ASSERT_TRUE(test_write_file(folder + "sgi.bmp", test_sgi(picture, 3, 1, true)));
    const std::pair<const char*, MapFormat> cases[] = {
        {"png.tga", MAP_FORMAT_PNG}, {"tga.jpg", MAP_FORMAT_TGA}, {"sgi.bmp", MAP_FORMAT_SGI}};
    for (const auto& [name, format] : cases) {
        MapImage image;
        ASSERT_EQ(map_load(folder + name, &image), "") << name;
        EXPECT_EQ(image.format, format) << name;
        EXPECT_EQ(difference(image, picture), "") << name;
    }
    MapImage image;
    // A file that cannot be opened has no format yet, so the message comes without a format's name
    // in front.
    EXPECT_EQ(map_load(folder + "missing.png", &image), "cannot read");
}

TEST(MapFind, AMapIsFoundBesideItsSceneWhateverItsCaseOrPictureExtension) {
    const std::string folder = testing::TempDir() + "map_find/";
    // The map goes into a subfolder and in capitals, so both the search below the scene's folder
    // and the matching without regard to case are needed to find it.
    fs::create_directories(folder + "Textures");
    const std::vector<uint8_t> bytes = test_sgi(test_picture(PICTURE_COLOUR), 3, 1, true);
    ASSERT_TRUE(test_write_file(folder + "Textures/WOOD.RGB", bytes));
    ASSERT_TRUE(test_write_file(folder + "stone.bmp", test_bmp(test_picture(PICTURE_COLOUR), bmp(24))));
    // This file is never written: the scene's path serves to give the folder where the search
    // starts.
    const std::string scene = folder + "scene.3ds";
    // Drive, folders and backslashes of the stored name must be dropped before matching. The
    // answer carries the spelling found on disk, not the one asked for, so that it opens where
    // file names are case-sensitive.
    EXPECT_EQ(map_find(scene, "C:\\MAPS\\wood.rgb"), folder + "Textures/WOOD.RGB");
    EXPECT_EQ(map_find(scene, "wood.tga"), folder + "Textures/WOOD.RGB");  // the same name, another picture kind
    EXPECT_EQ(map_find(scene, "STONE.BMP"), folder + "stone.bmp");
    EXPECT_EQ(map_find(scene, "marble.jpg"), "");
    // This would name the parent folder, which is not a picture; it must come back empty like a
    // name that is not there.
    EXPECT_EQ(map_find(scene, ".."), "");
    RgbImage page;
    // Takes a found path straight on to loading: an empty string here means success, whereas from
    // map_find it means that nothing was found. The page has its fixed width although the picture
    // is 6 pixels wide.
    EXPECT_EQ(map_load_page(map_find(scene, "wood.tga"), &page), "");
    EXPECT_EQ(page.width, MAP_PAGE_SIZE);
}

TEST(MapDecode, AFileCutAtAnyLengthGivesAnErrorNeverAPartPicture) {
    for (const FormatCase& c : lossless_cases()) {
        MapImage whole;
        // The whole file has to decode first; otherwise the errors at every shorter length would
        // prove nothing.
        ASSERT_EQ(map_decode(c.bytes, &whole), "") << c.name;
        // Runs from the empty file to the file without its last byte.
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            const std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + n);
            MapImage image;
            const std::string error = map_decode(cut, &image);
            if (!error.empty()) {
                // On failure the image must be left without pixels and with width 0, so that a
                // caller who overlooks the error does not show the rows read so far.
                EXPECT_TRUE(image.rgba.empty() && image.width == 0) << c.name << " cut at " << n;
                continue;
            }
            // What may be cut and still decode: only the markers after the
            // last pixel (an RLE end code, PNG's IEND, GIF's trailer), and
            // then the picture is whole; a PNG or JPEG cut so is never
            // embedded as it is.
            EXPECT_GE(n + 16, c.bytes.size()) << c.name << " cut at " << n;
            EXPECT_EQ(difference(image, c.want), "") << c.name << " cut at " << n;
            EXPECT_FALSE(map_embeds_as_is(image)) << c.name << " cut at " << n;
        }
    }
    JpegOptions progressive;
    progressive.progressive = true;
    // JPEG is tested apart because its pixels are not exact. Progressive is here as well since its
    // early scans already cover the whole picture, so a cut file could pass for a complete but
    // coarse one.
    for (const auto& jpeg : {test_jpeg(test_gradient(48, 40), JpegOptions{}), test_jpeg(test_gradient(48, 40), progressive)}) {
        size_t pictures = 0;
        for (size_t n = 0; n < jpeg.size(); ++n) {
            MapImage image;
            if (map_decode(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + n), &image).empty()) {
                ++pictures;
                EXPECT_FALSE(map_embeds_as_is(image)) << "JPEG cut at " << n;
            }
        }
        // That is the file without its last byte and the file without both; any cut further in
        // must be an error.
        EXPECT_LE(pictures, 2u);  // only the end marker's two bytes
    }
}

// A head of `size` bytes, the rest zeros, with the given bytes at the start.
std::vector<uint8_t> head(std::vector<uint8_t> start, size_t size) {
    // The larger of the two sizes is taken, so a start longer than `size` is kept whole instead of
    // cut.
    start.resize(std::max(size, start.size()), 0);
    return start;
}

TEST(MapDecode, SizesThatCannotBeAreRefusedBeforeAnyPixelIsRead) {
    // `error` is the beginning of the message, not all of it: "PNG: " accepts whatever PNG fault
    // is reported first, while a longer text pins the exact reason.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // TGA heads: id 0, no map, true colour, 24 bits, width and height.
    auto tga_head = [](int kind, unsigned width, unsigned height, int bits) {
        return head({0, 0, static_cast<uint8_t>(kind), 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(width),
                     static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8),
                     static_cast<uint8_t>(bits), 0},
                    18 + 64);
    };
    // The pixel offset is 54, the 14-byte file header plus the 40-byte info header. Width and
    // height are signed because a negative height means top-down rows; INT32_MIN is the case whose
    // sign cannot be turned in 32 bits.
    auto bmp_head = [](int32_t width, int32_t height, int bits) {
        std::vector<uint8_t> b = head({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40}, 54 + 64);
        std::memcpy(&b[18], &width, 4);
        std::memcpy(&b[22], &height, 4);
        b[28] = static_cast<uint8_t>(bits);
        return b;
    };
    // SGI stores its numbers high byte first, the other way round from TGA and BMP. With storage 1
    // the header is followed by row tables: 100 rows x 3 channels x 2 tables x 4 bytes need 2400
    // bytes, far more than the 64 there are.
    auto sgi_head = [](int storage, unsigned width, unsigned height, unsigned channels) {
        return head({0x01, 0xDA, static_cast<uint8_t>(storage), 1, 0, 3, static_cast<uint8_t>(width >> 8),
                     static_cast<uint8_t>(width), static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                     static_cast<uint8_t>(channels >> 8), static_cast<uint8_t>(channels)},
                    512 + 64);
    };
    std::vector<uint8_t> png = test_png(test_picture(PICTURE_COLOUR), PNG_COLOR_TYPE_RGB, 8, false);
    png[16] = 0, png[17] = 0, png[18] = 0x4E, png[19] = 0x20;  // width 20000 (the CRC is the next fault)
    std::vector<uint8_t> jpeg = test_jpeg(test_gradient(16, 16), JpegOptions{});
    // Looks for the baseline frame marker, FF C0, from behind the two-byte start marker. Height is
    // at 5 and width at 7 from the marker, high byte first; 0x7530 is 30000. Without a match the
    // file would stay valid and the case would fail below.
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0x75, jpeg[i + 6] = 0x30, jpeg[i + 7] = 0x75, jpeg[i + 8] = 0x30;  // 30000 x 30000
            break;
        }
    std::vector<uint8_t> gif = test_gif(test_picture(PICTURE_COLOUR), false);
    gif[6] = 0xFF, gif[7] = 0xFF, gif[8] = 0xFF, gif[9] = 0xFF;  // a screen of 65535 x 65535
    // Starts behind the 6-byte signature and the 7-byte screen descriptor. The scan crosses the
    // colour table, but the picture's colours are 0 or 255 in each component, so they cannot be
    // taken for the 0x2C that opens an image. Its width and height follow 5 and 7 bytes on.
    for (size_t i = 13; i + 9 < gif.size(); ++i)
        if (gif[i] == 0x2C) {
            gif[i + 5] = 0xFF, gif[i + 6] = 0xFF, gif[i + 7] = 0xFF, gif[i + 8] = 0xFF;  // the image too
            break;
        }
    const Case cases[] = {
        {"TGA 65535 x 65535", tga_head(2, 65535, 65535, 24), "TGA: picture too large (65535 x 65535)"},
        {"TGA 1000 x 1000 in 64 bytes", tga_head(2, 1000, 1000, 24), "TGA: cut short"},
        {"TGA run-length 1000 x 1000 in 64 bytes", tga_head(10, 1000, 1000, 24), "TGA: cut short"},
        {"TGA of 7 bits", tga_head(2, 4, 4, 7), "not a PNG"},
        {"TGA colour-mapped without a map", tga_head(1, 4, 4, 8), "TGA: colour-mapped picture without a colour map"},
        {"BMP 0 wide", bmp_head(0, 4, 24), "BMP: a picture of no pixels"},
        {"BMP -4 wide", bmp_head(-4, 4, 24), "BMP: a picture of no pixels"},
        {"BMP height of -2^31", bmp_head(4, INT32_MIN, 24), "BMP: picture too large"},
        {"BMP 30000 x 30000", bmp_head(30000, 30000, 24), "BMP: picture too large"},
        {"BMP 1000 x 1000 in 64 bytes", bmp_head(1000, 1000, 24), "BMP: cut short"},
        {"BMP of 7 bits", bmp_head(4, 4, 7), "BMP: pixels of 7 bits"},
        {"SGI 65535 x 65535", sgi_head(0, 65535, 65535, 3), "SGI: picture too large"},
        {"SGI 1000 x 1000 in 64 bytes", sgi_head(0, 1000, 1000, 3), "SGI: cut short"},
        {"SGI run-length tables past the end", sgi_head(1, 100, 100, 3), "SGI: cut short"},
        {"SGI of no channels", sgi_head(0, 4, 4, 0), "SGI: a picture of no channels"},
        {"PNG 20000 wide", png, "PNG: "},
        {"JPEG 30000 x 30000", jpeg, "JPEG: picture too large (30000 x 30000)"},
        {"GIF 65535 x 65535", gif, "GIF: picture too large (65535 x 65535)"},
        {"nothing", {}, "empty file"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG, GIF, TGA, BMP or SGI picture"},
    };
    for (const Case& c : cases) {
        MapImage image;
        const std::string error = map_decode(c.bytes, &image);
        // rfind from position 0 can match at the very start alone, so this is a test for a prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
        EXPECT_TRUE(image.rgba.empty()) << c.name;
    }
}

TEST(MapDecode, FilesThatOnceBrokeADecoderGiveAnErrorOrAPicture) {
    size_t files = 0;
    // The folder comes from a macro set outside this code. A fixture may fail as JPEG, as PNG or
    // as no known format; one that fails in another decoder needs its prefix added to the check
    // below.
    for (const auto& entry : fs::directory_iterator(MODE13_MAP_FIXTURES)) {
        ++files;
        const std::string name = entry.path().filename().string();
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform_read_file(entry.path().c_str(), &bytes)) << name;
        MapImage image;
        const std::string error = map_decode(bytes, &image);
        if (error.empty()) {
            // The buffer must match the size the image claims, because map_page and the other
            // readers index by width and height. The cast comes first so that the product is
            // worked out in size_t.
            EXPECT_EQ(image.rgba.size(), static_cast<size_t>(image.width) * image.height * 4) << name;
            RgbImage page;
            map_page(image, &page);
            EXPECT_EQ(page.pixels.size(), static_cast<size_t>(MAP_PAGE_SIZE * MAP_PAGE_SIZE)) << name;
        } else {
            // The error names the format, or says that none fits.
            const bool named = error.rfind("JPEG: ", 0) == 0 || error.rfind("PNG: ", 0) == 0 ||
                               error.rfind("not a PNG", 0) == 0;
            EXPECT_TRUE(named) << name << ": " << error;
        }
    }
    // Without this an empty fixture folder would run the loop zero times and pass.
    EXPECT_GE(files, 16u);
}

TEST(MapPng, ColourSpaceChunksGlTfDoesNotTakeAreTakenOutAndTheRestKept) {
    const TestPicture picture = test_picture(PICTURE_COLOUR_ALPHA);
    const std::vector<uint8_t> plain = test_png(picture, PNG_COLOR_TYPE_RGBA, 8, false);
    // Without such chunks the bytes come back as they are.
    EXPECT_EQ(map_png_for_gltf(plain), plain);
    // Bytes that are no PNG pass through unchanged instead of giving an error or an empty result.
    const std::vector<uint8_t> not_png = {1, 2, 3};
    EXPECT_EQ(map_png_for_gltf(not_png), not_png);

    std::vector<uint8_t> icc(300, 7);
    std::vector<uint8_t> marked = plain;
    // Each chunk goes in directly after IHDR, so the last one added stands first: iCCP, cHRM,
    // gAMA, sRGB, pHYs, tEXt. They all come before the pixel data, as the colour chunks must.
    marked = test_png_with_chunk(marked, "tEXt", {'a', 0, 'b'});
    // The two densities are 2835 and 1280 to the metre, so a pixel is not as wide as it is high.
    // That difference is why this chunk must go, while the one with 2835 both ways at the end
    // stays.
    marked = test_png_with_chunk(marked, "pHYs", {0, 0, 11, 19, 0, 0, 5, 0, 1});  // pixels not square
    marked = test_png_with_chunk(marked, "sRGB", {0});
    marked = test_png_with_chunk(marked, "gAMA", {0, 0, 0xB1, 0x8F});
    marked = test_png_with_chunk(marked, "cHRM", std::vector<uint8_t>(32, 1));
    marked = test_png_with_chunk(marked, "iCCP", {'p', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1});
    MapImage image;
    ASSERT_EQ(map_decode(marked, &image), "");
    EXPECT_EQ(difference(image, picture), "");
    // Embedding as is remains allowed with these chunks present: taking them out is the separate
    // job of map_png_for_gltf.
    EXPECT_TRUE(map_embeds_as_is(image));

    const std::vector<uint8_t> taken = map_png_for_gltf(marked);
    // A plain search for the four letters, not a walk from chunk to chunk, so the data of the
    // chunks added above must not contain a type name.
    auto has = [](const std::vector<uint8_t>& png, const char* type) {
        return std::search(png.begin(), png.end(), type, type + 4) != png.end();
    };
    for (const char* gone : {"iCCP", "cHRM", "gAMA", "pHYs"}) EXPECT_FALSE(has(taken, gone)) << gone;
    for (const char* kept : {"IHDR", "IDAT", "IEND", "sRGB", "tEXt"}) EXPECT_TRUE(has(taken, kept)) << kept;
    // Each chunk costs 12 bytes (length, type, CRC) besides its data: 21 + 16 + 44 + 23 = 104
    // bytes less. The exact size shows that nothing else was dropped or added.
    EXPECT_EQ(taken.size(), marked.size() - (12 + 9) - (12 + 4) - (12 + 32) - (12 + 11));
    MapImage again;
    ASSERT_EQ(map_decode(taken, &again), "");
    EXPECT_EQ(difference(again, picture), "");
    EXPECT_TRUE(map_embeds_as_is(again));
    // Square pixels stay.
    const std::vector<uint8_t> square = test_png_with_chunk(plain, "pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1});
    EXPECT_EQ(map_png_for_gltf(square), square);
}

TEST(MapPng, APngWithADamagedChunkDecodesButIsNotEmbeddedAsItIs) {
    const TestPicture picture = test_picture(PICTURE_COLOUR);
    std::vector<uint8_t> png = test_png_with_chunk(test_png(picture, PNG_COLOR_TYPE_RGB, 8, false), "tEXt", {'a', 0, 'b'});
    // The added chunk starts at 33, after the 8-byte signature and the 25 bytes of IHDR, and its
    // data 8 further on. tEXt is an optional chunk, so the pixels can still be read, but a
    // stricter reader might refuse the file.
    png[33 + 8] ^= 1;  // the text, so its CRC no longer fits
    MapImage image;
    ASSERT_EQ(map_decode(png, &image), "");
    EXPECT_EQ(difference(image, picture), "");
    EXPECT_FALSE(map_embeds_as_is(image));
    // And a damaged pixel chunk is an error.
    std::vector<uint8_t> bad = test_png(picture, PNG_COLOR_TYPE_RGB, 8, false);
    // Counting from the end, IEND takes 12 bytes and the CRC of IDAT 4, so this is the last data
    // byte of IDAT. Pixel data is not optional, so here the bad CRC has to stop the decoding.
    bad[bad.size() - 12 - 5] ^= 0x40;  // inside IDAT, before the CRC and IEND
    EXPECT_EQ(map_decode(bad, &image).rfind("PNG: ", 0), 0u);
}

TEST(MapWritePng, AWrittenPictureDecodesToTheSamePixelsWithAlphaOnlyWhereThereIsSome) {
    for (TestPictureKind kind : {PICTURE_COLOUR, PICTURE_COLOUR_ALPHA}) {
        MapImage image;
        // Both pictures go through the same 32-bit TGA with 8 alpha bits, so the choice between
        // RGB and RGBA can come only from the pixels.
        ASSERT_EQ(map_decode(test_tga(test_picture(kind), tga(2, 32, true, false, false, 24, 8)), &image), "");
        std::vector<uint8_t> png;
        ASSERT_TRUE(map_write_png(image, &png));
        // The colour type is at 25: signature 8, length and type 8, width and height 8, depth 1.
        EXPECT_EQ(png[25], kind == PICTURE_COLOUR ? 2 : 6);  // IHDR's colour type: RGB or RGBA
        MapImage again;
        ASSERT_EQ(map_decode(png, &again), "");
        EXPECT_EQ(difference(again, test_picture(kind)), "");
        EXPECT_TRUE(map_embeds_as_is(again));
    }
    std::vector<uint8_t> png;
    // An image without pixels cannot be a PNG, and the writer must say so by returning false.
    EXPECT_FALSE(map_write_png(MapImage{}, &png));
}

TEST(MapPage, ThePageHoldsThePictureBottomRowFirstScaledToItsSize) {
    // 6x5 F: the page's texel rows count from the picture's bottom.
    MapImage image;
    ASSERT_EQ(map_decode(test_tga(test_picture(PICTURE_COLOUR), tga(2, 24, false)), &image), "");
    RgbImage page;
    map_page(image, &page);
    ASSERT_EQ(page.width, MAP_PAGE_SIZE);
    ASSERT_EQ(page.height, MAP_PAGE_SIZE);
    auto texel = [&](int u, int v) { return page.pixels[static_cast<size_t>(v) * MAP_PAGE_SIZE + u]; };
    // Page colours are floats from 0 to 1; 0.02 allows about 5 steps of 255 for rounding and
    // scaling.
    auto near = [](Rgb c, float r, float g, float b) {
        return std::abs(c.r - r) < 0.02f && std::abs(c.g - g) < 0.02f && std::abs(c.b - b) < 0.02f;
    };
    // Picture pixel (x, y) covers page u in [x, x+1) * 256 / 6 and v from
    // the bottom in [4 - y, 5 - y) * 256 / 5; take each cell's centre.
    auto centre = [&](int x, int y) { return texel((2 * x + 1) * 256 / 12, (2 * (4 - y) + 1) * 256 / 10); };
    EXPECT_TRUE(near(centre(5, 0), 1, 1, 0));  // yellow at the top right
    EXPECT_TRUE(near(centre(1, 1), 1, 0, 0));  // red
    EXPECT_TRUE(near(centre(1, 3), 0, 0, 1));  // blue
    EXPECT_TRUE(near(centre(4, 4), 1, 0, 1));  // magenta at the bottom
    EXPECT_TRUE(near(centre(0, 4), 1, 1, 1));  // white at the bottom left

    // A picture larger than the page averages its pixels: a 1024-wide
    // picture of alternate black and white columns gives grey.
    TestPicture stripes{1024, 8, std::vector<uint8_t>(1024 * 8 * 4, 255)};
    // Clears three bytes in every other column and leaves alpha at 255. Each texel of the page
    // then covers four columns, two black and two white, which average 0.5; picking a single
    // column would give 0 or 1.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 1024; x += 2) std::memset(&stripes.rgba[4 * (y * 1024 + x)], 0, 3);
    ASSERT_EQ(map_decode(test_tga(stripes, tga(2, 24, true)), &image), "");
    map_page(image, &page);
    EXPECT_TRUE(near(texel(100, 100), 0.5f, 0.5f, 0.5f));
}

}  // namespace
