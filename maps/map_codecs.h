// Inside the map decoders: the backend seam and what every reader shares.
//
// The backend (map_codecs_libs.cpp on the desktop, map_codecs_web.cpp in the
// browser) defines map_decode_png, map_decode_jpeg and map_decode_gif. Each
// is handed bytes that map_format_of gave its format, fills *out (format,
// size, rgba, clean) and returns "" or an error text that starts with the
// format's name. map_decode then works out has_alpha and, for PNG and JPEG,
// ands `clean` with the structure checks below, which are the same in every
// build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "maps/maps.h"

std::string map_decode_png(const uint8_t* bytes, size_t size, MapImage* out);
std::string map_decode_jpeg(const uint8_t* bytes, size_t size, MapImage* out);
std::string map_decode_gif(const uint8_t* bytes, size_t size, MapImage* out);

// Our own readers.
std::string map_decode_tga(const uint8_t* bytes, size_t size, MapImage* out);
std::string map_decode_bmp(const uint8_t* bytes, size_t size, MapImage* out);
std::string map_decode_sgi(const uint8_t* bytes, size_t size, MapImage* out);

// Sets out's format and size and makes room for its pixels, all transparent
// black, after checking the size against MAP_MOST_SIDE and MAP_MOST_PIXELS.
// "" or "NAME: ..." naming the fault.
std::string map_start_image(long long width, long long height, MapFormat format, MapImage* out);

// A PNG whose chunks are whole (each inside the file, its CRC right), with
// IHDR first and IEND last.
bool map_png_chunks_whole(const uint8_t* bytes, size_t size);
// A JPEG that any glTF viewer shows: SOI first, a baseline, extended or
// progressive Huffman frame of 8-bit samples with 1 or 3 components, and
// its markers whole up to the first scan.
bool map_jpeg_shown_everywhere(const uint8_t* bytes, size_t size);

// Bounded reads of a file in memory. A read past the end gives 0 and sets
// `cut`, which stays set; callers check it once per step.
struct MapBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool cut = false;
};

inline size_t map_left(const MapBytes* b) { return b->pos < b->size ? b->size - b->pos : 0; }

inline bool map_need(MapBytes* b, size_t n) {
    if (map_left(b) >= n) return true;
    b->cut = true;
    b->pos = b->size;
    return false;
}

inline bool map_seek(MapBytes* b, size_t pos) {
    if (pos <= b->size) {
        b->pos = pos;
        return true;
    }
    b->cut = true;
    b->pos = b->size;
    return false;
}

inline bool map_skip(MapBytes* b, size_t n) {
    if (!map_need(b, n)) return false;
    b->pos += n;
    return true;
}

inline uint8_t map_u8(MapBytes* b) { return map_need(b, 1) ? b->data[b->pos++] : 0; }

inline uint16_t map_u16le(MapBytes* b) {
    if (!map_need(b, 2)) return 0;
    const uint8_t* p = b->data + b->pos;
    b->pos += 2;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t map_u32le(MapBytes* b) {
    if (!map_need(b, 4)) return 0;
    const uint8_t* p = b->data + b->pos;
    b->pos += 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t map_u16be(MapBytes* b) {
    if (!map_need(b, 2)) return 0;
    const uint8_t* p = b->data + b->pos;
    b->pos += 2;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline uint32_t map_u32be(MapBytes* b) {
    if (!map_need(b, 4)) return 0;
    const uint8_t* p = b->data + b->pos;
    b->pos += 4;
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

// An n-bit value (1..16) widened to 8 bits, rounded: 31 -> 255, 15 -> 127.
inline uint8_t map_widen(uint32_t value, int bits) {
    const uint32_t top = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + top / 2) / top);
}
