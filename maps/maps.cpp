// Map pictures: telling the format from the bytes, the decoders' shared
// steps, the viewer's page, finding a map beside its scene, and what the
// export needs (embedding as is, PNG without colour-space chunks, writing
// PNG). The same code in every build; PNG, JPEG and GIF decoding is the
// backend's (maps/map_codecs.h).
#include "maps/maps.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "maps/map_codecs.h"
#include "platform/files.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// TGA files open with no signature, so this weighs the plausibility of the 18-byte head: the map
// byte is 0 or 1, the kind is 1 to 3 or their run-length forms 9 to 11, and neither side is 0.
// Sizes are low byte first, so b[12] = 0x40, b[13] = 0x01 is a width of 320. map_decode_tga still
// checks whether kind and depth go together.
bool is_tga_head(const uint8_t* b, size_t size) {
    if (size < 18) return false;
    const uint8_t colour_map = b[1], kind = b[2], depth = b[16];
    const bool known_kind = kind == 1 || kind == 2 || kind == 3 || kind == 9 || kind == 10 || kind == 11;
    const bool known_depth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    const int width = b[12] | b[13] << 8, height = b[14] | b[15] << 8;
    return colour_map <= 1 && known_kind && known_depth && width > 0 && height > 0;
}

// The cast to unsigned char matters: tolower is undefined for the negative values that bytes above
// 127 have where char is signed.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The entry of `folder` whose name equals `name` without regard to case:
// the exact name first, then the first match in name order (a folder may
// hold both "a.tga" and "A.TGA").
std::string find_in(const fs::path& folder, const std::string& name) {
    std::error_code error;
    const fs::path exact = folder / name;
    if (fs::is_regular_file(exact, error)) return exact.string();
    const std::string wanted = lower(name);
    std::vector<std::string> found;
    // The error_code forms report an unreadable or missing folder through `error` instead of
    // throwing; the loop then ends and the search simply finds nothing there.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (lower(it->path().filename().string()) != wanted) continue;
        std::error_code kind;
        if (it->is_regular_file(kind)) found.push_back(it->path().string());
    }
    if (found.empty()) return "";
    // Directory order is unspecified, so sorting is what makes the same folder give the same file
    // on each run.
    std::sort(found.begin(), found.end());
    return found.front();
}

// The picture of `folder` whose name is `stem` with a picture extension,
// without regard to case: games ship maps converted to another format under
// the names the scene gives (a ".rgb" or ".jpg" map found as ".tga").
std::string find_same_stem(const fs::path& folder, const std::string& stem) {
    // Compared with a lowered extension that includes its dot, so a new entry must be lower case
    // and start with a dot.
    static const char* const extensions[] = {".tga", ".png", ".jpg", ".jpeg", ".bmp", ".gif",
                                             ".rgb", ".rgba", ".sgi", ".bw"};
    const std::string wanted = lower(stem);
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (lower(path.stem().string()) != wanted) continue;
        const std::string extension = lower(path.extension().string());
        bool picture = false;
        for (const char* e : extensions) picture = picture || extension == e;
        std::error_code kind;
        if (picture && it->is_regular_file(kind)) found.push_back(path.string());
    }
    if (found.empty()) return "";
    // The path decides between several matches, not the order of the extension list: "wall.jpg"
    // beats "wall.tga", and as capitals sort first, "WALL.TGA" beats both.
    std::sort(found.begin(), found.end());
    return found.front();
}

// Sub-folders of `folder` whose names say they hold pictures.
std::vector<fs::path> picture_folders(const fs::path& folder) {
    static const char* const names[] = {"textures", "texture", "maps", "images", "tex", "bitmaps"};
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (!it->is_directory(kind)) continue;
        const std::string name = lower(it->path().filename().string());
        for (const char* n : names)
            if (name == n) out.push_back(it->path());
    }
    // Sorted by path, so map_find tries "maps" before "textures", whatever the order of `names`.
    std::sort(out.begin(), out.end());
    return out;
}

// Linear interpolation of the picture at (x, y) in its pixels, clamped at
// the edges; row 0 is its top.
Rgb sample(const MapImage& image, double x, double y) {
    const int width = image.width, height = image.height;
    // map_page asks for points up to half a pixel outside the picture. The clamp brings them in,
    // and with no negative values left the casts below round down. It needs sides of at least 1,
    // which map_page has checked.
    x = std::clamp(x, 0.0, width - 1.0);
    y = std::clamp(y, 0.0, height - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    // In the last column or row the second neighbour is the pixel itself, so nothing is read past
    // the edge.
    const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    auto at = [&](int px, int py) {
        // The alpha byte is skipped: a page shows the colours of transparent pixels as they are
        // stored.
        const uint8_t* p = image.rgba.data() + (static_cast<size_t>(py) * width + px) * 4;
        return Rgb{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    };
    return rgb_lerp(rgb_lerp(at(x0, y0), at(x1, y0), fx), rgb_lerp(at(x0, y1), at(x1, y1), fx), fy);
}

// CRC-32 of PNG chunks (the polynomial 0xEDB88320, reflected).
struct CrcTable {
    uint32_t entry[256];
    CrcTable() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // Eight steps carry one byte through the CRC, low bit first, so crc32 can take a whole
            // byte with a single lookup.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
};

// The register starts as all ones and is inverted at the end, as PNG asks; no bytes at all give 0.
uint32_t crc32(const uint8_t* p, size_t n) {
    // Filled on the first call and only read afterwards; C++ guarantees that the initialisation of
    // a local static runs once even with several threads.
    static const CrcTable table;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table.entry[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Each byte is widened before its shift, since a plain int would overflow for a first byte of 0x80
// or more. 00 00 00 0D gives 13. The caller makes sure that four bytes are there.
uint32_t load_u32be(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

// One chunk of a PNG: its type at `type`, data of `length` bytes after it.
struct PngChunk {
    size_t start;  // offset of the length field
    size_t end;    // one past the CRC
    // Counts the data alone, so end - start is length + 12.
    uint32_t length;
    // Points into the caller's bytes, which must outlive the chunk; the data starts at type + 4.
    const uint8_t* type;
};

// The chunks of a PNG up to and including IEND, each whole and with its
// CRC right, IHDR first; false when the file is not that.
bool png_chunks(const uint8_t* bytes, size_t size, std::vector<PngChunk>* chunks) {
    chunks->clear();
    if (size < 8 || std::memcmp(bytes, PNG_SIGNATURE, 8) != 0) return false;
    size_t pos = 8;
    while (true) {
        // 12 bytes is the smallest chunk: length, type and CRC of 4 each. `pos` never passes
        // `size`, so the subtraction can't wrap.
        if (size - pos < 12) return false;
        const uint32_t length = load_u32be(bytes + pos);
        // The length is compared with what is left rather than added to `pos`, so a huge value
        // can't overflow the test. PNG itself limits a length to 31 bits.
        if (length > 0x7FFFFFFFu || size - pos - 12 < length) return false;
        const uint8_t* type = bytes + pos + 4;
        // The CRC covers the type and the data but not the length field, and stands right behind
        // the data.
        if (crc32(type, 4 + static_cast<size_t>(length)) != load_u32be(type + 4 + length)) return false;
        const PngChunk chunk{pos, pos + 12 + length, length, type};
        if (chunks->empty() && (std::memcmp(type, "IHDR", 4) != 0 || length != 13)) return false;
        chunks->push_back(chunk);
        pos = chunk.end;
        // Bytes after IEND are not looked at: they don't make the file fail, and map_png_for_gltf
        // doesn't copy them.
        if (std::memcmp(type, "IEND", 4) == 0) return true;
    }
}

}  // namespace

// Each test checks `size` before it touches a byte, so short files fall through to unknown. The
// signatures ahead of TGA all have a second byte above 1, which is_tga_head refuses as a
// colour-map kind, so no file fits both.
MapFormat map_format_of(const uint8_t* b, size_t size) {
    if (b == nullptr) return MAP_FORMAT_UNKNOWN;
    if (size >= 8 && std::memcmp(b, PNG_SIGNATURE, 8) == 0) return MAP_FORMAT_PNG;
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return MAP_FORMAT_JPEG;
    if (size >= 6 && std::memcmp(b, "GIF8", 4) == 0 && (b[4] == '7' || b[4] == '9') && b[5] == 'a')
        return MAP_FORMAT_GIF;
    if (size >= 2 && b[0] == 'B' && b[1] == 'M') return MAP_FORMAT_BMP;
    if (size >= 4 && b[0] == 0x01 && b[1] == 0xDA && b[2] <= 1 && (b[3] == 1 || b[3] == 2)) return MAP_FORMAT_SGI;
    if (is_tga_head(b, size)) return MAP_FORMAT_TGA;
    return MAP_FORMAT_UNKNOWN;
}

const char* map_format_name(MapFormat format) {
    switch (format) {
        case MAP_FORMAT_PNG: return "PNG";
        case MAP_FORMAT_JPEG: return "JPEG";
        case MAP_FORMAT_GIF: return "GIF";
        case MAP_FORMAT_TGA: return "TGA";
        case MAP_FORMAT_BMP: return "BMP";
        case MAP_FORMAT_SGI: return "SGI";
        case MAP_FORMAT_UNKNOWN: break;
    }
    return "unknown";
}

// Gives a decoder its zeroed RGBA buffer, or an error and an empty picture. Zeroed means alpha 0
// too, so a format without alpha must set it to 255 itself, as map_decode_sgi does.
std::string map_start_image(long long width, long long height, MapFormat format, MapImage* out) {
    *out = MapImage{};
    const std::string name = map_format_name(format);
    if (width <= 0 || height <= 0) return name + ": a picture of no pixels";
    // The sides are tested first, so the product is formed only from two sides within the limit.
    if (width > MAP_MOST_SIDE || height > MAP_MOST_SIDE || width * height > MAP_MOST_PIXELS) {
        return name + ": picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    }
    out->format = format;
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->rgba.assign(static_cast<size_t>(width * height) * 4, 0);
    return "";
}

// Picks the decoder by content, never by file name, then checks its result and fills in the fields
// that are common to all formats. On an error `out` is left empty.
std::string map_decode(const uint8_t* bytes, size_t size, MapImage* out) {
    *out = MapImage{};
    if (bytes == nullptr || size == 0) return "empty file";
    const MapFormat format = map_format_of(bytes, size);
    std::string error;
    switch (format) {
        case MAP_FORMAT_PNG: error = map_decode_png(bytes, size, out); break;
        case MAP_FORMAT_JPEG: error = map_decode_jpeg(bytes, size, out); break;
        case MAP_FORMAT_GIF: error = map_decode_gif(bytes, size, out); break;
        case MAP_FORMAT_TGA: error = map_decode_tga(bytes, size, out); break;
        case MAP_FORMAT_BMP: error = map_decode_bmp(bytes, size, out); break;
        case MAP_FORMAT_SGI: error = map_decode_sgi(bytes, size, out); break;
        case MAP_FORMAT_UNKNOWN: return "not a PNG, JPEG, GIF, TGA, BMP or SGI picture";
    }
    // Also catches a decoder that reports success with a buffer that doesn't match its size; later
    // code indexes by width and height and relies on this.
    if (!error.empty() || out->width <= 0 || out->height <= 0 ||
        out->rgba.size() != static_cast<size_t>(out->width) * out->height * 4) {
        *out = MapImage{};
        return error.empty() ? std::string(map_format_name(format)) + ": no picture" : error;
    }
    out->format = format;
    // Judged by the pixels, not by the file's channels: an RGBA picture that is 255 throughout
    // counts as having no alpha, and map_write_png then writes it as RGB.
    out->has_alpha = false;
    for (size_t i = 3; i < out->rgba.size(); i += 4) {
        if (out->rgba[i] != 255) {
            out->has_alpha = true;
            break;
        }
    }
    if (format == MAP_FORMAT_PNG) {
        // The decoder's own verdict can only be lowered here, never raised.
        out->clean = out->clean && map_png_chunks_whole(bytes, size);
    } else if (format == MAP_FORMAT_JPEG) {
        out->clean = out->clean && map_jpeg_shown_everywhere(bytes, size);
    } else {
        out->clean = false;
    }
    return "";
}

std::string map_decode(const std::vector<uint8_t>& bytes, MapImage* out) {
    return map_decode(bytes.data(), bytes.size(), out);
}

std::string map_load(const std::string& path, MapImage* out) {
    *out = MapImage{};
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path.c_str(), &bytes)) return "cannot read";
    return map_decode(bytes, out);
}

// The page has its full size even for an invalid picture, which leaves it filled with Rgb{}.
void map_page(const MapImage& image, RgbImage* out) {
    *out = rgb_image(MAP_PAGE_SIZE, MAP_PAGE_SIZE, Rgb{});
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return;
    // Up to 4x4 samples a texel for a map four times the page's size or
    // more: a smooth reduction of large maps; small ones are enlarged softly
    // by one interpolated sample per texel.
    const double sx = static_cast<double>(image.width) / MAP_PAGE_SIZE;
    const double sy = static_cast<double>(image.height) / MAP_PAGE_SIZE;
    // The larger ratio sets the count for both directions: 2.5 gives 3 (9 samples a texel), 0.5
    // gives 1, and 10 is held at 4.
    const int TAPS = std::clamp(static_cast<int>(std::ceil(std::max(sx, sy))), 1, 4);
    for (int v = 0; v < MAP_PAGE_SIZE; ++v) {
        // Texel row v counts from the bottom of the picture.
        const int row_from_top = MAP_PAGE_SIZE - 1 - v;
        for (int u = 0; u < MAP_PAGE_SIZE; ++u) {
            Rgb sum{};
            for (int j = 0; j < TAPS; ++j) {
                // sample() puts pixel centres at whole numbers, hence the - 0.5. With sy = 2 and
                // two taps, texel row 0 reads at 0.25 * 2 - 0.5 = 0 and 0.75 * 2 - 0.5 = 1,
                // exactly the two pixel rows it covers.
                const double y = (row_from_top + (j + 0.5) / TAPS) * sy - 0.5;
                for (int i = 0; i < TAPS; ++i) {
                    const double x = (u + (i + 0.5) / TAPS) * sx - 0.5;
                    sum = rgb_add(sum, sample(image, x, y));
                }
            }
            out->pixels[static_cast<size_t>(v) * MAP_PAGE_SIZE + u] =
                rgb_scale(sum, 1.0f / static_cast<float>(TAPS * TAPS));
        }
    }
}

// Unlike map_page on an invalid picture, a failure here leaves an empty RgbImage, not a blank
// page.
std::string map_decode_page(const std::vector<uint8_t>& bytes, RgbImage* out) {
    MapImage image;
    const std::string error = map_decode(bytes, &image);
    if (!error.empty()) {
        *out = RgbImage{};
        return error;
    }
    map_page(image, out);
    return "";
}

std::string map_load_page(const std::string& path, RgbImage* out) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path.c_str(), &bytes)) {
        *out = RgbImage{};
        return "cannot read";
    }
    return map_decode_page(bytes, out);
}

// Searches the scene's own folder first, then the picture folders gathered after it. Returns ""
// when nothing fits.
std::string map_find(const std::string& scene_file, const std::string& map_name) {
    // Only the last component of the name: 3DS files made on DOS or Windows
    // may carry either kind of separator.
    std::string name = map_name;
    // "C:\MAPS\WOOD.TGA" becomes "WOOD.TGA"; the colon also handles "A:WOOD.TGA". A name that ends
    // in a separator becomes empty and is refused below.
    const size_t cut = name.find_last_of("/\\:");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return "";

    std::error_code error;
    fs::path folder = fs::path(scene_file).parent_path();
    // A scene given as a bare file name has an empty parent path, which can't be listed.
    if (folder.empty()) folder = ".";
    std::vector<fs::path> folders = {folder};
    for (const fs::path& p : picture_folders(folder)) folders.push_back(p);
    const fs::path parent = fs::absolute(folder, error).parent_path();
    if (!error) {
        for (const fs::path& p : picture_folders(parent)) folders.push_back(p);
    }
    for (const fs::path& f : folders) {
        const std::string found = find_in(f, name);
        if (!found.empty()) return found;
    }
    const std::string stem = fs::path(name).stem().string();
    if (stem.empty()) return "";
    // A second pass, begun only when the full name is in none of the folders: "wall.rgb" in
    // "textures" is preferred to a "wall.tga" right beside the scene.
    for (const fs::path& f : folders) {
        const std::string found = find_same_stem(f, stem);
        if (!found.empty()) return found;
    }
    return "";
}

bool map_png_chunks_whole(const uint8_t* bytes, size_t size) {
    std::vector<PngChunk> chunks;
    return png_chunks(bytes, size, &chunks);
}

// Walks the marker segments up to the first scan without decoding anything. True needs exactly one
// frame head before that scan: Huffman-coded (baseline, extended or progressive), 8 bits a sample,
// 1 or 3 components. A four-component CMYK file is therefore refused.
bool map_jpeg_shown_everywhere(const uint8_t* b, size_t size) {
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    bool frame_ok = false, frame_seen = false;
    size_t pos = 2;
    while (pos < size) {
        if (b[pos] != 0xFF) return false;
        while (pos < size && b[pos] == 0xFF) ++pos;  // fill bytes
        if (pos >= size) return false;
        const uint8_t marker = b[pos++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD8 || marker == 0xD9) return false;                  // SOI again, EOI before a scan
        if (size - pos < 2) return false;
        // The length counts its own two bytes, so less than 2 is malformed, and `pos` stays on the
        // length field until the segment is stepped over.
        const size_t length = static_cast<size_t>(b[pos] << 8 | b[pos + 1]);
        if (length < 2 || size - pos < length) return false;
        const bool huffman_frame = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
        // C4, C8 and CC lie in the range of frame markers but are not frames: Huffman tables, a
        // reserved code and arithmetic-coding settings.
        const bool other_frame = (marker >= 0xC3 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
                                 marker != 0xCC;
        if (huffman_frame || other_frame) {
            // Eight bytes are needed to reach the component count at offset 7: length (2),
            // precision (1), height (2), width (2), then the count.
            if (frame_seen || length < 8) return false;
            frame_seen = true;
            const int precision = b[pos + 2], components = b[pos + 7];
            frame_ok = huffman_frame && precision == 8 && (components == 1 || components == 3);
        }
        // Compressed data follows the scan head and can't be stepped over by length, so the walk
        // ends here. A scan without a frame before it gives false, the starting value.
        if (marker == 0xDA) return frame_ok;
        pos += length;
    }
    return false;
}

bool map_embeds_as_is(const MapImage& image) {
    return image.clean && (image.format == MAP_FORMAT_PNG || image.format == MAP_FORMAT_JPEG);
}

// Copies the file chunk by chunk, leaving some out. A CRC covers only its own chunk, so the kept
// ones stay valid without recomputing. Bytes that png_chunks refuses come back unchanged.
std::vector<uint8_t> map_png_for_gltf(const uint8_t* bytes, size_t size) {
    std::vector<PngChunk> chunks;
    if (!png_chunks(bytes, size, &chunks)) return std::vector<uint8_t>(bytes, bytes + size);
    std::vector<uint8_t> out(bytes, bytes + 8);
    for (const PngChunk& c : chunks) {
        const bool colour_space = std::memcmp(c.type, "iCCP", 4) == 0 || std::memcmp(c.type, "cHRM", 4) == 0 ||
                                  std::memcmp(c.type, "gAMA", 4) == 0;
        // pHYs holds pixels per unit across, then down, then a unit byte, 9 bytes in all. Equal
        // densities such as 2835 and 2835 stay; 2835 and 5670 mean pixels that aren't square, and
        // the chunk is dropped.
        const bool stretched = std::memcmp(c.type, "pHYs", 4) == 0 && c.length == 9 &&
                               load_u32be(c.type + 4) != load_u32be(c.type + 8);
        if (colour_space || stretched) continue;
        out.insert(out.end(), bytes + c.start, bytes + c.end);
    }
    return out;
}

std::vector<uint8_t> map_png_for_gltf(const std::vector<uint8_t>& bytes) {
    return map_png_for_gltf(bytes.data(), bytes.size());
}

namespace {

// The callback that stb_image_write hands its output to; `context` is the vector map_encode_png
// passed. It appends, so output in several pieces would work too.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

bool map_write_png(const MapImage& image, std::vector<uint8_t>* png) {
    png->clear();
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return false;
    const int channels = image.has_alpha ? 4 : 3;
    // Declared outside the branch because `pixels` may point into it until the encoder has run.
    std::vector<uint8_t> rgb;
    const uint8_t* pixels = image.rgba.data();
    if (channels == 3) {
        rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
        for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) std::memcpy(&rgb[3 * i], &image.rgba[4 * i], 3);
        pixels = rgb.data();
    }
    return map_encode_png(pixels, image.width, image.height, channels, png);
}

// Rows must be packed without padding, as the stride is width * channels. `png` is emptied first,
// so `pixels` must not point into it. False when the encoder fails or delivers no bytes.
bool map_encode_png(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>* png) {
    png->clear();
    return stbi_write_png_to_func(append, png, width, height, channels, pixels, width * channels) != 0 &&
           !png->empty();
}
