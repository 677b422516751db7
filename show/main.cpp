// mode13: the show. No command line; the data is read from the current folder.
#include <cstdio>
#include <string>

#include "show/script.h"

int main() {
    // A missing or cut data file is reported before the terminal or the
    // window is touched.
    std::string problem;
    if (!show_check_data_files(&problem)) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    return show_main();
}
