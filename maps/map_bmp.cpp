// BMP (Windows and OS/2 bitmaps), our own bounded reader: 1, 2, 4 and 8 bits
// through a palette, 16 and 32 bits through bit fields (5-5-5 and 8-8-8 when
// the file gives none), 24 bits, RLE8 and RLE4, bottom-up or top-down rows,
// the core (12-byte), info (40) and later headers, and a JPEG or PNG held
// inside.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "maps/map_codecs.h"

namespace {

enum Compression { BMP_RGB = 0, BMP_RLE8 = 1, BMP_RLE4 = 2, BMP_BITFIELDS = 3, BMP_JPEG = 4, BMP_PNG = 5,
                   BMP_ALPHABITFIELDS = 6 };

// A channel's mask: where its bits are and how many (up to 16 are used; a
// wider mask keeps its top 16 bits).
struct Field {
    int shift = 0;
    int bits = 0;
};

Field field_of(uint32_t mask) {
    Field f;
    if (mask == 0) return f;
    while (!(mask & 1)) {
        mask >>= 1;
        ++f.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++f.bits;
    }
    if (f.bits > 16) {
        f.shift += f.bits - 16;
        f.bits = 16;
    }
    return f;
}

uint8_t field_value(uint32_t pixel, Field f) {
    if (f.bits == 0) return 0;
    const uint32_t v = (pixel >> f.shift) & ((1u << f.bits) - 1);
    return static_cast<uint8_t>(v * 255 / ((1u << f.bits) - 1));
}

struct Bmp {
    int width = 0;
    int height = 0;     // rows, whatever the direction
    bool top_down = false;
    int bits = 0;
    uint32_t compression = BMP_RGB;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool have_masks = false;
    std::vector<uint8_t> palette;  // RGBA, 256 entries
};

// Row y of the file (0 = first stored) as a row of the picture (0 = top).
size_t picture_row(const Bmp& bmp, int y) {
    return static_cast<size_t>(bmp.top_down ? y : bmp.height - 1 - y);
}

std::string read_rle(const Bmp& bmp, MapBytes* b, MapImage* out) {
    // Pixels a run does not reach stay transparent, as when the picture is
    // shown over a page. Runs end at the row's end.
    int x = 0, y = 0;
    auto put = [&](int index) {
        if (x < bmp.width && y < bmp.height) {
            uint8_t* p = &out->rgba[4 * (picture_row(bmp, y) * bmp.width + x)];
            std::memcpy(p, &bmp.palette[4 * index], 4);
        }
        ++x;
    };
    const bool four = bmp.compression == BMP_RLE4;
    while (y < bmp.height) {
        const int count = map_u8(b), value = map_u8(b);
        if (b->cut) return "BMP: cut short";
        if (count > 0) {
            for (int i = 0; i < count && x < bmp.width; ++i) put(four ? (i & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of row
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            return "";
        } else if (value == 2) {  // move right and up
            x += map_u8(b);
            y += map_u8(b);
            if (b->cut) return "BMP: cut short";
        } else {  // `value` pixels as they are, padded to a 16-bit boundary
            const size_t bytes = four ? (static_cast<size_t>(value) + 1) / 2 : static_cast<size_t>(value);
            if (!map_need(b, bytes)) return "BMP: cut short";
            const uint8_t* p = b->data + b->pos;
            for (int i = 0; i < value && x < bmp.width; ++i) put(four ? (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
            map_skip(b, (bytes + 1) & ~static_cast<size_t>(1));
            if (b->cut) return "BMP: cut short";
        }
    }
    return "";  // past the last row: the end marker may be missing
}

std::string read_rows(const Bmp& bmp, MapBytes* b, MapImage* out) {
    const size_t row_bytes = ((static_cast<size_t>(bmp.width) * bmp.bits + 31) / 32) * 4;
    if (map_left(b) / row_bytes < static_cast<size_t>(bmp.height)) return "BMP: cut short";
    Field fields[4];
    for (int c = 0; c < 4; ++c) fields[c] = field_of(bmp.masks[c]);
    const bool alpha = fields[3].bits > 0;
    bool any_alpha = false;
    for (int y = 0; y < bmp.height; ++y) {
        const uint8_t* row = b->data + b->pos + static_cast<size_t>(y) * row_bytes;
        uint8_t* to = &out->rgba[4 * picture_row(bmp, y) * bmp.width];
        for (int x = 0; x < bmp.width; ++x, to += 4) {
            if (bmp.bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * bmp.bits;
                const int index = (row[bit / 8] >> (8 - bmp.bits - bit % 8)) & ((1 << bmp.bits) - 1);
                std::memcpy(to, &bmp.palette[4 * index], 4);
            } else if (bmp.bits == 24) {
                const uint8_t* p = row + 3 * x;
                to[0] = p[2], to[1] = p[1], to[2] = p[0], to[3] = 255;
            } else {
                const uint8_t* p = row + (bmp.bits / 8) * x;
                const uint32_t v = bmp.bits == 16 ? static_cast<uint32_t>(p[0] | p[1] << 8)
                                                  : static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                                        static_cast<uint32_t>(p[2]) << 16 |
                                                        static_cast<uint32_t>(p[3]) << 24;
                for (int c = 0; c < 3; ++c) to[c] = field_value(v, fields[c]);
                to[3] = alpha ? field_value(v, fields[3]) : 255;
                any_alpha = any_alpha || to[3] != 0;
            }
        }
    }
    // An alpha channel that is 0 everywhere is one the writer left unset.
    if (alpha && !any_alpha)
        for (size_t i = 3; i < out->rgba.size(); i += 4) out->rgba[i] = 255;
    return "";
}

}  // namespace

std::string map_decode_bmp(const uint8_t* bytes, size_t size, MapImage* out) {
    MapBytes b{bytes, size};
    map_skip(&b, 10);
    const uint32_t data_offset = map_u32le(&b);
    const uint32_t head_size = map_u32le(&b);
    if (b.cut) return "BMP: cut short";
    Bmp bmp;
    long long height = 0;
    if (head_size == 12) {  // the core header of OS/2 1.x and Windows 2
        bmp.width = map_u16le(&b);
        height = map_u16le(&b);
        map_skip(&b, 2);
        bmp.bits = map_u16le(&b);
    } else if (head_size >= 16 && head_size <= 1024) {
        bmp.width = static_cast<int32_t>(map_u32le(&b));
        height = static_cast<int32_t>(map_u32le(&b));
        map_skip(&b, 2);
        bmp.bits = map_u16le(&b);
        // OS/2 2.x headers of 16 bytes end here; their compression values
        // 3 and 4 mean Huffman and 24-bit RLE, which nobody writes for maps.
        bmp.compression = head_size >= 20 ? map_u32le(&b) : static_cast<uint32_t>(BMP_RGB);
        if (head_size == 64 && bmp.compression > BMP_RLE4)
            return "BMP: OS/2 compression " + std::to_string(bmp.compression) + " is not read";
    } else {
        return "BMP: unknown header of " + std::to_string(head_size) + " bytes";
    }
    if (b.cut) return "BMP: cut short";
    const size_t head_end = 14 + static_cast<size_t>(head_size);
    uint32_t colours_used = 0;
    if (head_size >= 36) {
        map_seek(&b, 14 + 32);
        colours_used = map_u32le(&b);
    }
    if (head_size >= 52) {
        map_seek(&b, 14 + 40);
        for (int c = 0; c < 3; ++c) bmp.masks[c] = map_u32le(&b);
        if (head_size >= 56) bmp.masks[3] = map_u32le(&b);
    }
    if (b.cut) return "BMP: cut short";
    map_seek(&b, head_end);
    if (bmp.compression == BMP_BITFIELDS || bmp.compression == BMP_ALPHABITFIELDS) {
        // The info header of 40 bytes keeps the masks after itself.
        if (head_size < 52) {
            const int count = bmp.compression == BMP_ALPHABITFIELDS ? 4 : 3;
            for (int c = 0; c < count; ++c) bmp.masks[c] = map_u32le(&b);
            if (b.cut) return "BMP: cut short";
        }
        bmp.have_masks = true;
    }

    if (bmp.compression == BMP_JPEG || bmp.compression == BMP_PNG) {
        // The pixels are a whole JPEG or PNG file.
        if (data_offset < head_end || data_offset >= size) return "BMP: cut short";
        const MapFormat inner = map_format_of(bytes + data_offset, size - data_offset);
        if (inner != (bmp.compression == BMP_JPEG ? MAP_FORMAT_JPEG : MAP_FORMAT_PNG))
            return "BMP: the JPEG or PNG it holds is not one";
        const std::string error = map_decode(bytes + data_offset, size - data_offset, out);
        if (!error.empty()) return "BMP: " + error;
        out->format = MAP_FORMAT_BMP;
        out->clean = false;
        return "";
    }
    if (bmp.compression > BMP_ALPHABITFIELDS) return "BMP: unknown compression " + std::to_string(bmp.compression);
    const int bits = bmp.bits;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "BMP: pixels of " + std::to_string(bits) + " bits";
    if ((bmp.compression == BMP_RLE8 && bits != 8) || (bmp.compression == BMP_RLE4 && bits != 4))
        return "BMP: run-length coding does not fit pixels of " + std::to_string(bits) + " bits";
    if (bmp.have_masks && bits != 16 && bits != 32) return "BMP: bit fields on pixels of " + std::to_string(bits) + " bits";
    bmp.top_down = height < 0;
    if (height < 0) height = -height;
    {
        const std::string error = map_start_image(bmp.width, height, MAP_FORMAT_BMP, out);
        if (!error.empty()) return error;
    }
    bmp.height = static_cast<int>(height);
    if (!bmp.have_masks) {
        if (bits == 16) {
            bmp.masks[0] = 0x7C00, bmp.masks[1] = 0x03E0, bmp.masks[2] = 0x001F, bmp.masks[3] = 0;
        } else if (bits == 32) {
            // The fourth byte is alpha for the writers that fill it; one
            // that is 0 everywhere makes the picture opaque (read_rows).
            bmp.masks[0] = 0x00FF0000, bmp.masks[1] = 0x0000FF00, bmp.masks[2] = 0x000000FF;
            bmp.masks[3] = 0xFF000000;
        }
    }

    // The palette: up to 256 entries of 4 bytes (3 in a core header), as
    // many as the header says or the depth allows and the file holds;
    // entries it lacks are black.
    bmp.palette.assign(256 * 4, 0);
    for (int i = 0; i < 256; ++i) bmp.palette[4 * i + 3] = 255;
    if (bits <= 8) {
        const size_t entry = head_size == 12 ? 3 : 4;
        size_t count = colours_used != 0 && colours_used < (1u << bits) ? colours_used : (1u << bits);
        const size_t end = data_offset >= head_end && data_offset <= size ? data_offset : size;
        count = std::min(count, (end > b.pos ? end - b.pos : 0) / entry);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = b.data + b.pos + i * entry;
            bmp.palette[4 * i] = p[2], bmp.palette[4 * i + 1] = p[1], bmp.palette[4 * i + 2] = p[0];
        }
    }
    // The pixels start where the file header says; a writer that left that
    // at 0 or past the file gets them after its palette.
    if (data_offset >= head_end && data_offset < size) {
        map_seek(&b, data_offset);
    } else if (bits <= 8) {
        const size_t entry = head_size == 12 ? 3 : 4;
        const size_t count = colours_used != 0 && colours_used < (1u << bits) ? colours_used : (1u << bits);
        map_skip(&b, count * entry);
    }
    if (b.cut) {
        *out = MapImage{};
        return "BMP: cut short";
    }

    std::string error;
    if (bmp.compression == BMP_RLE8 || bmp.compression == BMP_RLE4) {
        error = read_rle(bmp, &b, out);
    } else {
        error = read_rows(bmp, &b, out);
    }
    if (!error.empty()) *out = MapImage{};
    return error;
}
