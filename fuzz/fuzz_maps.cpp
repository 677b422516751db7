// libFuzzer target: any bytes as a texture map, through the whole map path:
// decoded at its own size, put on the viewer's page, and made into the
// export's picture (the file itself where it embeds as is, a PNG without its
// colour-space chunks, else PNG written from the pixels). Beyond memory
// safety each run checks the decoders' contract: a failure leaves no
// picture and names its format; a picture has the size it says and stays in
// the bounds; what the export writes decodes again to the same pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "maps/maps.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_maps: %s\n", what);
    std::abort();
}

// Pictures up to this many pixels also go through the PNG writer and back.
constexpr long long ROUND_TRIP_PIXELS = 128 * 128;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file on its own heap block, so that a read past its end is caught
    // at the file's end.
    std::vector<uint8_t> file(data, data + size);
    MapImage image;
    const std::string error = map_decode(file, &image);
    if (!error.empty()) {
        require(image.width == 0 && image.height == 0 && image.rgba.empty(), "a failed decode left a picture");
        require(!image.clean, "a failed decode is clean");
        return 0;
    }
    require(image.format == map_format_of(file.data(), file.size()), "the picture's format is not the bytes'");
    require(image.width > 0 && image.height > 0 && image.width <= MAP_MOST_SIDE && image.height <= MAP_MOST_SIDE &&
                static_cast<long long>(image.width) * image.height <= MAP_MOST_PIXELS,
            "a picture out of bounds");
    require(image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4, "pixels do not fit the size");
    bool alpha = false;
    for (size_t i = 3; i < image.rgba.size(); i += 4) alpha = alpha || image.rgba[i] != 255;
    require(alpha == image.has_alpha, "has_alpha does not say what the pixels hold");
    require(!image.clean || image.format == MAP_FORMAT_PNG || image.format == MAP_FORMAT_JPEG,
            "only PNG and JPEG are clean");

    RgbImage page;
    map_page(image, &page);
    require(page.width == MAP_PAGE_SIZE && page.height == MAP_PAGE_SIZE &&
                page.pixels.size() == static_cast<size_t>(MAP_PAGE_SIZE) * MAP_PAGE_SIZE,
            "the page is not the page's size");
    for (const Rgb& p : page.pixels)
        require(p.r >= 0.0f && p.r <= 1.0f && p.g >= 0.0f && p.g <= 1.0f && p.b >= 0.0f && p.b <= 1.0f,
                "a page texel out of 0..1");

    if (map_embeds_as_is(image)) {
        if (image.format == MAP_FORMAT_PNG) {
            // The PNG as the export writes it is a whole PNG of the same pixels.
            const std::vector<uint8_t> png = map_png_for_gltf(file);
            MapImage again;
            require(map_decode(png, &again).empty(), "the PNG without colour-space chunks does not decode");
            require(again.clean && again.width == image.width && again.height == image.height &&
                        again.rgba == image.rgba,
                    "the PNG without colour-space chunks is another picture");
        }
    } else if (static_cast<long long>(image.width) * image.height <= ROUND_TRIP_PIXELS) {
        std::vector<uint8_t> png;
        require(map_write_png(image, &png), "the picture cannot be written as PNG");
        MapImage again;
        require(map_decode(png, &again).empty(), "the written PNG does not decode");
        require(again.clean && again.width == image.width && again.height == image.height &&
                    again.rgba == image.rgba && again.has_alpha == image.has_alpha,
                "the written PNG is another picture");
    }
    return 0;
}
