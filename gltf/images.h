// The pictures of a glTF export, as PNG: a texture slot's 256x256 palette
// indices, and a material's map found beside the scene file. Each is written
// as the engine holds it, row 0 at the image's top, so that the texture
// coordinates (u / 256, v / 256) read the texels the renderer reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A material's map as the viewer finds and reads it (beside the scene
// file, without regard to case; scaled to 256x256, bottom row first, as the
// renderer's page holds it), as PNG. False when none is found or it does
// not load.
bool export_map_image(const std::string& scene_file, const char* map_file, std::vector<uint8_t>* png);

// RGBA pixels (or RGB with `channels` 3) as PNG bytes; false on failure.
bool export_png(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>* png);
