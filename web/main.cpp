// The show's entry in the browser. The page writes the content pack into
// the program's file system (/data), asks mode13_web_check_data whether it is
// complete, and then calls main, after the visitor's click or at once in
// check mode:
//
//   main                         the show, with music when the page has it
//   main --check [--escape-at S] the show on the virtual clock without
//                                waiting, each presentation hashed; Escape
//                                goes down at show time S and stays down
//
// The page learns the outcome through web_show_ended and, in check mode,
// web_check_done with the hash lines and the recorder's summary line.
#include <emscripten.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/web.h"
#include "show/script.h"

namespace {

constexpr const char* DATA_FOLDER = "/data";

EM_JS(void, web_show_ended, (int code), {
    if (Module.mode13Ended) Module.mode13Ended(code);
});

EM_JS(void, web_check_done, (const char* text), {
    if (Module.mode13CheckDone) Module.mode13CheckDone(UTF8ToString(text));
});

std::string data_problem;

bool enter_data_folder() {
    if (chdir(DATA_FOLDER) == 0) return true;
    data_problem = std::string("mode13: ") + DATA_FOLDER + ": " + std::strerror(errno);
    return false;
}

}  // namespace

// The desktop's message for a missing or cut data file, or "" when the show
// can run.
extern "C" EMSCRIPTEN_KEEPALIVE const char* mode13_web_check_data() {
    data_problem.clear();
    if (enter_data_folder()) show_check_data_files(&data_problem);
    return data_problem.c_str();
}

int main(int argc, char** argv) {
    bool check = false;
    double escape_at = -1.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) {
            check = true;
        } else if (std::strcmp(argv[i], "--escape-at") == 0 && i + 1 < argc) {
            char* end = nullptr;
            double value = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !std::isfinite(value) || value < 0) {
                std::fprintf(stderr, "mode13: escape-at needs a show time in seconds\n");
                web_show_ended(1);
                return 1;
            }
            escape_at = value;
        }
    }
    if (*mode13_web_check_data() != '\0') {
        std::fprintf(stderr, "%s\n", data_problem.c_str());
        web_show_ended(1);
        return 1;
    }
    if (check) platform_web_start_check(escape_at);
    int code = show_main();
    if (check) {
        WebCheckStats stats = platform_web_check_stats();
        char summary[128];
        std::snprintf(summary, sizeof summary, "presents %lld, screen copies %lld, show time %.3f s",
                      static_cast<long long>(stats.presents), static_cast<long long>(stats.screen_copies),
                      stats.show_time);
        web_check_done((platform_web_hash_lines() + summary).c_str());
    }
    web_show_ended(code);
    return code;
}
