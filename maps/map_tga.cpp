// TGA (Truevision) pictures, our own bounded reader: colour-mapped (8- or
// 16-bit indices into 15/16/24/32-bit entries), true colour of 15, 16, 24
// or 32 bits, grey of 8 bits (16 with alpha), each verbatim or run-length
// coded, from either corner. Writers let runs cross row ends, so the pixels
// are read as one stream of width x height.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "maps/map_codecs.h"

namespace {

struct TgaHead {
    int id_length, colour_map, kind;
    int map_first, map_length, map_bits;
    int width, height, bits, descriptor;
};

// A pixel of `bits` bits in the file's byte order as RGBA. 15- and 16-bit
// pixels are A1 R5 G5 B5; their top bit is alpha only when the head says
// the pixel has an alpha bit.
void colour_of(const uint8_t* p, int bits, bool alpha_bit, uint8_t out[4]) {
    switch (bits) {
        case 15:
        case 16: {
            const int v = p[0] | p[1] << 8;
            out[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
            out[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
            out[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
            out[3] = alpha_bit && bits == 16 && !(v & 0x8000) ? 0 : 255;
            break;
        }
        case 24:
            out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
            break;
        case 32:
            out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
            break;
        default:
            out[0] = out[1] = out[2] = 0, out[3] = 255;
    }
}

}  // namespace

std::string map_decode_tga(const uint8_t* bytes, size_t size, MapImage* out) {
    MapBytes b{bytes, size};
    TgaHead h;
    h.id_length = map_u8(&b);
    h.colour_map = map_u8(&b);
    h.kind = map_u8(&b);
    h.map_first = map_u16le(&b);
    h.map_length = map_u16le(&b);
    h.map_bits = map_u8(&b);
    map_skip(&b, 4);  // the picture's place on a screen
    h.width = map_u16le(&b);
    h.height = map_u16le(&b);
    h.bits = map_u8(&b);
    h.descriptor = map_u8(&b);
    if (b.cut) return "TGA: cut short";

    const int kind = h.kind & 7;  // 1 colour-mapped, 2 true colour, 3 grey
    const bool run_length = (h.kind & 8) != 0;
    if (h.kind != kind && h.kind != kind + 8) return "TGA: unknown picture kind " + std::to_string(h.kind);
    if (kind < 1 || kind > 3) return "TGA: unknown picture kind " + std::to_string(h.kind);
    if (h.colour_map > 1) return "TGA: unknown colour map kind " + std::to_string(h.colour_map);
    if (kind == 1 && h.colour_map != 1) return "TGA: colour-mapped picture without a colour map";
    const bool map_bits_ok = h.map_bits == 15 || h.map_bits == 16 || h.map_bits == 24 || h.map_bits == 32;
    if (kind == 1 && h.map_length > 0 && !map_bits_ok)
        return "TGA: colour map of " + std::to_string(h.map_bits) + " bits an entry";
    const bool bits_ok = kind == 1   ? (h.bits == 8 || h.bits == 16)
                         : kind == 2 ? (h.bits == 15 || h.bits == 16 || h.bits == 24 || h.bits == 32)
                                     : (h.bits == 8 || h.bits == 16);
    if (!bits_ok) return "TGA: pixels of " + std::to_string(h.bits) + " bits";
    const std::string error = map_start_image(h.width, h.height, MAP_FORMAT_TGA, out);
    if (!error.empty()) return error;

    map_skip(&b, static_cast<size_t>(h.id_length));
    // The colour map, as RGBA; kept only where the pixels index it (a
    // true-colour picture's map, of whatever entries, is stepped over).
    std::vector<uint8_t> palette;
    if (h.colour_map == 1) {
        const size_t entry_bytes = static_cast<size_t>((h.map_bits + 7) / 8);
        const size_t map_bytes = entry_bytes * static_cast<size_t>(h.map_length);
        if (!map_need(&b, map_bytes)) {
            *out = MapImage{};
            return "TGA: cut short";
        }
        if (kind == 1) {
            const bool alpha_bit = (h.descriptor & 15) != 0;
            palette.resize(static_cast<size_t>(h.map_length) * 4);
            for (int i = 0; i < h.map_length; ++i)
                colour_of(b.data + b.pos + i * entry_bytes, h.map_bits, alpha_bit, &palette[4 * i]);
        }
        b.pos += map_bytes;
    }
    if (b.cut) {
        *out = MapImage{};
        return "TGA: cut short";
    }

    const size_t pixel_bytes = static_cast<size_t>((h.bits + 7) / 8);
    const size_t pixels = static_cast<size_t>(h.width) * h.height;
    // The counts must fit the bytes: every pixel of a verbatim picture is in
    // the file, and a run-length packet of at least 2 bytes gives at most
    // 128 pixels.
    if (!run_length ? map_left(&b) / pixel_bytes < pixels : map_left(&b) * 64 < pixels) {
        *out = MapImage{};
        return "TGA: cut short";
    }
    const bool alpha_bit = (h.descriptor & 15) != 0;
    auto decode = [&](const uint8_t* p, uint8_t rgba[4]) {
        if (kind == 1) {
            const int index = (h.bits == 8 ? p[0] : (p[0] | p[1] << 8)) - h.map_first;
            if (index >= 0 && index < h.map_length) {
                std::memcpy(rgba, &palette[4 * index], 4);
            } else {
                rgba[0] = rgba[1] = rgba[2] = 0, rgba[3] = 255;
            }
        } else if (kind == 3) {
            rgba[0] = rgba[1] = rgba[2] = p[0];
            rgba[3] = h.bits == 16 ? p[1] : 255;
        } else {
            colour_of(p, h.bits, alpha_bit, rgba);
        }
    };

    // The pixels in file order; placed below by the origin bits.
    std::vector<uint8_t> stream(pixels * 4);
    size_t done = 0;
    while (done < pixels) {
        size_t count = 1;
        bool repeat = false;
        if (run_length) {
            const int packet = map_u8(&b);
            count = static_cast<size_t>((packet & 127) + 1);
            repeat = (packet & 128) != 0;
        }
        count = std::min(count, pixels - done);
        if (repeat) {
            if (!map_need(&b, pixel_bytes)) break;
            uint8_t rgba[4];
            decode(b.data + b.pos, rgba);
            b.pos += pixel_bytes;
            for (size_t i = 0; i < count; ++i) std::memcpy(&stream[4 * (done + i)], rgba, 4);
        } else {
            if (!map_need(&b, pixel_bytes * count)) break;
            for (size_t i = 0; i < count; ++i) decode(b.data + b.pos + i * pixel_bytes, &stream[4 * (done + i)]);
            b.pos += pixel_bytes * count;
        }
        done += count;
    }
    if (b.cut || done < pixels) {
        *out = MapImage{};
        return "TGA: cut short";
    }

    // 32-bit and 16-bit pictures whose alpha is 0 everywhere come from
    // writers that leave the alpha unset: they are opaque.
    bool any_alpha = false;
    for (size_t i = 3; i < stream.size() && !any_alpha; i += 4) any_alpha = stream[i] != 0;
    if (!any_alpha)
        for (size_t i = 3; i < stream.size(); i += 4) stream[i] = 255;

    const bool top_down = (h.descriptor & 0x20) != 0;
    const bool right_to_left = (h.descriptor & 0x10) != 0;
    const size_t width = static_cast<size_t>(h.width);
    for (size_t y = 0; y < static_cast<size_t>(h.height); ++y) {
        const size_t row = top_down ? y : h.height - 1 - y;
        const uint8_t* from = &stream[4 * y * width];
        uint8_t* to = &out->rgba[4 * row * width];
        if (!right_to_left) {
            std::memcpy(to, from, 4 * width);
        } else {
            for (size_t x = 0; x < width; ++x) std::memcpy(to + 4 * (width - 1 - x), from + 4 * x, 4);
        }
    }
    return "";
}
