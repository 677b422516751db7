/*
 * Checks how image bytes become pixels, palettes and texture slots, and what is left in the target
 * when they cannot. Files are built from a known palette and a numbered pixel pattern, then parsed
 * from memory, whole or cut short, or written to a temporary folder and loaded by path. The
 * texture slots are global and the fixture resets only the platform, so tests keep to separate
 * slot numbers and what one loads stays there for the next. The last test follows slots that share
 * one page through reloads and further shares.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/headless.h"
#include "show/images.h"
#include "show/screen.h"
#include "tests/support/image_files.h"

namespace {

// The step of 5 runs through all 256 byte values before repeating, and two seeds below 256 differ
// at every index. With seed 1 the bytes start 1, 6, 11 and reach 0 at index 51, where 5 * 51 + 1
// is 256.
std::vector<uint8_t> numbered(size_t count, int seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 5 + seed) % 256);
    return bytes;
}

TEST(PictureFile, PixelsFollowTheHeadWhateverTheHeaderHolds) {
    Palette palette = test_palette(3);
    std::vector<uint8_t> pixels = numbered(FRAME_SIZE, 1);
    // The header bytes must not influence the result, so the same picture is parsed with three
    // different fillings.
    for (uint8_t fill : {0x00, 0x7F, 0xFF}) {
        std::vector<uint8_t> bytes = image_file_bytes(palette, pixels, fill);
        bytes.push_back(99);  // anything after the pixels is not read
        std::vector<uint8_t> target(FRAME_SIZE, 0xEE);
        ASSERT_EQ(parse_picture(bytes.data(), bytes.size(), 320, 200, target.data()), IMAGE_OK);
        EXPECT_EQ(target, pixels);
        ImageHead head;
        ASSERT_EQ(parse_image_head(bytes.data(), bytes.size(), &head), IMAGE_OK);
        // The filler comes back unchanged: the header is handed to the caller, not interpreted.
        EXPECT_EQ(head.header[9], fill);
        EXPECT_EQ(std::memcmp(head.palette.rgb, palette.rgb, 768), 0);
    }
}

TEST(PictureFile, EveryCutShortOfTheFullLengthFailsAndLeavesBlack) {
    // A 16x8 picture keeps the cut at every length quick; 320x200 only adds
    // more lengths of the same kind.
    constexpr int W = 16, H = 8;
    // The head takes 778 bytes, 768 of them palette, and the pixels 128, so the whole file is 906
    // bytes long.
    std::vector<uint8_t> bytes = image_file_bytes(test_palette(1), numbered(W * H, 2));
    std::vector<uint8_t> target(W * H);
    ImageHead head;
    for (size_t length = 0; length <= bytes.size(); ++length) {
        // Refilled for each length, so the zeros counted below come from this call and not from an
        // earlier one.
        std::fill(target.begin(), target.end(), 0xEE);
        ImageError error = parse_picture(bytes.data(), length, W, H, target.data());
        bool complete = length == bytes.size();
        ASSERT_EQ(error, complete ? IMAGE_OK : IMAGE_TOO_SHORT) << length;
        if (!complete) {
            ASSERT_EQ(std::count(target.begin(), target.end(), 0), W * H) << length;
        }
        // The head needs no pixels: from 778 to 905 bytes it parses while the picture is still
        // refused as too short.
        ASSERT_EQ(parse_image_head(bytes.data(), length, &head), length >= 778 ? IMAGE_OK : IMAGE_TOO_SHORT);
    }
    std::vector<uint8_t> full = image_file_bytes(test_palette(1), numbered(FRAME_SIZE, 2));
    std::vector<uint8_t> picture(FRAME_SIZE);
    EXPECT_EQ(parse_picture(full.data(), full.size() - 1, 320, 200, picture.data()), IMAGE_TOO_SHORT);
    EXPECT_EQ(parse_picture(full.data(), full.size(), 320, 200, picture.data()), IMAGE_OK);
    // The file is complete here, so only the size asked for can be the reason for the refusal.
    EXPECT_EQ(parse_picture(full.data(), full.size(), 0, 200, picture.data()), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(parse_picture(full.data(), full.size(), 320, -1, picture.data()), IMAGE_BAD_ARGUMENT);
}

TEST(TextureFile, EveryCutShortOfTheFullLengthFails) {
    std::vector<uint8_t> bytes = image_file_bytes(test_palette(2), numbered(TEXTURE_SIZE, 3));
    // The highest valid slot: index 100 is refused by the loader test below.
    TextureSlot& slot = texture_slots[99];
    // Each length up to 800 is tried, which covers the 778-byte head and its end, then one in 997.
    // The last length reached is 65605 of 66314, so the file short by a single byte is tested
    // separately after the loop.
    for (size_t length = 0; length < bytes.size(); length += (length < 800 ? 1 : 997)) {
        ASSERT_EQ(parse_texture(bytes.data(), length, &slot), IMAGE_TOO_SHORT) << length;
        // From 778 bytes on the buffer holds the whole palette, yet neither palette nor texels may
        // show in the slot while the file is incomplete.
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
    // Filled with a non-zero value first, so the zero read below proves that the failed load
    // cleared the palette.
    std::memset(&head, 0xEE, sizeof head);
    EXPECT_EQ(load_image_head(folder.file("none.sci").c_str(), &head), IMAGE_NO_FILE);
    EXPECT_EQ(head.palette.rgb[100], 0);
    EXPECT_EQ(load_texture(folder.file("none.raw").c_str(), 98), IMAGE_NO_FILE);
    EXPECT_EQ(texture_slots[98].texels[12345], 0);
    // The file is missing as well, so this also fixes which error wins: a slot number outside 0 to
    // 99 is reported before the absent file.
    EXPECT_EQ(load_texture(folder.file("none.raw").c_str(), 100), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(load_texture(folder.file("none.raw").c_str(), -1), IMAGE_BAD_ARGUMENT);
}

// Loading a texture also writes palette registers, so each test starts from a reset platform in
// graphics mode. The slots themselves are not reset.
class TextureSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        set_graphics_mode();
    }
    void TearDown() override { headless_reset(); }
};

TEST_F(TextureSlotsTest, SlotsStartOn64KiBoundariesAndUntouchedSlotsStayZero) {
    // Slots filled from one file by the show may read one page (share_texture).
    for (int k = 0; k < TEXTURE_SLOT_COUNT; ++k) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(texture_slots[k].texels) % 65536, 0u) << k;
    }
    // Neither the show nor any test in this program loads slot 85.
    EXPECT_EQ(texture_slots[85].env_mapped, 0);
    // Samples 17 texels spread over the slot, from 0 to 65488, instead of reading all 65536.
    for (int i = 0; i < TEXTURE_SIZE; i += 4093) EXPECT_EQ(texture_slots[85].texels[i], 0);
}

TEST_F(TextureSlotsTest, LoadingASlotCopiesTheFileAndWritesPaletteEntries1To255) {
    TempFolder folder;
    Palette palette = test_palette(5);
    std::vector<uint8_t> texels = numbered(TEXTURE_SIZE, 7);
    ASSERT_TRUE(write_bytes_file(folder.file("t.raw"), image_file_bytes(palette, texels, 0x55)));
    // Slot 11 lies between the two slots loaded below, so a write past the end of 10 or before the
    // start of 12 would show up in it.
    std::vector<uint8_t> before(texture_slots[11].texels, texture_slots[11].texels + TEXTURE_SIZE);
    texture_slots[10].env_mapped = 1;
    // Gives entry 0 a known colour that the load must leave alone; the red of 1 is looked for
    // afterwards.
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
    // The slot keeps the file's palette bytes whole, while a register holds only their low six
    // bits: a byte of 66 would read back as 2. Hence the mask here and none in the comparison
    // above.
    for (int e = 1; e < 256; ++e) {
        uint8_t i = static_cast<uint8_t>(e);
        ASSERT_EQ(get_palette_red(i), palette.rgb[3 * e] & 63) << e;
        ASSERT_EQ(get_palette_green(i), palette.rgb[3 * e + 1] & 63) << e;
        ASSERT_EQ(get_palette_blue(i), palette.rgb[3 * e + 2] & 63) << e;
    }
}

// Slots filled from one file share a page; loading or sharing into any of
// them never changes what another slot shows.
TEST_F(TextureSlotsTest, SharedSlotsReadOnePageAndKeepTheirTexelsWhenAnyChanges) {
    TempFolder folder;
    const char* names[3] = {"a.raw", "b.raw", "c.raw"};
    std::vector<uint8_t> texels[3];
    for (int f = 0; f < 3; ++f) {
        // Seeds 11, 22 and 33 make the three files differ at every texel, so a slot reading the
        // wrong page fails at its first byte.
        texels[f] = numbered(TEXTURE_SIZE, 11 * (f + 1));
        ASSERT_TRUE(write_bytes_file(folder.file(names[f]), image_file_bytes(test_palette(f + 1), texels[f], 0)));
    }
    // What each slot must show: the index of its file.
    std::map<int, int> shows;
    // A failed ASSERT leaves only this lambda, so the record keeps the slot's former file and the
    // test goes on.
    auto load = [&](int file, int slot) {
        ASSERT_EQ(load_texture(folder.file(names[file]).c_str(), slot), IMAGE_OK);
        shows[slot] = file;
    };
    // Equal pointers show that the texels are shared and not copied; the palette is compared by
    // content because each slot has its own.
    auto share = [&](int from, int to) {
        share_texture(from, to);
        shows[to] = shows[from];
        EXPECT_EQ(texture_slots[to].texels, texture_slots[from].texels);
        EXPECT_EQ(std::memcmp(&texture_slots[to].palette, &texture_slots[from].palette, sizeof(Palette)), 0);
    };
    // Goes through every slot recorded so far, not just the one changed last, since the danger is
    // a change that reaches a slot nobody named.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const auto& [slot, file] : shows) {
            ASSERT_EQ(std::memcmp(texture_slots[slot].texels, texels[file].data(), TEXTURE_SIZE), 0) << "slot " << slot;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(texture_slots[slot].texels) % 65536, 0u) << "slot " << slot;
        }
    };

    load(0, 20);
    share(20, 21);
    share(20, 22);
    share(21, 23);  // from a slot that itself shares
    check("one file in four slots");
    EXPECT_EQ(texture_slots[23].texels, texture_slots[20].texels);

    load(1, 20);  // the page's owner is loaded again
    check("owner reloaded");
    EXPECT_EQ(texture_slots[21].texels, texture_slots[22].texels);
    // Slots 21, 22 and 23 must still show file 0 on a page of their own, while slot 20 shows file
    // 1.
    EXPECT_NE(texture_slots[21].texels, texture_slots[20].texels);

    share(23, 24);
    load(2, 30);
    // Slot 21 moves on to file 2, and 22, 23 and 24 must keep file 0 although the page they read
    // was in its hands.
    share(30, 21);  // into the slot that now owns the shared page
    check("the new owner shares another page");
    load(1, 22);    // a slot that shares is loaded
    check("a sharing slot reloaded");
    share(24, 20);  // from a slot that reads the page of the destination's sharer
    // Called directly and not through the lambda, which would index the slots and the record with
    // -1 or 100.
    share_texture(20, 20);  // these change nothing
    share_texture(-1, 20);
    share_texture(20, 100);
    check("odd shares");
    // Checks the test's own record after all the steps: slot 20 went from file 0 to 1 and back to
    // 0 through slot 24.
    EXPECT_EQ(shows[20], 0);
    EXPECT_EQ(shows[21], 2);
    EXPECT_EQ(shows[22], 1);
}

}  // namespace
