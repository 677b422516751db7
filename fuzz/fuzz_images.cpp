// libFuzzer target: any bytes as a picture (.sci), an image head or a texture
// (.raw), given to the parsers or written to a file for the loaders. The
// first byte picks the reader and, for a picture, the size it is read at or,
// for a texture file, the slot; the rest is the file. Beyond memory safety
// each run checks the readers' contract: a file long enough is copied
// exactly, a shorter one clears the target and says "too short", a bad size
// or slot touches nothing; the texture loader writes palette entries 1..255
// after a good load and none after a failed one.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "show/images.h"
#include "show/screen.h"

namespace {

struct PictureSize {
    int width;
    int height;
};

// The show's own picture size first, then a texture read as a picture, then
// small and odd sizes, then sizes that must be refused.
constexpr PictureSize picture_sizes[] = {
    {320, 200}, {256, 256}, {1, 1}, {7, 5}, {320, 1}, {0, 200}, {320, 0}, {-1, -1}, {-320, 200},
};
constexpr int picture_size_count = sizeof picture_sizes / sizeof picture_sizes[0];

// A byte the parsers never write, so an untouched or half-written target shows.
constexpr uint8_t FILL = 0xA5;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_images: %s\n", what);
    std::abort();
}

// Selector % 6: the reader; selector / 6: the picture size or texture slot.
enum Reader { PARSE_PICTURE, PARSE_HEAD, PARSE_TEXTURE, LOAD_PICTURE, LOAD_HEAD, LOAD_TEXTURE, READER_COUNT };

// Slots at both ends of the table and just outside it.
constexpr int texture_slot_choices[] = {0, 1, 50, TEXTURE_SLOT_COUNT - 1, -1, TEXTURE_SLOT_COUNT};
constexpr int texture_slot_choice_count = sizeof texture_slot_choices / sizeof texture_slot_choices[0];

bool all_equal(const uint8_t* bytes, size_t size, uint8_t value) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value) return false;
    return true;
}

// The file the loaders read, in a folder of this process's own.
std::string file_path;

void remove_file() {
    std::remove(file_path.c_str());
    rmdir(file_path.substr(0, file_path.rfind('/')).c_str());
}

const char* write_file(const uint8_t* file, size_t size) {
    if (file_path.empty()) {
        char dir[] = "/tmp/fuzz_images.XXXXXX";
        require(mkdtemp(dir) != nullptr, "no folder for the loaders' file");
        file_path = std::string(dir) + "/image";
        std::atexit(remove_file);
    }
    FILE* f = std::fopen(file_path.c_str(), "wb");
    require(f != nullptr, "cannot write the loaders' file");
    require(size == 0 || std::fwrite(file, 1, size, f) == size, "cannot write the loaders' file");
    require(std::fclose(f) == 0, "cannot write the loaders' file");
    return file_path.c_str();
}

void fuzz_picture(const uint8_t* file, size_t size, PictureSize picture, bool from_file) {
    const bool valid = picture.width > 0 && picture.height > 0;
    const size_t pixels = valid ? static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) : 0;
    // Exactly the pixels and no more, so that a write past them is caught;
    // one byte for a refused size, which must stay as it was.
    std::vector<uint8_t> target(valid ? pixels : 1, FILL);
    ImageError error = from_file ? load_picture(write_file(file, size), picture.width, picture.height, target.data())
                                 : parse_picture(file, size, picture.width, picture.height, target.data());
    if (!valid) {
        require(error == IMAGE_BAD_ARGUMENT, "a picture of no pixels is not refused");
        require(target[0] == FILL, "a refused picture size wrote into the target");
    } else if (size < IMAGE_HEAD_SIZE + pixels) {
        require(error == IMAGE_TOO_SHORT, "a short picture is not reported as too short");
        require(all_equal(target.data(), pixels, 0), "a short picture leaves the target uncleared");
    } else {
        require(error == IMAGE_OK, "a complete picture is refused");
        require(std::memcmp(target.data(), file + IMAGE_HEAD_SIZE, pixels) == 0,
                "the picture's pixels are not the file's");
    }
}

void fuzz_head(const uint8_t* file, size_t size, bool from_file) {
    auto* head = new ImageHead;
    std::memset(head, FILL, sizeof *head);
    ImageError error = from_file ? load_image_head(write_file(file, size), head) : parse_image_head(file, size, head);
    if (size < IMAGE_HEAD_SIZE) {
        require(error == IMAGE_TOO_SHORT, "a short head is not reported as too short");
        require(all_equal(reinterpret_cast<uint8_t*>(head), sizeof *head, 0), "a short head is not cleared");
    } else {
        require(error == IMAGE_OK, "a complete head is refused");
        require(std::memcmp(head, file, IMAGE_HEAD_SIZE) == 0, "the head is not the file's first 778 bytes");
    }
    delete head;
}

// Checks the slot against the file after a parse or load that gave error.
void check_texture(const uint8_t* file, size_t size, ImageError error, const TextureSlot& slot) {
    if (size < image_file_size(256, 256)) {
        require(error == IMAGE_TOO_SHORT, "a short texture is not reported as too short");
        require(all_equal(slot.palette.rgb, sizeof slot.palette, 0) && all_equal(slot.texels, TEXTURE_SIZE, 0),
                "a short texture leaves the slot uncleared");
    } else {
        require(error == IMAGE_OK, "a complete texture is refused");
        require(std::memcmp(slot.palette.rgb, file + sizeof ImageHead::header, sizeof slot.palette) == 0,
                "the slot's palette is not the file's");
        require(std::memcmp(slot.texels, file + IMAGE_HEAD_SIZE, TEXTURE_SIZE) == 0,
                "the slot's texels are not the file's");
    }
}

void fuzz_texture(const uint8_t* file, size_t size) {
    std::vector<uint8_t> texels(TEXTURE_SIZE, FILL);
    TextureSlot slot{};
    std::memset(&slot.palette, FILL, sizeof slot.palette);
    slot.texels = texels.data();
    slot.env_mapped = 1;
    ImageError error = parse_texture(file, size, &slot);
    require(slot.env_mapped == 1 && slot.texels == texels.data(), "the texture parser changed the slot's fields");
    check_texture(file, size, error, slot);
}

// A palette register pattern that no file's palette is likely to repeat.
uint8_t register_value(int entry, int component) { return static_cast<uint8_t>((entry * 3 + component * 29 + 7) & 63); }

void fuzz_texture_file(const uint8_t* file, size_t size, int slot_index) {
    for (int e = 0; e < 256; ++e)
        set_palette_entry(static_cast<uint8_t>(e), register_value(e, 0), register_value(e, 1), register_value(e, 2));
    // The slot and its neighbours filled with a byte the loader never writes.
    for (int k = slot_index - 1; k <= slot_index + 1; ++k) {
        if (k < 0 || k >= TEXTURE_SLOT_COUNT) continue;
        std::memset(&texture_slots[k].palette, FILL, sizeof texture_slots[k].palette);
        std::memset(texture_slots[k].texels, FILL, TEXTURE_SIZE);
        texture_slots[k].env_mapped = 1;
    }
    const ImageError error = load_texture(write_file(file, size), slot_index);
    const bool valid = slot_index >= 0 && slot_index < TEXTURE_SLOT_COUNT;
    if (!valid) require(error == IMAGE_BAD_ARGUMENT, "a slot outside the table is not refused");
    for (int k = slot_index - 1; k <= slot_index + 1; ++k) {
        if (k < 0 || k >= TEXTURE_SLOT_COUNT) continue;
        const TextureSlot& slot = texture_slots[k];
        require(slot.env_mapped == 1, "the texture loader changed env_mapped");
        if (k == slot_index) {
            check_texture(file, size, error, slot);
        } else {
            require(all_equal(slot.palette.rgb, sizeof slot.palette, FILL) && all_equal(slot.texels, TEXTURE_SIZE, FILL),
                    "loading a slot changed its neighbour");
        }
    }
    // Entry 0 is never written; 1..255 take the slot's palette (6 bits of
    // each byte) after a good load and keep their values after a failure.
    const uint8_t* rgb = texture_slots[valid ? slot_index : 0].palette.rgb;
    for (int e = 0; e < 256; ++e) {
        const uint8_t index = static_cast<uint8_t>(e);
        const uint8_t got[3] = {get_palette_red(index), get_palette_green(index), get_palette_blue(index)};
        for (int c = 0; c < 3; ++c) {
            const uint8_t want = error == IMAGE_OK && e > 0 ? (rgb[3 * e + c] & 63) : register_value(e, c);
            require(got[c] == want, error == IMAGE_OK ? "the palette registers are not the texture's"
                                                      : "a failed texture load wrote palette registers");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    // The file on its own heap block, so that a read past its end is caught
    // at the file's end and not at the end of the fuzzer's input.
    std::vector<uint8_t> file(data + 1, data + size);
    const uint8_t* bytes = file.empty() ? nullptr : file.data();
    const int choice = selector / READER_COUNT;
    const PictureSize picture = picture_sizes[choice % picture_size_count];
    switch (selector % READER_COUNT) {
        case PARSE_PICTURE: fuzz_picture(bytes, file.size(), picture, false); break;
        case PARSE_HEAD: fuzz_head(bytes, file.size(), false); break;
        case PARSE_TEXTURE: fuzz_texture(bytes, file.size()); break;
        case LOAD_PICTURE: fuzz_picture(bytes, file.size(), picture, true); break;
        case LOAD_HEAD: fuzz_head(bytes, file.size(), true); break;
        case LOAD_TEXTURE:
            fuzz_texture_file(bytes, file.size(), texture_slot_choices[choice % texture_slot_choice_count]);
            break;
    }
    require(*image_error_text(static_cast<ImageError>(selector % 4)) != '\0', "an error without a text");
    return 0;
}
