// libFuzzer target: any bytes as a picture (.sci), an image head or a texture
// (.raw). The first byte picks the parser and, for a picture, the size it is
// read at; the rest is the file. Beyond memory safety each run checks the
// parsers' contract: a file long enough is copied exactly, a shorter one
// clears the target and says "too short", a bad size touches nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "show/images.h"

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

bool all_equal(const uint8_t* bytes, size_t size, uint8_t value) {
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != value) return false;
    return true;
}

void fuzz_picture(const uint8_t* file, size_t size, PictureSize picture) {
    const bool valid = picture.width > 0 && picture.height > 0;
    const size_t pixels = valid ? static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) : 0;
    // Exactly the pixels and no more, so that a write past them is caught;
    // one byte for a refused size, which must stay as it was.
    std::vector<uint8_t> target(valid ? pixels : 1, FILL);
    ImageError error = parse_picture(file, size, picture.width, picture.height, target.data());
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

void fuzz_head(const uint8_t* file, size_t size) {
    auto* head = new ImageHead;
    std::memset(head, FILL, sizeof *head);
    ImageError error = parse_image_head(file, size, head);
    if (size < IMAGE_HEAD_SIZE) {
        require(error == IMAGE_TOO_SHORT, "a short head is not reported as too short");
        require(all_equal(reinterpret_cast<uint8_t*>(head), sizeof *head, 0), "a short head is not cleared");
    } else {
        require(error == IMAGE_OK, "a complete head is refused");
        require(std::memcmp(head, file, IMAGE_HEAD_SIZE) == 0, "the head is not the file's first 778 bytes");
    }
    delete head;
}

void fuzz_texture(const uint8_t* file, size_t size) {
    std::vector<uint8_t> texels(TEXTURE_SIZE, FILL);
    TextureSlot slot{};
    std::memset(&slot.palette, FILL, sizeof slot.palette);
    slot.texels = texels.data();
    slot.env_mapped = 1;
    ImageError error = parse_texture(file, size, &slot);
    require(slot.env_mapped == 1 && slot.texels == texels.data(), "the texture parser changed the slot's fields");
    if (size < image_file_size(256, 256)) {
        require(error == IMAGE_TOO_SHORT, "a short texture is not reported as too short");
        require(all_equal(slot.palette.rgb, sizeof slot.palette, 0) && all_equal(texels.data(), TEXTURE_SIZE, 0),
                "a short texture leaves the slot uncleared");
    } else {
        require(error == IMAGE_OK, "a complete texture is refused");
        require(std::memcmp(slot.palette.rgb, file + sizeof ImageHead::header, sizeof slot.palette) == 0,
                "the slot's palette is not the file's");
        require(std::memcmp(texels.data(), file + IMAGE_HEAD_SIZE, TEXTURE_SIZE) == 0,
                "the slot's texels are not the file's");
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
    switch (selector % 3) {
        case 0: fuzz_picture(bytes, file.size(), picture_sizes[(selector / 3) % picture_size_count]); break;
        case 1: fuzz_head(bytes, file.size()); break;
        case 2: fuzz_texture(bytes, file.size()); break;
    }
    require(*image_error_text(static_cast<ImageError>(selector % 4)) != '\0', "an error without a text");
    return 0;
}
