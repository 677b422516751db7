// mode13-content DIR: writes the content pack into DIR.
#include <cstdio>
#include <filesystem>
#include <string>

#include "content/pack.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mode13-content DIR\n");
        return 1;
    }
    std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "mode13-content: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    std::string error;
    if (!content_write_pictures(dir, &error) || !content_write_scenes(dir, &error) ||
        !content_write_song(dir, &error)) {
        std::fprintf(stderr, "mode13-content: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
