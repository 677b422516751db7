// Every reader is fed a valid file cut at every length: a cut file must fail
// with a code (or, where the format allows it, load what is complete), and
// never read past the bytes it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

namespace {

// A copy of the first n bytes in a block of exactly that size, so that a read
// past it is caught by AddressSanitizer.
std::vector<uint8_t> prefix(const std::vector<uint8_t>& bytes, size_t n) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

TEST(Truncation, A3dsFileOnlyLoadsWhole) {
    const std::vector<uint8_t> whole = fixture3ds::sample_scene();
    for (size_t n = 0; n < whole.size(); ++n) {
        LoadedScene s(prefix(whole, n), "cut.3ds");
        EXPECT_FALSE(s.world == SCN_OK && s.motion == SCN_OK) << "cut at " << n;
        if (s.world != SCN_OK) {
            EXPECT_EQ(s.scene->world_first, nullptr);
            EXPECT_TRUE(s.world == SCN_ERR_CORRUPT) << "cut at " << n << ": " << s.world;
        }
    }
    LoadedScene s(whole, "whole.3ds");
    EXPECT_EQ(s.world, SCN_OK);
    EXPECT_EQ(s.motion, SCN_OK);
}

// The offsets where a native file's blocks end: a cut exactly there is a
// shorter valid file.
std::vector<size_t> block_ends(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> ends = {12};
    size_t at = 12;
    while (at + 6 <= bytes.size()) {
        int32_t length;
        std::memcpy(&length, &bytes[at + 2], 4);
        at += 6 + static_cast<size_t>(length);
        ends.push_back(at);
    }
    return ends;
}

TEST(Truncation, ANativeFileLoadsOnlyWholeBlocks) {
    const std::vector<uint8_t> whole = fixture_scb::sample_scene();
    std::vector<size_t> ends = block_ends(whole);
    ASSERT_EQ(ends.back(), whole.size());
    for (size_t n = 0; n <= whole.size(); ++n) {
        LoadedScene s(prefix(whole, n), "cut.scb");
        bool at_block_end = std::find(ends.begin(), ends.end(), n) != ends.end();
        if (!at_block_end) {
            EXPECT_EQ(s.world, SCN_ERR_CORRUPT) << "cut at " << n;
            EXPECT_EQ(s.scene->world_first, nullptr);
        } else {
            EXPECT_EQ(s.world, SCN_OK) << "cut at " << n;
            // Motion needs a world that loaded, even an empty one.
            EXPECT_EQ(s.motion, SCN_OK) << "cut at " << n;
        }
    }
}

}  // namespace
