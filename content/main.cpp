// mode13-content DIR: writes the content pack into DIR.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "content/pack.h"
#include "mode13/version.h"

namespace {

// Takes a single folder name from the command line, creates the folder and has the pictures,
// scenes and song written into it, ending with status 0, or with 1 and a message on stderr.
const char* const USAGE =
    "usage: mode13-content DIR\n"
    "Writes the content pack, every picture, texture, scene and the song that the\n"
    "show reads, into DIR (made if missing). The files are the same on every run.\n"
    "  --help       this text\n"
    "  --version    the program's version\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "mode13-content: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("mode13-content %s\n", MODE13_VERSION);
            return 0;
        }
        // A lone "-" has no option letter and is taken as a folder name.
        if (arg.size() > 1 && arg[0] == '-') return fail("unknown option '" + arg + "' (try --help)");
        if (!dir.empty()) return fail("one folder only, not '" + arg + "' too (try --help)");
        dir = arg;
    }
    if (dir.empty()) return fail("no folder given (usage: mode13-content DIR; try --help)");
    std::error_code ec;
    // Parent folders are made too, and a folder that already exists is no error.
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(dir + ": " + ec.message());
    std::string error;
    // The first failure stops the chain, and files written before it stay in the folder.
    if (!content_write_pictures(dir, &error) || !content_write_scenes(dir, &error) ||
        !content_write_song(dir, &error)) {
        return fail(error);
    }
    return 0;
}
