// Where the show's programs find the content pack: the folder named on the
// command line, else the current folder when it holds the whole pack, else
// the pack installed beside the program (../share/mode13 from the folder the
// running program is in), so that an install under any prefix works.
#pragma once

#include <string>

enum ShowDataSource {
    SHOW_DATA_GIVEN = 0,      // the folder named on the command line
    SHOW_DATA_CURRENT = 1,    // the current folder
    SHOW_DATA_INSTALLED = 2,  // the installed pack
};

struct ShowDataFolder {
    std::string path;  // "." for the current folder
    ShowDataSource source;
};

// What the search starts from.
struct ShowDataSearch {
    std::string given;        // empty: none named
    std::string program_dir;  // the folder of the running program
    bool build_tree;          // the program runs from the build tree, which holds no installed pack
};

// The installed pack's folder for a program in program_dir.
std::string show_installed_data_dir(const std::string& program_dir);

// The first picture or texture file in folder that is missing or shorter
// than its head and pixels: false with its name and what is wrong ("missing",
// "10 bytes, expected at least 64778").
bool show_check_data_folder(const std::string& folder, std::string* file, std::string* problem);

// Finds the folder as above. False with the one line to print after the
// program's name, e.g. "logo.sci: missing (run ./run.sh to build the content
// pack)" in the build tree; its advice fits where the program runs from.
bool show_find_data_in(const ShowDataSearch& search, ShowDataFolder* found, std::string* line);
// The same for the running program.
bool show_find_data(const std::string& given, ShowDataFolder* found, std::string* line);
