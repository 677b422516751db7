// The browser's backend of the map decoders, built natively: PNG, JPEG and
// GIF are the pixels the page handed in for the same bytes; whether a PNG or
// JPEG embeds as it is comes from the same structure checks as on the
// desktop; TGA, BMP and SGI are read by our own readers as everywhere.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "maps/map_web.h"
#include "maps/maps.h"
#include "tests/maps/map_writers.h"

namespace {

TEST(MapWebBackend, PicturesTheBrowserDecodedAreFoundAgainByTheirBytes) {
    map_web_clear();
    const TestPicture picture = test_picture(PICTURE_COLOUR_ALPHA);
    const std::vector<uint8_t> png = test_png(picture, PNG_COLOR_TYPE_RGBA, 8, false);
    MapImage image;
    EXPECT_EQ(map_decode(png, &image), "PNG: not decoded by the page");

    map_web_add_decoded(png.data(), png.size(), picture.width, picture.height, picture.rgba.data());
    ASSERT_EQ(map_decode(png, &image), "");
    EXPECT_EQ(image.format, MAP_FORMAT_PNG);
    EXPECT_EQ(image.rgba, picture.rgba);
    EXPECT_TRUE(image.has_alpha);
    EXPECT_TRUE(map_embeds_as_is(image));

    // A PNG whose chunks are damaged does not embed, whatever the browser made of it.
    std::vector<uint8_t> damaged = test_png_with_chunk(png, "tEXt", {'a', 0, 'b'});
    damaged[33 + 8] ^= 1;
    map_web_add_decoded(damaged.data(), damaged.size(), picture.width, picture.height, picture.rgba.data());
    ASSERT_EQ(map_decode(damaged, &image), "");
    EXPECT_FALSE(map_embeds_as_is(image));

    // A CMYK JPEG decodes where the browser can, and is written as PNG.
    JpegOptions cmyk;
    cmyk.cmyk = true;
    const TestPicture gradient = test_gradient(16, 8);
    const std::vector<uint8_t> jpeg = test_jpeg(gradient, cmyk);
    map_web_add_decoded(jpeg.data(), jpeg.size(), gradient.width, gradient.height, gradient.rgba.data());
    ASSERT_EQ(map_decode(jpeg, &image), "");
    EXPECT_FALSE(map_embeds_as_is(image));
    const std::vector<uint8_t> plain_jpeg = test_jpeg(gradient, JpegOptions{});
    map_web_add_decoded(plain_jpeg.data(), plain_jpeg.size(), gradient.width, gradient.height, gradient.rgba.data());
    ASSERT_EQ(map_decode(plain_jpeg, &image), "");
    EXPECT_TRUE(map_embeds_as_is(image));

    const std::vector<uint8_t> gif = test_gif(test_picture(PICTURE_COLOUR), false);
    map_web_add_failed(gif.data(), gif.size(), "the image cannot be decoded");
    EXPECT_EQ(map_decode(gif, &image), "GIF: the image cannot be decoded");

    map_web_clear();
    EXPECT_EQ(map_decode(png, &image), "PNG: not decoded by the page");
}

TEST(MapWebBackend, OurOwnFormatsNeedNothingFromThePage) {
    map_web_clear();
    const TestPicture picture = test_picture(PICTURE_COLOUR);
    TgaOptions rle;
    rle.rle = true;
    for (const auto& bytes : {test_tga(picture, rle), test_bmp(picture, BmpOptions{}), test_sgi(picture, 3, 1, true)}) {
        MapImage image;
        ASSERT_EQ(map_decode(bytes, &image), "");
        EXPECT_EQ(image.rgba, picture.rgba);
    }
}

TEST(MapWebBackend, PixelsThatDoNotFitASizeAreNotTaken) {
    map_web_clear();
    const std::vector<uint8_t> png = test_png(test_picture(PICTURE_COLOUR), PNG_COLOR_TYPE_RGB, 8, false);
    const uint8_t rgba[4] = {1, 2, 3, 4};
    map_web_add_decoded(png.data(), png.size(), 0, 1, rgba);
    map_web_add_decoded(png.data(), png.size(), 100000, 100000, rgba);
    MapImage image;
    EXPECT_EQ(map_decode(png, &image), "PNG: not decoded by the page");
}

}  // namespace
