// The pack's pictures and textures: the files the show reads, their heads and
// palettes, the index rules each screen relies on, and the writer, quantiser
// and font look-up underneath.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content/font.h"
#include "content/image_writer.h"
#include "content/pack.h"
#include "content/palettes.h"
#include "content/pictures.h"

namespace {

namespace fs = std::filesystem;

const char* const PICTURES[] = {"logo.sci",  "demos.sci", "code.sci",     "gfx.sci",
                                "music.sci", "tavo.sci",  "rel.sci",      "punda.sci",
                                "miro.sci",  "ek.sci",    "dolan.sci",    "break.sci",
                                "credits1.sci", "credits2.sci"};
const char* const TEXTURES[] = {"temp1.raw", "temp2.raw", "temp3.raw", "phong.raw",
                                "home1.raw", "home2.raw", "home3.raw"};
const char* const CAPTIONS[] = {"code.sci", "gfx.sci", "music.sci"};
const char* const NAMES[] = {"tavo.sci", "rel.sci", "punda.sci", "miro.sci", "ek.sci", "dolan.sci"};

// The pack made once for the whole suite: it is deterministic, and making it
// takes a moment.
const std::map<std::string, std::vector<uint8_t>>& pack() {
    static const std::map<std::string, std::vector<uint8_t>> files = [] {
        std::vector<PictureFile> list;
        std::string error;
        EXPECT_TRUE(content_make_pictures(&list, &error)) << error;
        std::map<std::string, std::vector<uint8_t>> by_name;
        for (PictureFile& f : list) by_name[f.name] = std::move(f.bytes);
        return by_name;
    }();
    return files;
}

const std::vector<uint8_t>& file(const std::string& name) {
    static const std::vector<uint8_t> none;
    auto it = pack().find(name);
    return it == pack().end() ? none : it->second;
}

std::vector<uint8_t> palette_of(const std::string& name) {
    const std::vector<uint8_t>& bytes = file(name);
    if (bytes.size() < IMAGE_HEAD_SIZE) return {};
    return std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + IMAGE_HEAD_SIZE);
}

std::vector<uint8_t> pixels_of(const std::string& name) {
    const std::vector<uint8_t>& bytes = file(name);
    if (bytes.size() < IMAGE_HEAD_SIZE) return {};
    return std::vector<uint8_t>(bytes.begin() + IMAGE_HEAD_SIZE, bytes.end());
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag) {
        path = fs::temp_directory_path() /
               ("mode13_pictures_" + tag + "_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

float luma6(const std::vector<uint8_t>& palette, int i) {
    return 0.299f * palette[i * 3] + 0.587f * palette[i * 3 + 1] + 0.114f * palette[i * 3 + 2];
}

}  // namespace

TEST(Pictures, TwoRunsWriteTheSame21Files) {
    TempDir a("a"), b("b");
    std::string error;
    ASSERT_TRUE(content_write_pictures(a.path.string(), &error)) << error;
    ASSERT_TRUE(content_write_pictures(b.path.string(), &error)) << error;
    std::set<std::string> expected(std::begin(PICTURES), std::end(PICTURES));
    expected.insert(std::begin(TEXTURES), std::end(TEXTURES));
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(a.path)) written.insert(entry.path().filename());
    EXPECT_EQ(written, expected);
    for (const std::string& name : expected) {
        std::vector<uint8_t> first = read_file(a.path / name), second = read_file(b.path / name);
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == second) << name << " differs between runs";
        EXPECT_TRUE(first == file(name)) << name << " on disk differs from the made file";
    }
}

TEST(Pictures, WritingIntoAMissingFolderFailsWithTheReason) {
    std::string error;
    EXPECT_FALSE(content_write_pictures("/nonexistent-mode13-folder/inner", &error));
    EXPECT_NE(error.find("/nonexistent-mode13-folder/inner/logo.sci"), std::string::npos) << error;
}

TEST(Pictures, EveryFileHasItsSizeHeadAndSixBitPalette) {
    struct Case {
        const char* name;
        size_t pixels;
        char kind;
        int width, height;
    };
    std::vector<Case> cases;
    for (const char* n : PICTURES) cases.push_back({n, 64000, 'P', 320, 200});
    for (const char* n : TEXTURES) cases.push_back({n, 65536, 'T', 256, 256});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t>& bytes = file(c.name);
        ASSERT_EQ(bytes.size(), 778 + c.pixels);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "m13");
        EXPECT_EQ(bytes[3], c.kind);
        EXPECT_EQ(bytes[4] | (bytes[5] << 8), c.width);
        EXPECT_EQ(bytes[6] | (bytes[7] << 8), c.height);
        EXPECT_EQ(bytes[8], 0);
        EXPECT_EQ(bytes[9], 0);
        std::vector<uint8_t> palette = palette_of(c.name);
        for (int i = 0; i < 768; ++i) ASSERT_LE(palette[i], 63) << "component " << i;
        // Entry 0 is black everywhere: the fades never set it, and it is the
        // transparent index of overlays and textures.
        EXPECT_EQ(palette[0] | palette[1] | palette[2], 0);
    }
}

TEST(Pictures, PalettesAreSharedAsEachScreenShowsThem) {
    EXPECT_EQ(palette_of("temp2.raw"), palette_of("temp1.raw"));
    EXPECT_EQ(palette_of("temp3.raw"), palette_of("temp1.raw"));
    EXPECT_EQ(palette_of("home2.raw"), palette_of("home1.raw"));
    EXPECT_EQ(palette_of("home3.raw"), palette_of("home1.raw"));
    EXPECT_NE(palette_of("home1.raw"), palette_of("temp1.raw"));
    // Captions and names are drawn in the first scene's palette, demos in
    // phong's: their own heads carry it so that any viewer shows them right.
    for (const char* n : CAPTIONS) EXPECT_EQ(palette_of(n), palette_of("temp1.raw")) << n;
    for (const char* n : NAMES) EXPECT_EQ(palette_of(n), palette_of("temp1.raw")) << n;
    EXPECT_EQ(palette_of("demos.sci"), palette_of("phong.raw"));
    EXPECT_EQ(palette_of("credits2.sci"), palette_of("credits1.sci"));
}

TEST(Pictures, PhongPaletteIsOneSmoothRampFromBlackToAHighlight) {
    // The blur averages indices, so neighbouring indices must be
    // neighbouring colours, brightening all the way.
    std::vector<uint8_t> p = palette_of("phong.raw");
    ASSERT_EQ(p.size(), 768u);
    for (int i = 1; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(luma6(p, i), luma6(p, i - 1));
        for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(p[i * 3 + k] - p[(i - 1) * 3 + k]), 2);
    }
    for (int k = 0; k < 3; ++k) EXPECT_GE(p[255 * 3 + k], 55);
}

TEST(Pictures, PhongTextureIsBrightestInTheMiddleAndFadesOutwards) {
    std::vector<uint8_t> t = pixels_of("phong.raw");
    ASSERT_EQ(t.size(), 65536u);
    EXPECT_GE(t[127 * 256 + 127], 250);
    // Along every ray from the centre the index never rises.
    const int rays[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    for (const auto& ray : rays) {
        int previous = 256;
        for (int s = 0; s < 127; ++s) {
            int idx = t[(127 + ray[1] * s) * 256 + 127 + ray[0] * s];
            EXPECT_LE(idx, previous) << "ray " << ray[0] << "," << ray[1] << " step " << s;
            previous = idx;
        }
    }
}

TEST(Pictures, PhongTexelsShowAsABrightnessRampInTheHallPalette) {
    // Three objects of the hall keep phong's texture from the part before
    // and are shown with the hall's palette: every index phong uses must be
    // one step of a ramp from dark to bright there, not a jump between the
    // stone and the coloured glass.
    std::vector<uint8_t> phong = pixels_of("phong.raw"), home = palette_of("home1.raw");
    ASSERT_EQ(phong.size(), 65536u);
    ASSERT_EQ(home.size(), 768u);
    int lowest = *std::min_element(phong.begin(), phong.end());
    EXPECT_GT(lowest, 8);  // room below for the glass
    for (int i = lowest + 1; i < 256; ++i) {
        EXPECT_GE(luma6(home, i), luma6(home, i - 1)) << i;
        // Stone next to stone: sandstone and slate differ by a dozen steps
        // at most, a pane of blue or red glass by far more.
        for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(home[i * 3 + k] - home[(i - 1) * 3 + k]), 20) << i;
    }
}

TEST(Pictures, OpaqueTexturesNeverUseTheTransparentIndex) {
    for (const char* n : TEXTURES) {
        std::vector<uint8_t> t = pixels_of(n);
        ASSERT_EQ(t.size(), 65536u) << n;
        size_t zeros = 0;
        for (uint8_t v : t) zeros += v == 0;
        EXPECT_EQ(zeros, 0u) << n;
    }
}

TEST(Pictures, SurfaceTexturesRepeatWithoutAVisibleSeam) {
    // A face may meet its neighbour at any texture coordinate: the step in
    // brightness across the wrap (column 255 to 0, row 255 to 0) must be no
    // larger than the texture's ordinary steps between neighbours.
    for (const char* n : {"temp2.raw", "temp3.raw", "home1.raw", "home2.raw", "home3.raw"}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> t = pixels_of(n), p = palette_of(n);
        auto lum = [&](int x, int y) { return luma6(p, t[(y & 255) * 256 + (x & 255)]); };
        double inside = 0.0, seam_x = 0.0, seam_y = 0.0;
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 255; ++b) inside += std::fabs(lum(b + 1, a) - lum(b, a));
            seam_x += std::fabs(lum(0, a) - lum(255, a));
            seam_y += std::fabs(lum(a, 0) - lum(a, 255));
        }
        inside /= 256.0 * 255.0;
        EXPECT_LE(seam_x / 256.0, 2.0 * inside + 1.0);
        EXPECT_LE(seam_y / 256.0, 2.0 * inside + 1.0);
    }
}

TEST(Pictures, CreditsUseOnlyTheGreyRampAndTheAccent) {
    std::vector<uint8_t> palette = palette_of("credits1.sci");
    for (const char* n : {"credits1.sci", "credits2.sci"}) {
        std::vector<uint8_t> px = pixels_of(n);
        ASSERT_EQ(px.size(), 64000u) << n;
        size_t text = 0, background = 0;
        for (uint8_t v : px) {
            EXPECT_TRUE(v <= 31 || v == 255) << n << " uses index " << int(v);
            text += v != 0;
            background += v == 0;
        }
        // Both halves of the strip carry lettering on a black ground.
        EXPECT_GT(text, 1000u) << n;
        EXPECT_GT(background, 32000u) << n;
    }
    // Entries 0..31 as the show sets them: grey 2i.
    for (int i = 0; i < 32; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(palette[i * 3 + k], 2 * i);
    // The accent is a colour, not one of the greys.
    EXPECT_FALSE(palette[765] == palette[766] && palette[766] == palette[767]);
}

TEST(Pictures, OverlaysAreLetteringOnATransparentGround) {
    std::vector<std::string> all(std::begin(CAPTIONS), std::end(CAPTIONS));
    all.insert(all.end(), std::begin(NAMES), std::end(NAMES));
    std::set<std::vector<uint8_t>> distinct;
    for (const std::string& n : all) {
        std::vector<uint8_t> px = pixels_of(n);
        ASSERT_EQ(px.size(), 64000u) << n;
        size_t drawn = 0;
        for (uint8_t v : px) drawn += v != 0;
        EXPECT_GT(drawn, 150u) << n;
        EXPECT_LT(drawn, 64000u / 8) << n << " covers too much of the scene";
        // The four corners and the middle of the screen stay open.
        for (int i : {0, 319, 199 * 320, 63999, 100 * 320 + 160}) EXPECT_EQ(px[i], 0) << n;
        distinct.insert(px);
    }
    EXPECT_EQ(distinct.size(), all.size());
}

TEST(Pictures, CaptionsAndNamesNeverCoverEachOther) {
    // Every caption is shown together with some name: they must read side
    // by side, so no pixel is drawn by both.
    for (const char* c : CAPTIONS) {
        std::vector<uint8_t> caption = pixels_of(c);
        for (const char* n : NAMES) {
            std::vector<uint8_t> name = pixels_of(n);
            size_t both = 0;
            for (size_t i = 0; i < caption.size() && i < name.size(); ++i)
                both += caption[i] != 0 && name[i] != 0;
            EXPECT_EQ(both, 0u) << c << " and " << n;
        }
    }
}

TEST(Pictures, DemosFramesTheScreenAndLeavesTheMiddleOpen) {
    std::vector<uint8_t> px = pixels_of("demos.sci");
    ASSERT_EQ(px.size(), 64000u);
    for (int y = 40; y < 160; ++y)
        for (int x = 20; x < 300; ++x) ASSERT_EQ(px[y * 320 + x], 0) << x << "," << y;
    // A closed frame: the outermost ring of pixels is all drawn.
    for (int x = 0; x < 320; ++x) {
        EXPECT_NE(px[x], 0);
        EXPECT_NE(px[199 * 320 + x], 0);
    }
    for (int y = 0; y < 200; ++y) {
        EXPECT_NE(px[y * 320], 0);
        EXPECT_NE(px[y * 320 + 319], 0);
    }
}

TEST(Pictures, FullPicturesUseTheirPaletteWidely) {
    // The logo and the break picture have palettes of their own, found from
    // their artwork: a picture that collapsed into a handful of entries
    // would show a broken quantiser.
    for (const char* n : {"logo.sci", "break.sci"}) {
        std::vector<uint8_t> px = pixels_of(n);
        std::set<uint8_t> used(px.begin(), px.end());
        EXPECT_GT(used.size(), 200u) << n;
    }
}

// ---------------------------------------------------------------------------
// The image writer

TEST(ImageWriter, RejectsImagesTheShowCannotRead) {
    struct Case {
        const char* what;
        int width, height;
        size_t pixels;
        int bad_component;  // index of a component set to 64, or -1
    };
    const Case cases[] = {
        {"wrong size", 320, 240, 320 * 240, -1},
        {"zero size", 0, 0, 0, -1},
        {"short pixels", 320, 200, 63999, -1},
        {"long pixels", 256, 256, 65537, -1},
        {"component above 63", 256, 256, 65536, 767},
    };
    for (const Case& c : cases) {
        IndexedImage image;
        image.width = c.width;
        image.height = c.height;
        image.pixels.assign(c.pixels, 1);
        if (c.bad_component >= 0) image.palette.rgb[c.bad_component] = 64;
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(image_file_bytes(image, &bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(ImageWriter, LaysOutHeadPaletteAndPixelsInOrder) {
    IndexedImage image;
    image.width = 320;
    image.height = 200;
    for (int i = 0; i < 768; ++i) image.palette.rgb[i] = static_cast<uint8_t>(i % 64);
    image.pixels.resize(64000);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(image_file_bytes(image, &bytes, &error)) << error;
    ASSERT_EQ(bytes.size(), 778u + 64000u);
    const uint8_t head[10] = {'m', '1', '3', 'P', 0x40, 0x01, 0xC8, 0x00, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 10, bytes.begin()));
    EXPECT_TRUE(std::equal(image.palette.rgb, image.palette.rgb + 768, bytes.begin() + 10));
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), bytes.begin() + 778));
}

// ---------------------------------------------------------------------------
// Palettes

TEST(Palettes, QuantizerKeepsFewColoursExactly) {
    // Seven colours on a 6-bit grid and room for more: every one must come
    // back as an entry and every pixel map to its own colour.
    const uint8_t colours[7][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0},
                                   {10, 20, 30}, {33, 33, 33}, {63, 63, 63}};
    RgbImage image = rgb_image(7, 5, Rgb{});
    for (int i = 0; i < 35; ++i) {
        const uint8_t* c = colours[(i * 3) % 7];
        image.pixels[i] = Rgb{c[0] / 63.0f, c[1] / 63.0f, c[2] / 63.0f};
    }
    Palette palette{};
    pal_quantize({{&image, nullptr, 1.0f}}, 1, 16, PAL_FULL_CEILING, &palette);
    std::vector<uint8_t> out;
    pal_map(image, nullptr, palette, 1, 16, PAL_FULL_CEILING, 0.0f, &out);
    for (int i = 0; i < 35; ++i) {
        const uint8_t* c = colours[(i * 3) % 7];
        ASSERT_GE(out[i], 1);
        ASSERT_LE(out[i], 16);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(palette.rgb[out[i] * 3 + k], c[k]) << "pixel " << i;
    }
}

TEST(Palettes, QuantizerFollowsAGradientClosely) {
    // A smooth two-axis gradient in 48 entries: no pixel lands far from its
    // colour, and entries come out dark to bright.
    RgbImage image = rgb_image(64, 48, Rgb{});
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            image.pixels[y * 64 + x] = Rgb{x / 63.0f, y / 47.0f, 0.5f};
    Palette palette{};
    pal_quantize({{&image, nullptr, 1.0f}}, 200, 48, PAL_FADE_CEILING, &palette);
    std::vector<uint8_t> out;
    pal_map(image, nullptr, palette, 200, 247, PAL_FADE_CEILING, 0.0f, &out);
    for (int i = 0; i < 64 * 48; ++i) {
        Rgb want = image.pixels[i];
        Rgb got = pal_get(palette, out[i], PAL_FADE_CEILING);
        EXPECT_LT(std::fabs(got.r - want.r) + std::fabs(got.g - want.g), 0.2f) << "pixel " << i;
    }
    for (int i = 201; i < 248; ++i) {
        Rgb a = pal_get(palette, i - 1, PAL_FADE_CEILING), b = pal_get(palette, i, PAL_FADE_CEILING);
        EXPECT_LE(rgb_luma(a), rgb_luma(b) + 1e-4f) << i;
    }
    // Entries outside the range are left alone.
    for (int i = 0; i < 200 * 3; ++i) ASSERT_EQ(palette.rgb[i], 0);
}

TEST(Palettes, MaskedPixelsBecomeIndexZeroAndDitherStaysInRange) {
    RgbImage image = rgb_image(6, 5, Rgb{0.5f, 0.5f, 0.5f});
    std::vector<uint8_t> mask(30, 1);
    mask[0] = mask[7] = mask[29] = 0;
    Palette palette{};
    pal_set(&palette, 3, Rgb{0.0f, 0.0f, 0.0f}, PAL_FULL_CEILING);
    pal_set(&palette, 4, Rgb{1.0f, 1.0f, 1.0f}, PAL_FULL_CEILING);
    std::vector<uint8_t> out;
    pal_map(image, &mask, palette, 3, 4, PAL_FULL_CEILING, 1.0f, &out);
    int white = 0;
    for (int i = 0; i < 30; ++i) {
        if (!mask[i]) {
            EXPECT_EQ(out[i], 0) << i;
        } else {
            EXPECT_TRUE(out[i] == 3 || out[i] == 4) << i;
            white += out[i] == 4;
        }
    }
    // Mid grey between black and white dithers to about half of each.
    EXPECT_GE(white, 10);
    EXPECT_LE(white, 17);
}

// ---------------------------------------------------------------------------
// Fonts

TEST(Fonts, FindsTheDebianFontAndNamesAMissingOne) {
    std::string path = font_find("DejaVuSans.ttf");
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_TRUE(font_find("no-such-font-mode13.ttf").empty());
    Font font;
    std::string error;
    EXPECT_FALSE(font_open("no-such-font-mode13.ttf", &font, &error));
    EXPECT_NE(error.find("no-such-font-mode13.ttf"), std::string::npos) << error;
    font_close(&font);
}

TEST(Fonts, DrawsWhereItMeasuresAndClipsAtTheEdges) {
    Font font;
    std::string error;
    ASSERT_TRUE(font_open("DejaVuSans-Bold.ttf", &font, &error)) << error;
    const TextStyle style{24, 20, 0};
    TextBox box;
    ASSERT_TRUE(font_measure(&font, "Fj", style, &box, &error)) << error;
    EXPECT_LT(box.top, 0);  // ink above the baseline
    EXPECT_GT(box.bottom, 0);  // the j descends below it
    EXPECT_GT(box.right, box.left);

    Coverage c = coverage_make(60, 40);
    ASSERT_TRUE(font_draw(&font, "Fj", style, 10, 28, &c, &error)) << error;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            bool inside = x >= 10 + box.left && x < 10 + box.right && y >= 28 + box.top &&
                          y < 28 + box.bottom;
            if (!inside) {
                ASSERT_EQ(c.alpha[y * 60 + x], 0.0f) << x << "," << y;
            }
        }
    // Text running off every edge is cut, not written outside.
    Coverage small = coverage_make(8, 6);
    ASSERT_TRUE(font_draw(&font, "WWWW", style, -12, 12, &small, &error)) << error;
    EXPECT_EQ(small.alpha.size(), 48u);
    font_close(&font);
}
