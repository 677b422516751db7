/*
 * Makes picture files in memory, writes them to disk, and ties a temporary folder or a change of
 * current folder to an object's life. write_show_data uses most of it: for each name it fills a
 * pixel vector, wraps it with image_file_bytes under a palette from test_palette, and passes the
 * result to write_bytes_file. One seed counter runs through its three loops, so a file's palette
 * depends on its place in that order.
 */
#include "tests/support/image_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

std::vector<uint8_t> image_file_bytes(const Palette& palette, const std::vector<uint8_t>& pixels,
                                      uint8_t header_fill) {
    std::vector<uint8_t> bytes(IMAGE_HEAD_SIZE + pixels.size(), header_fill);
    std::memcpy(bytes.data() + 10, palette.rgb, sizeof palette.rgb);
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for a
    // length of 0.
    if (!pixels.empty()) std::memcpy(bytes.data() + IMAGE_HEAD_SIZE, pixels.data(), pixels.size());
    return bytes;
}

bool write_bytes_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed after a short write too; its result counts
    // because buffered bytes may fail to reach the disk only here.
    return std::fclose(file) == 0 && ok;
}

Palette test_palette(int seed) {
    Palette palette;
    for (int e = 0; e < 256; ++e) {
        // Seed 1 gives entry 0 shifted = 17 and so the components (17, 8, 59). Seeds 256 apart
        // give the same palette.
        int shifted = (e + seed * 17) % 256;
        palette.rgb[3 * e] = static_cast<uint8_t>(shifted % 64);
        palette.rgb[3 * e + 1] = static_cast<uint8_t>((shifted / 2) % 64);
        palette.rgb[3 * e + 2] = static_cast<uint8_t>(63 - (shifted / 4) % 64);
    }
    palette.rgb[765] = palette.rgb[766] = palette.rgb[767] = 63;
    return palette;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mode13-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

ScopedCurrentFolder::ScopedCurrentFolder(const std::string& path) {
    // Saved before the change. The current folder belongs to the whole process, so nested objects
    // must end in reverse order to get back to the first one.
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

int show_mark_column(int i) { return 10 + 3 * i; }

// Adding 1 after the remainder keeps the value in 1..255: k = 1, i = 32 gives 255 % 255 = 0 and so
// 1.
uint8_t show_pattern_pixel(int k, int i) { return static_cast<uint8_t>(1 + (i * 7 + k * 31) % 255); }

void write_show_data(const std::string& folder) {
    const char* marked[SHOW_MARK_COUNT] = {"code.sci",  "gfx.sci", "music.sci", "tavo.sci", "rel.sci",
                                           "punda.sci", "miro.sci", "ek.sci",   "dolan.sci"};
    const char* patterned[5] = {"logo.sci", "break.sci", "demos.sci", "credits1.sci", "credits2.sci"};
    const char* textures[7] = {"temp1.raw", "temp2.raw", "temp3.raw", "phong.raw",
                               "home1.raw", "home2.raw", "home3.raw"};
    // Overlay pictures take seeds 0..8, patterns 9..13 and textures 14..20.
    int seed = 0;
    for (int i = 0; i < SHOW_MARK_COUNT; ++i) {
        std::vector<uint8_t> pixels(FRAME_SIZE, 0);
        pixels[show_mark_column(i)] = static_cast<uint8_t>(SHOW_MARK_VALUE + i);
        write_bytes_file(folder + "/" + marked[i], image_file_bytes(test_palette(seed++), pixels));
    }
    for (int k = 0; k < 5; ++k) {
        std::vector<uint8_t> pixels(FRAME_SIZE);
        for (int i = 0; i < FRAME_SIZE; ++i) pixels[i] = show_pattern_pixel(k, i);
        write_bytes_file(folder + "/" + patterned[k], image_file_bytes(test_palette(seed++), pixels));
    }
    for (int t = 0; t < 7; ++t) {
        std::vector<uint8_t> texels(65536);
        for (int i = 0; i < 65536; ++i) texels[i] = static_cast<uint8_t>(1 + (i + t) % 255);
        write_bytes_file(folder + "/" + textures[t], image_file_bytes(test_palette(seed++), texels));
    }
}
