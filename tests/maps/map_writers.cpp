// Writers of small map pictures for the decoders' tests and fuzz seeds.
#include "tests/maps/map_writers.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace {

// The F: colour indices, row 0 at the top.
constexpr int F_WIDTH = 6, F_HEIGHT = 5;
// The F reads differently when mirrored or turned upside down, so a decoder that mixes up row or
// column order gives a visibly wrong picture. All eight colour indices occur, and runs stand next
// to single pixels, which gives the run-length writers below both cases to encode.
constexpr int F_GRID[F_HEIGHT][F_WIDTH] = {
    {1, 1, 1, 1, 1, 5},
    {1, 2, 0, 0, 0, 1},
    {1, 1, 1, 3, 0, 0},
    {1, 4, 0, 0, 0, 1},
    {1, 6, 0, 0, 7, 0},
};
// black, white, red, green, blue, yellow, cyan, magenta
constexpr uint8_t F_COLOURS[8][3] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                     {0, 0, 255}, {255, 255, 0},   {0, 255, 255}, {255, 0, 255}};

// Keeps the low 16 bits of v and drops the rest, so callers pass values that fit.
void put16le(std::vector<uint8_t>* b, unsigned v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
// Signed fields go through here as their two's complement: a height of -5 becomes FB FF FF FF.
void put32le(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16be(std::vector<uint8_t>* b, unsigned v) {
    b->push_back(static_cast<uint8_t>(v >> 8));
    b->push_back(static_cast<uint8_t>(v));
}
void put32be(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Row 0 is the top row. Nothing checks x and y, and the pointer lasts only as long as the
// picture's pixel vector is left alone.
const uint8_t* pixel(const TestPicture& p, int x, int y) { return &p.rgba[4 * (static_cast<size_t>(y) * p.width + x)]; }

// The picture's distinct colours (RGBA) in the order met, and each pixel's index.
struct Indexed {
    // Colours are packed as pack() does it, and a colour's place here is its palette index.
    std::vector<uint32_t> colours;
    // Row by row from the top, width * height entries, whatever row order the file being written
    // uses.
    std::vector<int> index;
};

// Red lands in the low byte on any machine, so channel(c, 0) to channel(c, 3) give back R, G, B,
// A.
uint32_t pack(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Alpha is part of the key, so two pixels that differ only in alpha get separate entries. For the
// plain colour F the order met is white, yellow, red, black, green, blue, cyan, magenta, so black,
// index 0 in F_GRID, becomes palette entry 3. The count has no upper limit here, while the writers
// store an index in a byte or less: a picture meant for a palette must have few enough colours.
Indexed indexed(const TestPicture& p) {
    Indexed out;
    std::map<uint32_t, int> seen;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = pack(pixel(p, x, y));
            auto it = seen.find(c);
            if (it == seen.end()) {
                it = seen.emplace(c, static_cast<int>(out.colours.size())).first;
                out.colours.push_back(c);
            }
            out.index.push_back(it->second);
        }
    return out;
}

uint8_t channel(uint32_t c, int i) { return static_cast<uint8_t>(c >> (8 * i)); }

// Does not return. The writers have no error result, so a library that refuses a picture ends the
// process here with its reason on stderr.
void fail(const char* what) {
    std::fprintf(stderr, "map writers: %s\n", what);
    std::abort();
}

}  // namespace

TestPicture test_picture(TestPictureKind kind) {
    TestPicture p{F_WIDTH, F_HEIGHT, std::vector<uint8_t>(F_WIDTH * F_HEIGHT * 4)};
    for (int y = 0; y < F_HEIGHT; ++y)
        for (int x = 0; x < F_WIDTH; ++x) {
            // The grid index picks the colour and also decides the alpha below: 0 is the
            // background, 5 the one pixel that can be half transparent.
            const int i = F_GRID[y][x];
            uint8_t* o = &p.rgba[4 * (y * F_WIDTH + x)];
            const bool grey = kind == PICTURE_GREY || kind == PICTURE_GREY_ALPHA;
            for (int c = 0; c < 3; ++c) {
                // Grey levels are 36 apart, so the largest, 7 * 36 = 252, still fits a byte and
                // the eight stay distinct.
                o[c] = grey ? static_cast<uint8_t>(i * 36) : F_COLOURS[i][c];
                // Replaces the colour just set: background black, everything else white. That
                // leaves two palette entries, which one bit per pixel can hold.
                if (kind == PICTURE_TWO_COLOUR) o[c] = i == 0 ? 0 : 255;
            }
            o[3] = 255;
            const bool alpha = kind == PICTURE_COLOUR_ALPHA || kind == PICTURE_GREY_ALPHA;
            // The mask kind has only alpha 0 and 255, which formats with one bit of transparency
            // can carry; the alpha kinds add a 128 at index 5.
            if ((alpha || kind == PICTURE_COLOUR_MASK) && i == 0) o[3] = 0;
            if (alpha && i == 5) o[3] = 128;
        }
    return p;
}

// Red rises from 0 to 255 across and green from 0 to 255 down. Both sides must be at least 2, as
// the ramps divide by width - 1 and height - 1.
TestPicture test_gradient(int width, int height) {
    TestPicture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* o = &p.rgba[4 * (static_cast<size_t>(y) * width + x)];
            o[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            o[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            o[2] = static_cast<uint8_t>(x < width / 3 ? 200 : 40);  // a left band: shows a mirror
            o[3] = 255;
        }
    return p;
}

// --- TGA ---

std::vector<uint8_t> test_tga(const TestPicture& p, const TgaOptions& o) {
    // Kind 1 stores palette indices, 3 stores grey and the remaining value true colour. The index
    // table is built in each case but used only for kind 1.
    const Indexed ix = indexed(p);
    std::vector<uint8_t> b;
    const char id[] = "F";
    b.push_back(1);                       // id length
    b.push_back(o.kind == 1 ? 1 : 0);     // colour map
    // Run-length types are the plain ones plus 8: 1 becomes 9, 2 becomes 10, 3 becomes 11.
    b.push_back(static_cast<uint8_t>(o.kind + (o.rle ? 8 : 0)));
    put16le(&b, 0);                       // first entry
    put16le(&b, o.kind == 1 ? static_cast<unsigned>(ix.colours.size()) : 0);
    b.push_back(static_cast<uint8_t>(o.kind == 1 ? o.map_bits : 0));
    put16le(&b, 0);
    put16le(&b, 0);
    put16le(&b, static_cast<unsigned>(p.width));
    put16le(&b, static_cast<unsigned>(p.height));
    b.push_back(static_cast<uint8_t>(o.kind == 1 ? 8 : o.bits));
    // The low bits give the number of alpha bits, 0x10 says columns run right to left and 0x20
    // says rows run top down. The pixel loop below follows the same two options, so the flags and
    // the stored order agree and the decoded picture is the same F in all four cases.
    b.push_back(static_cast<uint8_t>(o.alpha_bits | (o.right_to_left ? 0x10 : 0) | (o.top_down ? 0x20 : 0)));
    // The id follows the 18 header bytes and comes before the colour map. Its length must match
    // the first byte, or a reader looks for the map and pixels in the wrong place.
    b.push_back(static_cast<uint8_t>(id[0]));

    auto colour = [](const uint8_t* c, int bits, std::vector<uint8_t>* out) {
        if (bits == 15 || bits == 16) {
            // Five bits a channel with red highest. Opaque red at 16 bits is 31 << 10 = 0x7C00,
            // plus 0x8000 for alpha, stored as 00 FC.
            unsigned v = (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3);
            // One bit of alpha is left, so 128 counts as opaque. At 15 bits the top bit stays 0.
            if (bits == 16 && c[3] >= 128) v |= 0x8000;
            put16le(out, v);
        } else {
            out->push_back(c[2]);
            out->push_back(c[1]);
            out->push_back(c[0]);
            if (bits == 32) out->push_back(c[3]);
        }
    };
    if (o.kind == 1)
        for (uint32_t c : ix.colours) {
            const uint8_t rgba[4] = {channel(c, 0), channel(c, 1), channel(c, 2), channel(c, 3)};
            colour(rgba, o.map_bits, &b);
        }

    // Each pixel's bytes in file order.
    std::vector<std::vector<uint8_t>> stream;
    for (int row = 0; row < p.height; ++row) {
        // Maps a file position back to the picture: without top_down the first stored row is the
        // bottom one.
        const int y = o.top_down ? row : p.height - 1 - row;
        for (int col = 0; col < p.width; ++col) {
            const int x = o.right_to_left ? p.width - 1 - col : col;
            std::vector<uint8_t> px;
            const uint8_t* c = pixel(p, x, y);
            if (o.kind == 1) {
                px.push_back(static_cast<uint8_t>(ix.index[static_cast<size_t>(y) * p.width + x]));
            } else if (o.kind == 3) {
                px.push_back(c[0]);
                // Grey at 16 bits is a grey byte followed by an alpha byte, not one 16-bit grey.
                if (o.bits == 16) px.push_back(c[3]);
            } else {
                colour(c, o.bits, &px);
            }
            stream.push_back(px);
        }
    }
    if (!o.rle) {
        for (const auto& px : stream) b.insert(b.end(), px.begin(), px.end());
        return b;
    }
    // Runs of equal pixels as run packets, the rest as raw packets; both
    // run on across row ends.
    size_t i = 0;
    // For the top-down paletted colour F the indices start 0 0 0 0 0 1, then 0 2 3 3 3 0. The
    // first packet is 84 00, a run of five. The next is raw, 02 01 00 02, and holds the last pixel
    // of the first row and two of the second; it stops before the three 3s.
    while (i < stream.size()) {
        size_t run = 1;
        while (i + run < stream.size() && run < 128 && stream[i + run] == stream[i]) ++run;
        if (run >= 2) {
            // The low seven bits hold the count less one, which is why a packet covers 1 to 128
            // pixels.
            b.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            b.insert(b.end(), stream[i].begin(), stream[i].end());
            i += run;
            continue;
        }
        size_t raw = 1;
        // A raw packet ends just before two equal pixels, so the next round can code them as a
        // run. The very last pixel has no neighbour to compare with and joins the packet.
        while (i + raw < stream.size() && raw < 128 &&
               !(i + raw + 1 < stream.size() && stream[i + raw] == stream[i + raw + 1]))
            ++raw;
        b.push_back(static_cast<uint8_t>(raw - 1));
        for (size_t k = 0; k < raw; ++k) b.insert(b.end(), stream[i + k].begin(), stream[i + k].end());
        i += raw;
    }
    return b;
}

// --- BMP ---

namespace {

// Scales each 8-bit channel to the width of its mask and moves it into place. With mask 0xF800 the
// shift is 11 and the top value 31, so 128 gives (128 * 31 + 127) / 255 = 16, stored as 0x8000.
// The set bits of a mask must be adjacent, since the shifted mask serves as the largest value.
uint32_t masked(const uint8_t* c, const uint32_t masks[4]) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        uint32_t m = masks[k];
        // A zero mask means the channel is not stored. It must be skipped, as the search for its
        // lowest set bit would never find one.
        if (m == 0) continue;
        int shift = 0;
        while (!((m >> shift) & 1)) ++shift;
        const uint32_t top = m >> shift;
        v |= ((c[k] * top + 127) / 255) << shift;
    }
    return v;
}

// One row of palette indices as RLE8 or RLE4 codes, without the row's end.
void rle_row(const std::vector<int>& row, bool four, std::vector<uint8_t>* b) {
    size_t x = 0;
    while (x < row.size()) {
        size_t run = 1;
        while (x + run < row.size() && run < 255 && row[x + run] == row[x]) ++run;
        // With fewer than three pixels left a literal stretch is impossible, because a 0 followed
        // by 0, 1 or 2 is an escape code in BMP. Single pixels are then written as runs of one:
        // the row 0 0 0 0 0 1 becomes 05 00 01 01 in RLE8.
        if (run >= 2 || x + 3 > row.size()) {
            const size_t n = run >= 2 ? run : 1;
            b->push_back(static_cast<uint8_t>(n));
            // An RLE4 run alternates between the two halves of its byte, so a single colour needs
            // its index in both. Indices must be below 16 there.
            b->push_back(static_cast<uint8_t>(four ? (row[x] << 4 | row[x]) : row[x]));
            x += n;
            continue;
        }
        // Three or more pixels as they are.
        size_t n = 1;
        while (x + n < row.size() && n < 255 && !(x + n + 1 < row.size() && row[x + n] == row[x + n + 1])) ++n;
        // Too short for a literal stretch, so only the current pixel goes out, as a run of one,
        // and the search starts again at the next. The row 0 2 3 3 3 0 becomes 01 00, 01 02, 03
        // 03, 01 00.
        if (n < 3) {
            b->push_back(1);
            b->push_back(static_cast<uint8_t>(four ? (row[x] << 4 | row[x]) : row[x]));
            ++x;
            continue;
        }
        b->push_back(0);
        b->push_back(static_cast<uint8_t>(n));
        size_t bytes = 0;
        if (four) {
            for (size_t k = 0; k < n; k += 2, ++bytes)
                b->push_back(static_cast<uint8_t>(row[x + k] << 4 | (k + 1 < n ? row[x + k + 1] : 0)));
        } else {
            for (size_t k = 0; k < n; ++k, ++bytes) b->push_back(static_cast<uint8_t>(row[x + k]));
        }
        // Literal stretches are padded to an even number of bytes. Three pixels take three bytes
        // and a pad in RLE8, but two bytes and no pad in RLE4.
        if (bytes & 1) b->push_back(0);
        x += n;
    }
}

}  // namespace

std::vector<uint8_t> test_bmp(const TestPicture& p, const BmpOptions& o) {
    const Indexed ix = indexed(p);
    const bool paletted = o.bits <= 8;
    const bool core = o.header_size == 12;
    const size_t colours = paletted ? ix.colours.size() : 0;
    // Header, palette and pixels are built apart and joined at the end, because the file header in
    // front needs their sizes.
    std::vector<uint8_t> head;
    put32le(&head, static_cast<uint32_t>(o.header_size));
    if (core) {
        put16le(&head, static_cast<unsigned>(p.width));
        put16le(&head, static_cast<unsigned>(p.height));
        put16le(&head, 1);
        put16le(&head, static_cast<unsigned>(o.bits));
    } else {
        put32le(&head, static_cast<uint32_t>(p.width));
        // A negative height is how BMP marks rows stored top down.
        put32le(&head, static_cast<uint32_t>(o.top_down ? -p.height : p.height));
        put16le(&head, 1);
        put16le(&head, static_cast<unsigned>(o.bits));
        put32le(&head, static_cast<uint32_t>(o.compression));
        put32le(&head, 0);  // image size: may be 0 without compression
        put32le(&head, 2835);
        put32le(&head, 2835);
        put32le(&head, static_cast<uint32_t>(colours));
        put32le(&head, 0);
        if (o.header_size >= 108) {
            // From 108 bytes on the masks are fields of the header itself, alpha included, and are
            // written whatever the compression is.
            for (int k = 0; k < 4; ++k) put32le(&head, o.masks[k]);
            put32le(&head, 0x73524742);  // 'sRGB'
            head.resize(108, 0);  // end points and gamma: unused with sRGB
            if (o.header_size >= 124) head.resize(124, 0);
        } else if (o.compression == 3) {
            // With a shorter header the three colour masks come right after it. They are kept in
            // head so that the pixel offset counts them too.
            for (int k = 0; k < 3; ++k) put32le(&head, o.masks[k]);
        }
    }
    std::vector<uint8_t> palette;
    for (size_t i = 0; i < colours; ++i) {
        palette.push_back(channel(ix.colours[i], 2));
        palette.push_back(channel(ix.colours[i], 1));
        palette.push_back(channel(ix.colours[i], 0));
        // Palette entries are blue, green, red; the 12-byte header goes with three-byte entries,
        // the longer ones with a fourth byte of 0.
        if (!core) palette.push_back(0);
    }

    std::vector<uint8_t> pixels;
    for (int row = 0; row < p.height; ++row) {
        const int y = o.top_down ? row : p.height - 1 - row;
        std::vector<int> indices;
        for (int x = 0; x < p.width; ++x) indices.push_back(ix.index[static_cast<size_t>(y) * p.width + x]);
        if (o.compression == 1 || o.compression == 2) {
            // Compressed rows carry their own end codes and skip the padding to four bytes below.
            rle_row(indices, o.compression == 2, &pixels);
            pixels.push_back(0);
            // 00 00 ends a row and 00 01 the picture, so the last stored row gets 00 01 in place
            // of its row end.
            pixels.push_back(row + 1 < p.height ? 0 : 1);  // end of row, end of picture
            continue;
        }
        std::vector<uint8_t> line;
        if (paletted) {
            line.assign((static_cast<size_t>(p.width) * o.bits + 7) / 8, 0);
            for (int x = 0; x < p.width; ++x) {
                const size_t bit = static_cast<size_t>(x) * o.bits;
                // The leftmost pixel takes the highest bits. At 4 bits, pixel 0 is shifted by 4
                // and pixel 1 by 0 within the same byte. An index too large for the depth would
                // spill into its neighbours.
                line[bit / 8] |= static_cast<uint8_t>(indices[x] << (8 - o.bits - bit % 8));
            }
        } else {
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* c = pixel(p, x, y);
                if (o.bits == 24) {
                    line.push_back(c[2]), line.push_back(c[1]), line.push_back(c[0]);
                } else if (o.compression == 3 || o.compression == 6) {
                    const uint32_t v = masked(c, o.masks);
                    if (o.bits == 16) {
                        put16le(&line, v);
                    } else {
                        put32le(&line, v);
                    }
                } else if (o.bits == 16) {
                    put16le(&line, (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3));
                } else {
                    line.push_back(c[2]), line.push_back(c[1]), line.push_back(c[0]), line.push_back(c[3]);
                }
            }
        }
        // Uncompressed rows fill up to a multiple of four bytes: six pixels at 24 bits are 18
        // bytes, stored as 20.
        line.resize((line.size() + 3) / 4 * 4, 0);
        pixels.insert(pixels.end(), line.begin(), line.end());
    }

    std::vector<uint8_t> b = {'B', 'M'};
    // Counted from the start of the file, 14 being the file header. A 40-byte header and eight
    // colours put the pixels at 14 + 40 + 32 = 86.
    const uint32_t offset = static_cast<uint32_t>(14 + head.size() + palette.size());
    put32le(&b, offset + static_cast<uint32_t>(pixels.size()));
    put32le(&b, 0);
    put32le(&b, offset);
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// --- SGI ---

std::vector<uint8_t> test_sgi(const TestPicture& p, int channels, int bytes_per_sample, bool rle) {
    std::vector<uint8_t> b;
    put16be(&b, 474);
    b.push_back(rle ? 1 : 0);
    b.push_back(static_cast<uint8_t>(bytes_per_sample));
    put16be(&b, channels == 1 ? 2 : 3);
    put16be(&b, static_cast<unsigned>(p.width));
    put16be(&b, static_cast<unsigned>(p.height));
    put16be(&b, static_cast<unsigned>(channels));
    put32be(&b, 0);
    put32be(&b, bytes_per_sample == 1 ? 255 : 65535);
    // The fields so far take 20 bytes; the rest of the fixed 512-byte header is zero, which also
    // ends the one-letter name put at byte 24.
    b.resize(512, 0);
    std::memcpy(&b[24], "F", 1);

    // Sample of channel c at stored row y (0 = bottom).
    auto sample = [&](int c, int y, int x) -> unsigned {
        const uint8_t* px = pixel(p, x, p.height - 1 - y);
        // With one or two channels, channel 0 is grey, read from red, and channel 1 is alpha, so
        // the colour channels between them are skipped.
        const int from = channels <= 2 ? (c == 0 ? 0 : 3) : c;
        // Multiplying by 257 repeats the byte in both halves, so 0 stays 0 and 255 becomes 65535,
        // the maximum in the header.
        return bytes_per_sample == 1 ? px[from] : px[from] * 257u;
    };
    auto put = [&](std::vector<uint8_t>* out, unsigned v) {
        if (bytes_per_sample == 1) {
            out->push_back(static_cast<uint8_t>(v));
        } else {
            put16be(out, v);
        }
    };
    if (!rle) {
        // Channels are stored as whole planes one after another, not interleaved by pixel.
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) put(&b, sample(c, y, x));
        return b;
    }
    const size_t rows = static_cast<size_t>(p.height) * channels;
    std::vector<uint32_t> starts(rows), lengths(rows);
    std::vector<uint8_t> data;
    // Two tables of 32-bit values, starts and then lengths, stand between header and data. Five
    // rows in three channels make 15 rows, so data begins at 512 + 120 = 632.
    const size_t data_at = 512 + rows * 8;
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < p.height; ++y) {
            const size_t r = static_cast<size_t>(c) * p.height + y;
            starts[r] = static_cast<uint32_t>(data_at + data.size());
            int x = 0;
            // In the red channel the bottom row of the colour F is 255 0 0 0 255 0. At one byte a
            // sample it becomes 81 FF, 03 00, 82 FF 00 and the closing 00: a literal of one, a run
            // of three, a literal of two.
            while (x < p.width) {
                int run = 1;
                while (x + run < p.width && run < 127 && sample(c, y, x + run) == sample(c, y, x)) ++run;
                if (run >= 2) {
                    // A count with 0x80 clear is a run, with it set a literal stretch, so neither
                    // may pass 127. Counts go through put() and are as wide as the samples, two
                    // bytes each at 16 bits.
                    put(&data, static_cast<unsigned>(run));
                    put(&data, sample(c, y, x));
                    x += run;
                    continue;
                }
                int n = 1;
                while (x + n < p.width && n < 127 &&
                       !(x + n + 1 < p.width && sample(c, y, x + n) == sample(c, y, x + n + 1)))
                    ++n;
                put(&data, 0x80u | static_cast<unsigned>(n));
                for (int k = 0; k < n; ++k) put(&data, sample(c, y, x + k));
                x += n;
            }
            put(&data, 0);
            // In bytes, including the closing 0, whatever the sample width.
            lengths[r] = static_cast<uint32_t>(data_at + data.size() - starts[r]);
        }
    for (uint32_t s : starts) put32be(&b, s);
    for (uint32_t l : lengths) put32be(&b, l);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// --- PNG ---

namespace {

void png_append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
// png_append stores the bytes at once, so there is nothing to flush. The function is still passed
// because libpng's default flush treats the io pointer as a FILE.
void png_flush(png_structp) {}

void write_png(png_structp png, png_infop info, png_bytepp rows) {
    // libpng reports an error by jumping back here, and the function that called setjmp must still
    // be running then. The writing calls therefore sit in this small function, which has no
    // objects of its own that the jump could skip destroying.
    if (setjmp(png_jmpbuf(png))) fail("libpng cannot write the picture");
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
}

}  // namespace

std::vector<uint8_t> test_png(const TestPicture& p, int colour_type, int bit_depth, bool interlaced) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_append, png_flush);
    png_set_IHDR(png, info, p.width, p.height, bit_depth, colour_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const Indexed ix = indexed(p);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        bool any_alpha = false;
        for (uint32_t c : ix.colours) {
            palette.push_back(png_color{channel(c, 0), channel(c, 1), channel(c, 2)});
            alphas.push_back(channel(c, 3));
            any_alpha = any_alpha || channel(c, 3) != 255;
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // The transparency chunk is written only when some entry is not opaque, so an opaque
        // picture gives a plain palette file.
        if (any_alpha) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    const int channels = colour_type == PNG_COLOR_TYPE_GRAY         ? 1
                         : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colour_type == PNG_COLOR_TYPE_RGB        ? 3
                         : colour_type == PNG_COLOR_TYPE_RGBA       ? 4
                                                                    : 1;
    const int sample_bytes = bit_depth == 16 ? 2 : 1;
    // Samples are laid out as whole bytes, one each, or two at depth 16. Rows are always the full
    // picture: png_write_image picks out the interlace passes itself.
    std::vector<uint8_t> data(static_cast<size_t>(p.width) * p.height * channels * sample_bytes);
    std::vector<png_bytep> rows(p.height);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* row = &data[static_cast<size_t>(y) * p.width * channels * sample_bytes];
        rows[y] = row;
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = pixel(p, x, y);
            for (int k = 0; k < channels; ++k) {
                uint8_t v;
                if (colour_type == PNG_COLOR_TYPE_PALETTE) {
                    v = static_cast<uint8_t>(ix.index[static_cast<size_t>(y) * p.width + x]);
                } else if (channels <= 2) {
                    v = k == 0 ? c[0] : c[3];
                } else {
                    v = c[k];
                }
                uint8_t* at = row + (static_cast<size_t>(x) * channels + k) * sample_bytes;
                // PNG stores 16-bit samples high byte first, so the real value goes first: 255 is
                // written as FF A5.
                at[0] = v;
                if (sample_bytes == 2) at[1] = static_cast<uint8_t>(v ^ 0x5A);  // low byte: noise the decoder drops
            }
        }
    }
    write_png(png, info, rows.data());
    png_destroy_write_struct(&png, &info);
    return out;
}

// The png must be complete and type must have at least four characters. The new chunk lands ahead
// of the palette and pixel data.
std::vector<uint8_t> test_png_with_chunk(const std::vector<uint8_t>& png, const char* type,
                                         const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk;
    // The length field counts the data alone, without type and checksum.
    put32be(&chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, hence the start at byte 4 and the 4
    // added to the size.
    put32be(&chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
    // The signature is 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, checksum 4. IHDR
    // must stay the first chunk.
    std::vector<uint8_t> out(png.begin(), png.begin() + 33);  // signature and IHDR
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// --- JPEG ---

namespace {

struct JpegWriteFault {
    jpeg_error_mgr manager;
};

// libjpeg expects error_exit not to return. Aborting keeps to that without a jump back.
void jpeg_write_fault(j_common_ptr) { fail("libjpeg cannot write the picture"); }

}  // namespace

std::vector<uint8_t> test_jpeg(const TestPicture& p, const JpegOptions& o) {
    jpeg_compress_struct c;
    JpegWriteFault fault;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors through it.
    c.err = jpeg_std_error(&fault.manager);
    fault.manager.error_exit = jpeg_write_fault;
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and sets pointer and size; both are final only after
    // jpeg_finish_compress, and the caller frees the buffer.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(p.width);
    c.image_height = static_cast<JDIMENSION>(p.height);
    c.input_components = o.grey ? 1 : o.cmyk ? 4 : 3;
    c.in_color_space = o.grey ? JCS_GRAYSCALE : o.cmyk ? JCS_CMYK : JCS_RGB;
    // Reads the input colour space set above and resets the other settings, so quality,
    // progression and arithmetic coding must come after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, o.quality, TRUE);
    if (o.progressive) jpeg_simple_progression(&c);
    if (o.arithmetic) c.arith_code = TRUE;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(p.width) * c.input_components);
    // jpeg_write_scanlines moves next_scanline on, which is what ends this loop. Alpha is not
    // stored.
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = pixel(p, x, static_cast<int>(c.next_scanline));
            if (o.grey) {
                row[x] = px[0];
            } else if (o.cmyk) {
                // Inverted CMYK with no black ink: the stored C, M, Y are R, G, B.
                row[4 * x] = px[0], row[4 * x + 1] = px[1], row[4 * x + 2] = px[2], row[4 * x + 3] = 255;
            } else {
                std::memcpy(&row[3 * x], px, 3);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// --- GIF ---

namespace {

// giflib takes any count other than size as a failed write.
int gif_append(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

}  // namespace

std::vector<uint8_t> test_gif(const TestPicture& p, bool interlaced) {
    const Indexed ix = indexed(p);
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_append, &error);
    if (gif == nullptr) fail("giflib cannot open a writer");
    // A GIF colour table has a power of two entries, at least 2: five colours get a table of 8,
    // with the spare entries black.
    int size = 2;
    while (size < static_cast<int>(ix.colours.size())) size *= 2;
    std::vector<GifColorType> colours(size, GifColorType{0, 0, 0});
    int transparent = -1;
    for (size_t i = 0; i < ix.colours.size(); ++i) {
        colours[i] = GifColorType{channel(ix.colours[i], 0), channel(ix.colours[i], 1), channel(ix.colours[i], 2)};
        // GIF has one transparent index and no partial alpha, so a colour with alpha 128 is
        // written as opaque.
        if (channel(ix.colours[i], 3) == 0) transparent = static_cast<int>(i);
    }
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    // Asks for the 89a version, which the transparency block belongs to. It must come before the
    // screen descriptor, as the version is written with it.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map) == GIF_ERROR) fail("giflib: screen");
    if (transparent >= 0) {
        // The 1 switches transparency on, the two zeros are the delay and the last byte is the
        // index. The block applies to the image that follows, so it goes before the image
        // descriptor.
        const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(transparent)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    if (EGifPutImageDesc(gif, 0, 0, p.width, p.height, interlaced, nullptr) == GIF_ERROR) fail("giflib: image");
    std::vector<int> order;
    if (interlaced) {
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        // giflib marks the image as interlaced but takes the lines in the order given, so the four
        // passes are worked out here. Five rows go out as 0, 4, 2, 1, 3.
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < p.height; y += step[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < p.height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(p.width);
    for (int y : order) {
        for (int x = 0; x < p.width; ++x)
            line[x] = static_cast<GifPixelType>(ix.index[static_cast<size_t>(y) * p.width + x]);
        if (EGifPutLine(gif, line.data(), p.width) == GIF_ERROR) fail("giflib: line");
    }
    // Closing writes the end of the file into out, so it has to happen before out is returned.
    EGifCloseFile(gif, &error);
    // giflib made its own copy of the map for the screen descriptor, so this one is still ours to
    // free.
    GifFreeMapObject(map);
    return out;
}

// Replaces an existing file. If the file cannot be opened the stream is already in a failed state,
// the write does nothing and the result is false.
bool test_write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}
