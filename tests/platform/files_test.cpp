// Reading data files: only whole regular files count.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace {

// Gives each test its own folder and removes it with its contents at scope end, including when a
// failed ASSERT returns early.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // A writable array, because mkdtemp replaces the six X characters in place and returns
        // this same buffer, which path then copies.
        char pattern[] = "/tmp/mode13-files-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(PlatformFiles, ReadsAWholeFileAndItsSize) {
    TempDir dir;
    std::string name = (dir.path / "data.bin").string();
    FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Zeros at both ends and a 255 show up a reader that stops at a NUL or mistakes 255 for end of
    // file.
    const unsigned char bytes[] = {0, 1, 2, 255, 0};
    std::fwrite(bytes, 1, sizeof bytes, file);
    // Closing flushes the buffered bytes; before that the file could still measure 0 instead of 5.
    std::fclose(file);

    std::vector<uint8_t> out;
    ASSERT_TRUE(platform_read_file(name.c_str(), &out));
    EXPECT_EQ(out, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    EXPECT_EQ(platform_file_size(name.c_str()), 5);
}

TEST(PlatformFiles, EmptyFileReadsAsNoBytes) {
    TempDir dir;
    std::string name = (dir.path / "empty").string();
    std::fclose(std::fopen(name.c_str(), "wb"));
    // Starts with stale bytes, so a read that succeeds without clearing the vector fails the test.
    std::vector<uint8_t> out{1, 2};
    EXPECT_TRUE(platform_read_file(name.c_str(), &out));
    EXPECT_TRUE(out.empty());
}

// A folder once sized itself as a huge file and a pipe blocked the open: both
// must simply be unreadable.
TEST(PlatformFiles, MissingFilesFoldersAndPipesAreUnreadable) {
    TempDir dir;
    std::string folder = (dir.path / "song.it").string();
    std::filesystem::create_directory(folder);
    std::string pipe = (dir.path / "logo.sci").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string missing = (dir.path / "missing").string();

    for (const std::string& name : {folder, pipe, missing}) {
        // The stale 7 must go even though the read fails.
        std::vector<uint8_t> out{7};
        EXPECT_FALSE(platform_read_file(name.c_str(), &out)) << name;
        EXPECT_TRUE(out.empty()) << name;
        EXPECT_EQ(platform_file_size(name.c_str()), -1) << name;
    }
}

}  // namespace
