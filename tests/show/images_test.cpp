#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/headless.h"
#include "show/images.h"
#include "show/screen.h"
#include "tests/support/image_files.h"

namespace {

std::vector<uint8_t> numbered(size_t count, int seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 5 + seed) % 256);
    return bytes;
}

TEST(PictureFile, PixelsFollowTheHeadWhateverTheHeaderHolds) {
    Palette palette = test_palette(3);
    std::vector<uint8_t> pixels = numbered(FRAME_SIZE, 1);
    for (uint8_t fill : {0x00, 0x7F, 0xFF}) {
        std::vector<uint8_t> bytes = image_file_bytes(palette, pixels, fill);
        bytes.push_back(99);  // anything after the pixels is not read
        std::vector<uint8_t> target(FRAME_SIZE, 0xEE);
        ASSERT_EQ(parse_picture(bytes.data(), bytes.size(), 320, 200, target.data()), IMAGE_OK);
        EXPECT_EQ(target, pixels);
        ImageHead head;
        ASSERT_EQ(parse_image_head(bytes.data(), bytes.size(), &head), IMAGE_OK);
        EXPECT_EQ(head.header[9], fill);
        EXPECT_EQ(std::memcmp(head.palette.rgb, palette.rgb, 768), 0);
    }
}

TEST(PictureFile, EveryCutShortOfTheFullLengthFailsAndLeavesBlack) {
    // A 16x8 picture keeps the cut at every length quick; 320x200 only adds
    // more lengths of the same kind.
    constexpr int W = 16, H = 8;
    std::vector<uint8_t> bytes = image_file_bytes(test_palette(1), numbered(W * H, 2));
    std::vector<uint8_t> target(W * H);
    ImageHead head;
    for (size_t length = 0; length <= bytes.size(); ++length) {
        std::fill(target.begin(), target.end(), 0xEE);
        ImageError error = parse_picture(bytes.data(), length, W, H, target.data());
        bool complete = length == bytes.size();
        ASSERT_EQ(error, complete ? IMAGE_OK : IMAGE_TOO_SHORT) << length;
        if (!complete) {
            ASSERT_EQ(std::count(target.begin(), target.end(), 0), W * H) << length;
        }
        ASSERT_EQ(parse_image_head(bytes.data(), length, &head), length >= 778 ? IMAGE_OK : IMAGE_TOO_SHORT);
    }
    std::vector<uint8_t> full = image_file_bytes(test_palette(1), numbered(FRAME_SIZE, 2));
    std::vector<uint8_t> picture(FRAME_SIZE);
    EXPECT_EQ(parse_picture(full.data(), full.size() - 1, 320, 200, picture.data()), IMAGE_TOO_SHORT);
    EXPECT_EQ(parse_picture(full.data(), full.size(), 320, 200, picture.data()), IMAGE_OK);
    EXPECT_EQ(parse_picture(full.data(), full.size(), 0, 200, picture.data()), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(parse_picture(full.data(), full.size(), 320, -1, picture.data()), IMAGE_BAD_ARGUMENT);
}

TEST(TextureFile, EveryCutShortOfTheFullLengthFails) {
    std::vector<uint8_t> bytes = image_file_bytes(test_palette(2), numbered(TEXTURE_SIZE, 3));
    TextureSlot& slot = texture_slots[99];
    for (size_t length = 0; length < bytes.size(); length += (length < 800 ? 1 : 997)) {
        ASSERT_EQ(parse_texture(bytes.data(), length, &slot), IMAGE_TOO_SHORT) << length;
        ASSERT_EQ(slot.texels[65535], 0);
        ASSERT_EQ(slot.palette.rgb[767], 0);
    }
    EXPECT_EQ(parse_texture(bytes.data(), bytes.size() - 1, &slot), IMAGE_TOO_SHORT);
    EXPECT_EQ(parse_texture(bytes.data(), bytes.size(), &slot), IMAGE_OK);
    EXPECT_EQ(slot.texels[65535], bytes.back());
}

TEST(ImageLoaders, MissingFileGivesAnErrorAndABlackTarget) {
    TempFolder folder;
    std::vector<uint8_t> target(FRAME_SIZE, 0xEE);
    EXPECT_EQ(load_picture(folder.file("none.sci").c_str(), 320, 200, target.data()), IMAGE_NO_FILE);
    EXPECT_EQ(std::count(target.begin(), target.end(), 0), FRAME_SIZE);
    ImageHead head;
    std::memset(&head, 0xEE, sizeof head);
    EXPECT_EQ(load_image_head(folder.file("none.sci").c_str(), &head), IMAGE_NO_FILE);
    EXPECT_EQ(head.palette.rgb[100], 0);
    EXPECT_EQ(load_texture(folder.file("none.raw").c_str(), 98), IMAGE_NO_FILE);
    EXPECT_EQ(texture_slots[98].texels[12345], 0);
    EXPECT_EQ(load_texture(folder.file("none.raw").c_str(), 100), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(load_texture(folder.file("none.raw").c_str(), -1), IMAGE_BAD_ARGUMENT);
}

class TextureSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        set_graphics_mode();
    }
    void TearDown() override { headless_reset(); }
};

TEST_F(TextureSlotsTest, SlotsStartOn64KiBoundariesAndUntouchedSlotsStayZero) {
    for (int k = 0; k < TEXTURE_SLOT_COUNT; ++k) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(texture_slots[k].texels) % 65536, 0u) << k;
        if (k > 0) {
            ASSERT_EQ(texture_slots[k].texels - texture_slots[k - 1].texels, 65536) << k;
        }
    }
    // Neither the show nor any test in this program loads slot 85.
    EXPECT_EQ(texture_slots[85].env_mapped, 0);
    for (int i = 0; i < TEXTURE_SIZE; i += 4093) EXPECT_EQ(texture_slots[85].texels[i], 0);
}

TEST_F(TextureSlotsTest, LoadingASlotCopiesTheFileAndWritesPaletteEntries1To255) {
    TempFolder folder;
    Palette palette = test_palette(5);
    std::vector<uint8_t> texels = numbered(TEXTURE_SIZE, 7);
    ASSERT_TRUE(write_bytes_file(folder.file("t.raw"), image_file_bytes(palette, texels, 0x55)));
    std::vector<uint8_t> before(texture_slots[11].texels, texture_slots[11].texels + TEXTURE_SIZE);
    texture_slots[10].env_mapped = 1;
    set_palette_entry(0, 1, 2, 3);

    ASSERT_EQ(load_texture(folder.file("t.raw").c_str(), 10), IMAGE_OK);
    ASSERT_EQ(load_texture(folder.file("t.raw").c_str(), 12), IMAGE_OK);
    EXPECT_EQ(std::memcmp(texture_slots[10].texels, texels.data(), TEXTURE_SIZE), 0);
    EXPECT_EQ(std::memcmp(texture_slots[12].texels, texels.data(), TEXTURE_SIZE), 0);
    EXPECT_EQ(std::memcmp(texture_slots[10].palette.rgb, palette.rgb, 768), 0);
    EXPECT_EQ(texture_slots[10].env_mapped, 1);  // the caller's to set
    // The neighbour between them is its own 64 KiB.
    EXPECT_EQ(std::memcmp(texture_slots[11].texels, before.data(), TEXTURE_SIZE), 0);
    EXPECT_EQ(get_palette_red(0), 1);
    for (int e = 1; e < 256; ++e) {
        uint8_t i = static_cast<uint8_t>(e);
        ASSERT_EQ(get_palette_red(i), palette.rgb[3 * e] & 63) << e;
        ASSERT_EQ(get_palette_green(i), palette.rgb[3 * e + 1] & 63) << e;
        ASSERT_EQ(get_palette_blue(i), palette.rgb[3 * e + 2] & 63) << e;
    }
}

}  // namespace
