// Writes the seeds of the image and module fuzz targets:
//   fuzz_write_media_seeds DIR_IMAGES DIR_MODULES PACK_DIR
// The content pack's pictures, textures and song are written into PACK_DIR
// and read back; each image seed is a file behind the selector byte that
// fuzz_images reads first. Small fixtures go beside them: files cut just
// short of their layout, and the music tests' module with its one sample
// stored in each of the formats the check walks differently.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "content/pack.h"
#include "platform/files.h"
#include "platform/picture_types.h"
#include "tests/music/it_fixture.h"
#include "tests/support/image_files.h"

namespace {

// fuzz_images' selectors: reader = selector % 6, picture size or texture
// slot = selector / 6.
constexpr uint8_t PARSE_PICTURE_320x200 = 0;
constexpr uint8_t PARSE_HEAD = 1;
constexpr uint8_t PARSE_TEXTURE = 2;
constexpr uint8_t LOAD_PICTURE_320x200 = 3;
constexpr uint8_t LOAD_HEAD = 4;
constexpr uint8_t LOAD_TEXTURE_SLOT_0 = 5;
constexpr uint8_t PARSE_PICTURE_256x256 = 6;
constexpr uint8_t PARSE_PICTURE_7x5 = 18;
constexpr uint8_t LOAD_TEXTURE_SLOT_99 = 23;

bool write_image_seed(const std::string& dir, const std::string& name, uint8_t selector,
                      const std::vector<uint8_t>& file) {
    std::vector<uint8_t> seed;
    seed.reserve(file.size() + 1);
    seed.push_back(selector);
    seed.insert(seed.end(), file.begin(), file.end());
    return write_bytes_file(dir + "/" + name + "." + std::to_string(selector), seed);
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The fixture module with its sample header's flags, conversion and length
// changed; a compressed body becomes one block covering the sample's bytes.
std::vector<uint8_t> fixture_variant(uint8_t flags, uint8_t convert, uint32_t length, bool compressed) {
    std::vector<uint8_t> b = make_it_module();
    const ItFixtureLayout layout = it_fixture_layout();
    const size_t s = layout.sample_header;
    b[s + 18] = flags;
    b[s + 46] = convert;
    put16(b, s + 48, length);
    put16(b, s + 56, length);  // loop end
    if (compressed) put16(b, layout.sample_data, static_cast<uint32_t>(layout.size - layout.sample_data - 2));
    return b;
}

bool write_images(const std::string& dir, const std::string& pack) {
    bool ok = true;
    for (const auto& entry : std::filesystem::directory_iterator(pack)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".sci" && ext != ".raw") continue;
        std::vector<uint8_t> file;
        if (!platform_read_file(entry.path().c_str(), &file)) return false;
        const std::string name = entry.path().filename().string();
        ok = ok && write_image_seed(dir, name, PARSE_HEAD, file);
        if (ext == ".sci") {
            ok = ok && write_image_seed(dir, name, PARSE_PICTURE_320x200, file) &&
                 write_image_seed(dir, name, LOAD_PICTURE_320x200, file);
        } else {
            ok = ok && write_image_seed(dir, name, PARSE_TEXTURE, file) &&
                 write_image_seed(dir, name, LOAD_TEXTURE_SLOT_0, file) &&
                 write_image_seed(dir, name, PARSE_PICTURE_256x256, file);
        }
    }
    // Files one byte short of the head, of a picture and of a texture, and a
    // tiny picture with one byte to spare.
    std::vector<uint8_t> bytes(IMAGE_HEAD_SIZE + 65536, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    auto cut = [&](size_t n) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + n); };
    ok = ok && write_image_seed(dir, "short", PARSE_HEAD, cut(IMAGE_HEAD_SIZE - 1)) &&
         write_image_seed(dir, "short", LOAD_HEAD, cut(IMAGE_HEAD_SIZE - 1)) &&
         write_image_seed(dir, "short", PARSE_PICTURE_320x200, cut(IMAGE_HEAD_SIZE + FRAME_SIZE - 1)) &&
         write_image_seed(dir, "short", PARSE_TEXTURE, cut(IMAGE_HEAD_SIZE + 65535)) &&
         write_image_seed(dir, "short", LOAD_TEXTURE_SLOT_99, cut(IMAGE_HEAD_SIZE + 65535)) &&
         write_image_seed(dir, "whole", LOAD_TEXTURE_SLOT_99, bytes) &&
         write_image_seed(dir, "tiny", PARSE_PICTURE_7x5, cut(IMAGE_HEAD_SIZE + 36));
    return ok;
}

bool write_modules(const std::string& dir, const std::string& pack) {
    std::vector<uint8_t> song;
    if (!platform_read_file((pack + "/song.it").c_str(), &song)) return false;
    ItFixture long_pattern;
    long_pattern.rows = 64;
    // Flag bits: 1 data, 2 16-bit, 4 stereo, 8 compressed, 16 looped.
    return write_bytes_file(dir + "/song.it", song) && write_bytes_file(dir + "/fixture.it", make_it_module()) &&
           write_bytes_file(dir + "/fixture-64-rows.it", make_it_module(long_pattern)) &&
           write_bytes_file(dir + "/fixture-stereo.it", fixture_variant(0x17, 0x01, 32, false)) &&
           write_bytes_file(dir + "/fixture-compressed16.it", fixture_variant(0x1B, 0x01, 64, true)) &&
           write_bytes_file(dir + "/fixture-compressed8.it", fixture_variant(0x19, 0x01, 64, true)) &&
           write_bytes_file(dir + "/fixture-adpcm.it", fixture_variant(0x11, 0xFF, 64, false));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fuzz_write_media_seeds DIR_IMAGES DIR_MODULES PACK_DIR\n");
        return 1;
    }
    std::string error;
    if (!content_write_pictures(argv[3], &error) || !content_write_song(argv[3], &error)) {
        std::fprintf(stderr, "fuzz_write_media_seeds: %s\n", error.c_str());
        return 1;
    }
    if (!write_images(argv[1], argv[3]) || !write_modules(argv[2], argv[3])) {
        std::fprintf(stderr, "fuzz_write_media_seeds: cannot write the seeds\n");
        return 1;
    }
    return 0;
}
