// SGI pictures (.rgb, .rgba, .sgi, .bw), our own bounded reader: verbatim or
// run-length coded, 1 to 4 channels (grey, grey and alpha, RGB, RGBA), 8 or
// 16 bits a sample. The file stores each channel as its own rows, the
// bottom row first; a 16-bit sample keeps its high byte.
#include <algorithm>
#include <string>
#include <vector>

#include "maps/map_codecs.h"

namespace {

constexpr size_t SGI_HEAD_SIZE = 512;

// Where channel c of a pixel goes: grey fills red, green and blue; a second
// channel of a grey picture is its alpha.
void put_sample(uint8_t* pixel, int channels, int c, uint8_t v) {
    if (channels <= 2) {
        if (c == 0) {
            pixel[0] = pixel[1] = pixel[2] = v;
        } else {
            pixel[3] = v;
        }
    } else {
        pixel[c] = v;
    }
}

}  // namespace

std::string map_decode_sgi(const uint8_t* bytes, size_t size, MapImage* out) {
    MapBytes b{bytes, size};
    map_skip(&b, 2);  // magic
    const int storage = map_u8(&b);
    const int bytes_per_sample = map_u8(&b);
    const int dimension = map_u16be(&b);
    const int xsize = map_u16be(&b);
    int ysize = map_u16be(&b);
    int zsize = map_u16be(&b);
    map_seek(&b, 104);
    const uint32_t colour_map = map_u32be(&b);
    if (b.cut || size < SGI_HEAD_SIZE) return "SGI: cut short";
    if (storage > 1) return "SGI: unknown storage " + std::to_string(storage);
    if (bytes_per_sample != 1 && bytes_per_sample != 2)
        return "SGI: samples of " + std::to_string(bytes_per_sample) + " bytes";
    if (dimension < 1 || dimension > 3) return "SGI: " + std::to_string(dimension) + " dimensions";
    // Colour-map files (screen dumps and the maps themselves) hold no
    // picture of their own.
    if (colour_map != 0) return "SGI: a colour-map file, not a picture";
    if (dimension == 1) ysize = 1;
    if (dimension < 3) zsize = 1;
    if (zsize < 1) return "SGI: a picture of no channels";
    const std::string error = map_start_image(xsize, ysize, MAP_FORMAT_SGI, out);
    if (!error.empty()) return error;
    // Channels past the fourth are read past, not shown.
    const int channels = std::min(zsize, 4);
    for (size_t i = 3; i < out->rgba.size(); i += 4) out->rgba[i] = 255;

    const size_t width = static_cast<size_t>(xsize), rows = static_cast<size_t>(ysize);
    const size_t sample = static_cast<size_t>(bytes_per_sample);
    // A row of samples of channel c as bytes of the picture; stored row y
    // is picture row ysize - 1 - y.
    auto pixel = [&](size_t y, size_t x) { return &out->rgba[4 * ((rows - 1 - y) * width + x)]; };

    if (storage == 0) {
        if ((size - SGI_HEAD_SIZE) / sample / width / rows < static_cast<size_t>(zsize)) {
            *out = MapImage{};
            return "SGI: cut short";
        }
        for (int c = 0; c < channels; ++c)
            for (size_t y = 0; y < rows; ++y) {
                const uint8_t* row = bytes + SGI_HEAD_SIZE + ((c * rows + y) * width) * sample;
                for (size_t x = 0; x < width; ++x) put_sample(pixel(y, x), channels, c, row[x * sample]);
            }
        return "";
    }

    // Run-length: a table of each row's offset, then of its length, rows of
    // channel 0 first. A row is runs of a count unit (a byte, or 16 bits in
    // 16-bit files): count 0 ends the row; its top bit set, that many
    // samples follow as they are; else the next sample repeats that often.
    const size_t tables = rows * static_cast<size_t>(zsize);
    if ((size - SGI_HEAD_SIZE) / 8 < tables) {
        *out = MapImage{};
        return "SGI: cut short";
    }
    const uint8_t* starts = bytes + SGI_HEAD_SIZE;
    for (int c = 0; c < channels; ++c)
        for (size_t y = 0; y < rows; ++y) {
            const uint8_t* s = starts + 4 * (c * rows + y);
            MapBytes row{bytes, size};
            map_seek(&row, static_cast<size_t>(s[0]) << 24 | static_cast<size_t>(s[1]) << 16 |
                               static_cast<size_t>(s[2]) << 8 | s[3]);
            auto unit = [&]() -> unsigned { return sample == 1 ? map_u8(&row) : map_u16be(&row); };
            size_t x = 0;
            while (!row.cut) {
                const unsigned head = unit();
                const size_t count = head & 0x7F;
                if (row.cut || count == 0) break;
                if (head & 0x80) {
                    for (size_t i = 0; i < count && !row.cut; ++i, ++x) {
                        const uint8_t v = static_cast<uint8_t>(sample == 1 ? unit() : unit() >> 8);
                        if (x < width) put_sample(pixel(y, x), channels, c, v);
                    }
                } else {
                    const uint8_t v = static_cast<uint8_t>(sample == 1 ? unit() : unit() >> 8);
                    for (size_t i = 0; i < count && x < width; ++i, ++x) put_sample(pixel(y, x), channels, c, v);
                }
                // A row that runs past the width is read no further.
                if (x >= width) break;
            }
            if (row.cut) {
                *out = MapImage{};
                return "SGI: cut short";
            }
        }
    return "";
}
