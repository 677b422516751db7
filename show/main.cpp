// mode13: the show. Reads its data from the content pack (show/data_folder.h)
// and plays it once from the first part to the last.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "mode13/version.h"
#include "platform/platform.h"
#include "platform/sound.h"
#include "show/data_folder.h"
#include "show/script.h"

namespace {

// The range and default of --scale are spelled out here, while parse_options tests against
// PLATFORM_MAX_SCALE, so a new limit must be written here too.
const char* const USAGE =
    "usage: mode13 [--data DIR] [--fullscreen] [--scale N] [--no-sound]\n"
    "Plays the show: six parts with their music, about a minute long. Escape ends\n"
    "a part (in a 3D scene, the show), F11 toggles fullscreen.\n"
    "  --data DIR     the content pack folder (default: the current folder when it\n"
    "                 holds the pack, else the installed pack)\n"
    "  --fullscreen   start fullscreen\n"
    "  --scale N      the window shows the screen N times (320N x 240N), 1 to 16;\n"
    "                 default 4\n"
    "  --no-sound     no music, and no sound device menu\n"
    "  --help         this text\n"
    "  --version      the program's version\n";

// Filled by parse_options and handed out by main before show_main runs; data_dir stays empty when
// --data is absent.
struct ShowOptions {
    std::string data_dir;
    PlatformWindowOptions window;
    bool no_sound = false;
};

// "" on success, else the line to print.
std::string parse_options(int argc, char** argv, ShowOptions* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data") {
            // An empty folder name is refused, so it cannot pass for an absent --data.
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return "--data needs a folder";
            options->data_dir = argv[++i];
        } else if (arg == "--fullscreen") {
            options->window.fullscreen = true;
        } else if (arg == "--scale") {
            int scale = 0;
            const char* text = i + 1 < argc ? argv[i + 1] : "";
            const char* end = text + std::strlen(text);
            const auto result = std::from_chars(text, end, scale);
            // The whole text must be consumed: "12x" yields 12 but stops at the x and is refused,
            // as are 0 and a missing value, which leaves from_chars nothing to parse.
            if (result.ec != std::errc() || result.ptr != end || scale < 1 || scale > PLATFORM_MAX_SCALE)
                return "--scale needs a whole number from 1 to " + std::to_string(PLATFORM_MAX_SCALE);
            options->window.scale = scale;
            ++i;
        } else if (arg == "--no-sound") {
            options->no_sound = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and is reported as an unexpected argument.
            return "unknown option '" + arg + "' (try --help)";
        } else {
            return "unexpected argument '" + arg + "' (try --help)";
        }
    }
    return "";
}

int fail(const std::string& line) {
    std::fprintf(stderr, "mode13: %s\n", line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for in all arguments before any parsing, so --help wins even after a bad option, and
    // "--data --help" prints the text instead of taking --help as the folder.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("mode13 %s\n", MODE13_VERSION);
            return 0;
        }
    }
    ShowOptions options;
    const std::string problem = parse_options(argc, argv, &options);
    if (!problem.empty()) return fail(problem);

    // A missing or cut data file is reported before the terminal or the
    // window is touched.
    ShowDataFolder data;
    std::string line;
    if (!show_find_data(options.data_dir, &data, &line)) return fail(line);
    // The show opens its files by bare names such as "logo.sci", so the pack folder has to become
    // the current one before show_main.
    if (data.source != SHOW_DATA_CURRENT && chdir(data.path.c_str()) != 0)
        return fail(data.path + ": " + std::strerror(errno));

    // Both settings go in before show_main, which begins by starting the music and then sets the
    // graphics mode.
    platform_set_window_options(options.window);
    sound_set_no_device(options.no_sound);
    return show_main();
}
