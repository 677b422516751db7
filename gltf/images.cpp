/*
 * Turns texture slots and material maps into image bytes for the document. A slot goes from file
 * bytes to palette and indices, then to RGB or RGBA pixels and PNG. A map is loaded once, keeping
 * both its file bytes and its decoded pixels: the bytes serve when the picture can be embedded,
 * the pixels when it must be re-encoded, classified by alpha or merged with an opacity map.
 */
#include "gltf/images.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/files.h"
#include "maps/maps.h"

namespace {

// Copies the top two of the six bits into the low end, so the full range is reached: 63 gives 255,
// 32 gives 130, 0 stays 0. Bits above the sixth are dropped.
uint8_t wide(uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); }

}  // namespace

bool export_png(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>* png) {
    return map_encode_png(pixels, width, height, channels, png);
}

bool export_read_raw(const std::string& file, ExportRaw* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(file.c_str(), &bytes)) {
        *error = file + ": missing";
        return false;
    }
    // Covers both copies below; bytes past the last texel are ignored, and `out` is untouched on
    // failure.
    if (bytes.size() < static_cast<size_t>(IMAGE_HEAD_SIZE) + EXPORT_RAW_TEXELS) {
        *error = file + ": too short";
        return false;
    }
    std::memcpy(out->palette.rgb, bytes.data() + sizeof ImageHead::header, sizeof out->palette.rgb);
    out->texels.assign(bytes.begin() + IMAGE_HEAD_SIZE, bytes.begin() + IMAGE_HEAD_SIZE + EXPORT_RAW_TEXELS);
    return true;
}

void export_slot_image(const ExportRaw& slot, std::vector<uint8_t>* png, bool* mask) {
    *mask = std::find(slot.texels.begin(), slot.texels.end(), 0) != slot.texels.end();
    const int channels = *mask ? 4 : 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(EXPORT_RAW_TEXELS) * channels);
    for (int i = 0; i < EXPORT_RAW_TEXELS; ++i) {
        const uint8_t index = slot.texels[i];
        for (int c = 0; c < 3; ++c) pixels[i * channels + c] = wide(slot.palette.rgb[3 * index + c]);
        // Only index 0 clears a texel; another index with the same colour stays opaque.
        if (*mask) pixels[i * channels + 3] = index == 0 ? 0 : 255;
    }
    export_png(pixels.data(), 256, 256, channels, png);
}

// On false, `out->path` may still be set: the file was found but not read or decoded.
bool export_load_map(const std::string& scene_file, const char* map_file, ExportMap* out) {
    *out = ExportMap{};
    if (!map_file || !*map_file) return false;
    out->path = map_find(scene_file, map_file);
    if (out->path.empty() || !platform_read_file(out->path.c_str(), &out->bytes)) return false;
    // The size check lets later code index `rgba` by width and height without bounds tests.
    return map_decode(out->bytes, &out->image).empty() && out->image.width > 0 && out->image.height > 0 &&
           out->image.rgba.size() == static_cast<size_t>(out->image.width) * out->image.height * 4;
}

ExportAlpha export_alpha_of(const MapImage& image) {
    ExportAlpha alpha = EXPORT_OPAQUE;
    for (size_t i = 3; i < image.rgba.size(); i += 4) {
        const uint8_t a = image.rgba[i];
        if (a == 255) continue;
        // One partial value settles it; a 0 only makes a cut-out provisionally, as a later 128
        // still gives EXPORT_PARTIAL.
        if (a != 0) return EXPORT_PARTIAL;
        alpha = EXPORT_CUTOUT;
    }
    return alpha;
}

bool export_map_picture(const ExportMap& map, ExportImage* out) {
    out->jpeg = false;
    if (map_embeds_as_is(map.image)) {
        if (map.image.format == MAP_FORMAT_JPEG) {
            out->png = map.bytes;
            out->jpeg = true;
        } else {
            out->png = map_png_for_gltf(map.bytes);
        }
        return !out->png.empty();
    }
    return map_write_png(map.image, &out->png);
}

// `out` must be neither input, since it is reset before they are read.
void export_with_opacity(const MapImage* texture, const MapImage& opacity, MapImage* out) {
    const MapImage& size = texture ? *texture : opacity;
    *out = MapImage{};
    out->width = size.width;
    out->height = size.height;
    out->format = MAP_FORMAT_PNG;
    // White and opaque, so without a texture the colour stays white and alpha comes from the
    // opacity map alone.
    out->rgba.assign(static_cast<size_t>(out->width) * out->height * 4, 255);
    bool clear = false;
    for (int y = 0; y < out->height; ++y) {
        // The opacity map's pixel under this one, by nearest sample.
        const int oy = static_cast<int>((static_cast<int64_t>(y) * opacity.height) / out->height);
        for (int x = 0; x < out->width; ++x) {
            // Widths 2 and 4 map x = 0, 1, 2, 3 to 0, 0, 1, 1; 64 bits keep the product from
            // overflowing.
            const int ox = static_cast<int>((static_cast<int64_t>(x) * opacity.width) / out->width);
            const uint8_t* o = &opacity.rgba[(static_cast<size_t>(oy) * opacity.width + ox) * 4];
            uint8_t* p = &out->rgba[(static_cast<size_t>(y) * out->width + x) * 4];
            if (texture) std::memcpy(p, &texture->rgba[(static_cast<size_t>(y) * out->width + x) * 4], 4);
            // Brightness by the usual weights of the three colours; the
            // texture's own alpha still clears what it clears.
            const int luma = (o[0] * 299 + o[1] * 587 + o[2] * 114 + 500) / 1000;
            p[3] = static_cast<uint8_t>(std::min({luma, static_cast<int>(o[3]), static_cast<int>(p[3])}));
            clear = clear || p[3] < 255;
        }
    }
    out->has_alpha = clear;
}
