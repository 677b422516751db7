// The pictures of a glTF export: a texture slot's 256x256 palette indices
// as PNG, written as the engine holds it (row 0 at the image's top, so that
// the texture coordinates (u / 256, v / 256) read the texels the renderer
// reads), and a material's map found beside the scene file, the picture
// itself at its own size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gltf/document.h"
#include "maps/maps.h"
#include "platform/picture_types.h"

// A texture file (.raw): a 778-byte head with its 6-bit palette, then
// 256x256 palette indices, texel (u, v) at v * 256 + u.
struct ExportRaw {
    Palette palette;
    std::vector<uint8_t> texels;
};
constexpr int EXPORT_RAW_TEXELS = 256 * 256;

// Reads a .raw file; false with a reason ("missing", "too short").
bool export_read_raw(const std::string& file, ExportRaw* out, std::string* error);

// The texture's texels in its palette's colours. Texel 0 is transparent to
// the renderer: when the slot has any, the image gets an alpha channel that
// is 0 there and `mask` is set.
void export_slot_image(const ExportRaw& slot, std::vector<uint8_t>* png, bool* mask);

// A material's map as the export takes it: the picture file found beside
// the scene (as the viewer finds it), its bytes, and the whole picture
// decoded at its own size (row 0 at the top).
struct ExportMap {
    std::string path;
    std::vector<uint8_t> bytes;
    MapImage image;
};

// Finds and decodes a map; false when none is found or it does not decode.
bool export_load_map(const std::string& scene_file, const char* map_file, ExportMap* out);

// How a picture's alpha reads: all opaque, only fully clear or opaque
// (a cut-out), or with partial alpha.
enum ExportAlpha { EXPORT_OPAQUE, EXPORT_CUTOUT, EXPORT_PARTIAL };
ExportAlpha export_alpha_of(const MapImage& image);

// The picture of a map for the document: a PNG or JPEG that decodes cleanly
// embedded byte for byte (a PNG without the colour-space chunks glTF does
// not take), anything else as PNG with its alpha. False on failure.
bool export_map_picture(const ExportMap& map, ExportImage* out);

// The base colour picture of a material with an opacity map: the texture's
// colours (white where the material has no texture) with the opacity map's
// brightness as alpha, sampled over the texture's size (the opacity map's
// own without a texture).
void export_with_opacity(const MapImage* texture, const MapImage& opacity, MapImage* out);

// RGBA pixels (or RGB with `channels` 3) as PNG bytes; false on failure.
bool export_png(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>* png);
