// A material's texture map as the viewer shows it: the picture file found
// beside the scene file, read through stb_image (TGA, PNG, JPEG, BMP, GIF)
// and scaled to the renderer's 256x256 page in true colour, bottom row
// first (3DS mapping coordinates have v pointing up, the renderer's texel
// rows count upwards from v = 0).
#pragma once

#include <string>
#include <vector>

#include "content/palettes.h"

constexpr int VIEWER_MAP_SIZE = 256;

// The file a map name stands for: looked up without regard to case in the
// scene file's folder, then in the folders beside or below it that hold
// pictures ("textures", "maps", "images", ... in any case); failing that, a
// picture of the same name with another extension (".tga" for ".rgb") in
// the same folders. Only the name's last component is used, so a map name
// cannot reach outside those folders. "" when there is none.
std::string viewer_find_map(const std::string& scene_file, const std::string& map_name);

// Reads a picture file into a VIEWER_MAP_SIZE square, bottom row first.
// Alpha is dropped. An error text, "" on success.
std::string viewer_load_map(const std::string& path, RgbImage* out);

// The same from bytes in memory.
std::string viewer_decode_map(const std::vector<unsigned char>& bytes, RgbImage* out);
