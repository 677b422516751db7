/*
 * Makes the PNG bytes of 256x256 textures from two sources. A raw image is read by export_read_raw
 * and turned by export_slot_image from palette indices into colours; a map named in a scene is
 * looked up beside the scene file, decoded and scaled by export_map_image. Both end in export_png,
 * which encodes into the caller's vector, and both set a mask flag that tells whether the picture
 * has see-through texels. The image libraries are compiled in here as static functions, the
 * decoder without stdio, so it works from bytes already in memory.
 */
#include "tools/scene/export_images.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/files.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// The encoder's output callback; context is the vector that export_png passed on. It adds to the
// end, so output that comes in several pieces stays in order.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// Widens a 6-bit palette component to 8 bits by repeating its top two bits at the bottom, so the
// full range is reached: 0 stays 0, 32 gives 130 and 63 gives 255. The upper two bits of the input
// are ignored.
uint8_t wide(uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); }

// The casts to unsigned char matter: tolower is undefined for negative values, which a plain char
// above 127 can be.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The file of that name in the folder, in any case; "" when there is none.
std::string find_beside(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return "";
    std::string found;
    while (dirent* entry = readdir(dir)) {
        // Without an exact match the search runs to the end and the last match stands, so between
        // "WALL.BMP" and "Wall.bmp" the folder's own order decides.
        if (same_name(entry->d_name, name)) {
            found = folder + "/" + entry->d_name;
            if (std::strcmp(entry->d_name, name.c_str()) == 0) break;  // the exact name wins
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

// Rows must be packed without padding, since the stride passed is width * channels. The vector is
// emptied first, so nothing from an earlier picture remains, and an encoder that produced no bytes
// counts as a failure.
bool export_png(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>* png) {
    png->clear();
    return stbi_write_png_to_func(append, png, width, height, channels, pixels, width * channels) != 0 &&
           !png->empty();
}

bool export_read_raw(const std::string& file, ExportRaw* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(file.c_str(), &bytes)) {
        *error = file + ": missing";
        return false;
    }
    // Bytes past the head and the texels are allowed and ignored; fewer would make the copies
    // below read past the end.
    if (bytes.size() < static_cast<size_t>(IMAGE_HEAD_SIZE) + EXPORT_RAW_TEXELS) {
        *error = file + ": too short";
        return false;
    }
    std::memcpy(out->palette.rgb, bytes.data() + sizeof ImageHead::header, sizeof out->palette.rgb);
    out->texels.assign(bytes.begin() + IMAGE_HEAD_SIZE, bytes.begin() + IMAGE_HEAD_SIZE + EXPORT_RAW_TEXELS);
    return true;
}

// Palette index 0 stands for see-through. A picture that uses it gets a fourth channel with alpha
// 0 there and 255 elsewhere; one that doesn't is written as plain RGB. Texel order is kept as
// read.
void export_slot_image(const ExportRaw& slot, std::vector<uint8_t>* png, bool* mask) {
    *mask = std::find(slot.texels.begin(), slot.texels.end(), 0) != slot.texels.end();
    const int channels = *mask ? 4 : 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(EXPORT_RAW_TEXELS) * channels);
    for (int i = 0; i < EXPORT_RAW_TEXELS; ++i) {
        const uint8_t index = slot.texels[i];
        for (int c = 0; c < 3; ++c) pixels[i * channels + c] = wide(slot.palette.rgb[3 * index + c]);
        if (*mask) pixels[i * channels + 3] = index == 0 ? 0 : 255;
    }
    export_png(pixels.data(), 256, 256, channels, png);
}

bool export_map_image(const std::string& scene_file, const char* map_file, std::vector<uint8_t>* png,
                      bool* mask) {
    *mask = false;
    if (!map_file || !*map_file) return false;
    // The name alone: a map names a file beside the scene, whatever folder
    // the file's author had it in.
    std::string name = map_file;
    // Both separators count, so "C:\MAPS\WALL.BMP" is cut to "WALL.BMP" here too.
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    // A path ending in a separator leaves an empty name, and the dot names would match entries
    // that a folder listing itself holds.
    if (name.empty() || name == "." || name == "..") return false;
    const size_t slash = scene_file.find_last_of('/');
    // "a/b.3ds" gives "a", "b.3ds" gives ".", and "/b.3ds" keeps the one slash so that the root
    // isn't turned into an empty path.
    const std::string folder = slash == std::string::npos ? "." : scene_file.substr(0, slash == 0 ? 1 : slash);
    const std::string path = find_beside(folder, name);
    if (path.empty()) return false;

    std::vector<uint8_t> bytes;
    // The decoder takes the length as an int, so this bound keeps the casts below from
    // overflowing.
    if (!platform_read_file(path.c_str(), &bytes) || bytes.empty() || bytes.size() > 0x7fffffff) return false;
    int width = 0, height = 0, channels = 0;
    // A map larger than any a scene needs is not loaded whole.
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels) ||
        width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    // The last argument asks for RGBA whatever the file holds; channels receives the file's own
    // count, so the indexing below uses 4 instead.
    uint8_t* image = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                                           &channels, 4);
    if (!image) return false;
    // Scaled to 256x256 by the box of source pixels each texel covers,
    // bottom row first.
    std::vector<uint8_t> pixels(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        // Row 0 of the result covers the lowest source rows: with height 512, y = 0 gives rows 510
        // and 511. When the source is smaller than 256 both bounds can meet, as with height 64 and
        // y = 255 (0 and 0); the max then still takes one row, so n is never 0 in the division.
        const int sy0 = static_cast<int>(static_cast<long long>(255 - y) * height / 256);
        const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<long long>(256 - y) * height / 256));
        for (int x = 0; x < 256; ++x) {
            const int sx0 = static_cast<int>(static_cast<long long>(x) * width / 256);
            const int sx1 = std::max(sx0 + 1, static_cast<int>(static_cast<long long>(x + 1) * width / 256));
            unsigned long long sum[4] = {0, 0, 0, 0};
            unsigned long long n = 0;
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx, ++n)
                    for (int c = 0; c < 4; ++c) sum[c] += image[(static_cast<size_t>(sy) * width + sx) * 4 + c];
            for (int c = 0; c < 4; ++c) pixels[(y * 256 + x) * 4 + c] = static_cast<uint8_t>(sum[c] / n);
            // The mask follows the averaged alpha: two clear and two opaque pixels give 127 and
            // set it, one clear and three opaque give 191 and don't.
            if (pixels[(y * 256 + x) * 4 + 3] < 128) *mask = true;
        }
    }
    stbi_image_free(image);
    return export_png(pixels.data(), 256, 256, 4, png);
}
