// Texture maps from outside: a material's picture found beside its scene
// file, decoded safely, for the viewer, the glTF export and the browser's
// converter.
//
// Decoding. map_decode takes the bytes of a picture file and gives the whole
// picture at its own size as 8-bit RGBA, row 0 at the top, alpha straight
// (not premultiplied). The format is told by the bytes, never by the file's
// name:
//   PNG   libpng            (every colour type and depth, interlaced, tRNS)
//   JPEG  libjpeg-turbo     (baseline, progressive, grey, CMYK)
//   GIF   giflib            (the first picture of the file, its transparency)
//   TGA   our own reader    (colour-mapped, true colour 15/16/24/32 bits,
//                            grey, run-length coded, either origin)
//   BMP   our own reader    (1/2/4/8/16/24/32 bits, RLE4, RLE8, bit fields,
//                            top-down, OS/2 headers)
//   SGI   our own reader    (.rgb/.sgi/.bw: verbatim or run-length, 1 to 4
//                            channels, 8 or 16 bits)
// Every picture is bounded: at most MAP_MOST_SIDE pixels a side and
// MAP_MOST_PIXELS in all; a file whose counts cannot fit its bytes, or that
// ends before its picture does, is refused. A failure is an error text that
// names the format and the cause ("TGA: cut short"); success is "". No input
// makes a decoder read or write outside a buffer, loop without end or keep
// memory.
//
// The viewer's page. map_page scales a picture to the renderer's
// MAP_PAGE_SIZE square in true colour, bottom row first (3DS mapping has v
// pointing up, the renderer's texel rows count upwards from v = 0); alpha
// is dropped.
//
// The export. A PNG or JPEG that decoded cleanly (MapImage::clean, see
// map_embeds_as_is) is embedded byte for byte, after map_png_for_gltf has
// taken out the colour-space chunks glTF does not take; every other picture
// is written as PNG with its alpha by map_write_png.
//
// The seam for the browser. The readers of our own formats, the page, the
// PNG writer and the chunk checks are the same code in every build. PNG,
// JPEG and GIF come from a backend: a separate source file that defines the
// three functions of maps/map_codecs.h. The desktop build links
// map_codecs_libs.cpp (libpng, libjpeg-turbo, giflib). A browser build links
// map_codecs_web.cpp instead: there the page decodes each picture file with
// createImageBitmap before the scene is opened and hands the RGBA in through
// map_web_add_decoded (maps/map_web.h), and the backend gives it back when
// the same bytes are decoded. Whether a PNG or JPEG is clean is then the browser's
// success plus the same chunk and marker checks the desktop makes, so both
// builds embed the same files. PNG and GIF pixels are the same in both; a
// browser's JPEG decoder may differ from libjpeg-turbo's by a few levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "content/palettes.h"

constexpr int MAP_PAGE_SIZE = 256;
constexpr int MAP_MOST_SIDE = 16384;
constexpr long long MAP_MOST_PIXELS = 8192LL * 8192LL;

enum MapFormat {
    MAP_FORMAT_UNKNOWN,
    MAP_FORMAT_PNG,
    MAP_FORMAT_JPEG,
    MAP_FORMAT_GIF,
    MAP_FORMAT_TGA,
    MAP_FORMAT_BMP,
    MAP_FORMAT_SGI,
};

// A decoded picture: width * height pixels of 4 bytes (R, G, B, A), row 0
// at the top.
struct MapImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    MapFormat format = MAP_FORMAT_UNKNOWN;
    bool has_alpha = false;  // some pixel's alpha is below 255
    // The decoder met nothing to complain about: no warning, no damaged
    // chunk, nothing stepped past. Only PNG and JPEG say so; the others
    // leave it false.
    bool clean = false;
};

// The format the bytes are in, from their first bytes (TGA, which has no
// signature, from a plausible head).
MapFormat map_format_of(const uint8_t* bytes, size_t size);
const char* map_format_name(MapFormat format);  // "PNG", ..., "unknown"

// Decodes a picture file's bytes; "" on success, else the error text and
// *out empty.
std::string map_decode(const uint8_t* bytes, size_t size, MapImage* out);
std::string map_decode(const std::vector<uint8_t>& bytes, MapImage* out);

// Reads and decodes a file ("cannot read" when it cannot be read).
std::string map_load(const std::string& path, MapImage* out);

// The picture on the viewer's page: MAP_PAGE_SIZE square, bottom row first.
// Each texel averages a grid of interpolated samples over its share of the
// picture.
void map_page(const MapImage& image, RgbImage* out);

// Decode and page in one step, for the viewer; "" on success.
std::string map_decode_page(const std::vector<uint8_t>& bytes, RgbImage* out);
std::string map_load_page(const std::string& path, RgbImage* out);

// The file a map name stands for: looked up without regard to case in the
// scene file's folder, then in the folders beside or below it that hold
// pictures ("textures", "maps", "images", ... in any case); failing that, a
// picture of the same name with another extension (".tga" for ".rgb") in
// the same folders. Only the name's last component is used, so a map name
// cannot reach outside those folders. "" when there is none.
std::string map_find(const std::string& scene_file, const std::string& map_name);

// Whether the export embeds the file's own bytes: a PNG or JPEG that
// decoded cleanly into `image`, in a form every glTF viewer shows (a JPEG
// of 8-bit grey or colour with Huffman coding; a PNG whose chunks are whole
// and in order).
bool map_embeds_as_is(const MapImage& image);

// A PNG's bytes without the chunks that carry colour-space information glTF
// does not take (iCCP, cHRM, gAMA, and a pHYs of pixels that are not
// square); the same bytes when there are none. Bytes that are not a whole
// PNG come back unchanged.
std::vector<uint8_t> map_png_for_gltf(const uint8_t* bytes, size_t size);
std::vector<uint8_t> map_png_for_gltf(const std::vector<uint8_t>& bytes);

// The picture as PNG, 4 channels when it has alpha, else 3; false on failure.
bool map_write_png(const MapImage& image, std::vector<uint8_t>* png);
// Pixels of `channels` bytes each (1 to 4), rows top first, as PNG bytes:
// the one PNG encoder of the native and the browser builds, so that both
// write the same bytes. False on failure.
bool map_encode_png(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>* png);
