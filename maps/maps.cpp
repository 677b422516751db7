#include "maps/maps.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

// Pictures come from anywhere: the readers are limited to the five formats
// the viewer takes, and to sizes a map can sensibly have.
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace fs = std::filesystem;

namespace {

// Pixels a picture may have (a 8192x8192 map and less).
constexpr long long MOST_PIXELS = 8192LL * 8192LL;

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
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (lower(it->path().filename().string()) != wanted) continue;
        std::error_code kind;
        if (it->is_regular_file(kind)) found.push_back(it->path().string());
    }
    if (found.empty()) return "";
    std::sort(found.begin(), found.end());
    return found.front();
}

// The picture of `folder` whose name is `stem` with a picture extension,
// without regard to case: games ship maps converted to another format under
// the names the scene gives (a ".rgb" or ".jpg" map found as ".tga").
std::string find_same_stem(const fs::path& folder, const std::string& stem) {
    static const char* const extensions[] = {".tga", ".png", ".jpg", ".jpeg", ".bmp", ".gif"};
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
    std::sort(out.begin(), out.end());
    return out;
}

// stb_image as Debian ships it builds a JPEG's Huffman tables without
// checking that a table's code counts add up to at most 256 symbols, and
// writes past its tables when they do not. Such a file is broken: every
// place that reads as a table definition (the marker 0xFF 0xC4) is read the
// way the decoder would read it, and a table of more than 256 symbols
// refuses the file before it reaches the decoder. (A stray 0xFF 0xC4 in
// other data is read too: a file refused that way could not be a sound one
// either way.)
bool jpeg_tables_fit(const std::vector<unsigned char>& b) {
    const size_t n = b.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return true;
    auto at = [&](size_t i) -> unsigned { return i < n ? b[i] : 0u; };  // the decoder reads 0 past the end
    for (size_t p = 2; p + 1 < n; ++p) {
        if (b[p] != 0xFF || b[p + 1] != 0xC4) continue;
        long left = static_cast<long>(at(p + 2) << 8 | at(p + 3)) - 2;
        size_t q = p + 4;
        while (left > 0) {
            unsigned symbols = 0;
            for (size_t i = 0; i < 16; ++i) symbols += at(q + 1 + i);
            if (symbols > 256) return false;
            q += 17 + symbols;
            left -= 17 + static_cast<long>(symbols);
            if (q > n + 17) break;  // past the end: the decoder stops there
        }
    }
    return true;
}

// Linear interpolation of the source at (x, y) in source pixels, clamped
// at the edges; the source's row 0 is its top.
Rgb sample(const unsigned char* pixels, int width, int height, double x, double y) {
    x = std::clamp(x, 0.0, width - 1.0);
    y = std::clamp(y, 0.0, height - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    auto at = [&](int px, int py) {
        const unsigned char* p = pixels + (static_cast<size_t>(py) * width + px) * 3;
        return Rgb{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    };
    return rgb_lerp(rgb_lerp(at(x0, y0), at(x1, y0), fx), rgb_lerp(at(x0, y1), at(x1, y1), fx), fy);
}

}  // namespace

std::string viewer_find_map(const std::string& scene_file, const std::string& map_name) {
    // Only the last component of the name: 3DS files made on DOS or Windows
    // may carry either kind of separator.
    std::string name = map_name;
    const size_t cut = name.find_last_of("/\\:");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return "";

    std::error_code error;
    fs::path folder = fs::path(scene_file).parent_path();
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
    for (const fs::path& f : folders) {
        const std::string found = find_same_stem(f, stem);
        if (!found.empty()) return found;
    }
    return "";
}

std::string viewer_decode_map(const std::vector<unsigned char>& bytes, RgbImage* out) {
    if (bytes.empty()) return "empty file";
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return "too large";
    const int size = static_cast<int>(bytes.size());
    if (!jpeg_tables_fit(bytes)) return "not a picture stb_image reads (a JPEG table of more than 256 codes)";
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
        return std::string("not a picture stb_image reads (") + stbi_failure_reason() + ")";
    }
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > MOST_PIXELS) {
        return "picture too large";
    }
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 3);
    if (pixels == nullptr) return std::string("cannot read the picture (") + stbi_failure_reason() + ")";

    // Each texel averages a grid of interpolated samples over its share of
    // the source, up to 4x4 for a map four times the page's size or more: a
    // smooth reduction of large maps; small ones are enlarged softly by one
    // interpolated sample per texel.
    *out = rgb_image(VIEWER_MAP_SIZE, VIEWER_MAP_SIZE, Rgb{});
    const double sx = static_cast<double>(width) / VIEWER_MAP_SIZE;
    const double sy = static_cast<double>(height) / VIEWER_MAP_SIZE;
    const int TAPS = std::clamp(static_cast<int>(std::ceil(std::max(sx, sy))), 1, 4);
    for (int v = 0; v < VIEWER_MAP_SIZE; ++v) {
        // Texel row v counts from the bottom of the picture.
        const int row_from_top = VIEWER_MAP_SIZE - 1 - v;
        for (int u = 0; u < VIEWER_MAP_SIZE; ++u) {
            Rgb sum{};
            for (int j = 0; j < TAPS; ++j) {
                const double y = (row_from_top + (j + 0.5) / TAPS) * sy - 0.5;
                for (int i = 0; i < TAPS; ++i) {
                    const double x = (u + (i + 0.5) / TAPS) * sx - 0.5;
                    sum = rgb_add(sum, sample(pixels, width, height, x, y));
                }
            }
            out->pixels[static_cast<size_t>(v) * VIEWER_MAP_SIZE + u] = rgb_scale(sum, 1.0f / static_cast<float>(TAPS * TAPS));
        }
    }
    stbi_image_free(pixels);
    return "";
}

std::string viewer_load_map(const std::string& path, RgbImage* out) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path.c_str(), &bytes)) return "cannot read";
    return viewer_decode_map(bytes, out);
}
