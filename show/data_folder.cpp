/*
 * Settles which folder the show reads its pictures from, judging a folder by file sizes alone,
 * checked against one fixed table. The running program's own location feeds a search that tries
 * candidate folders in turn, each through the same whole-pack check, which stops at the first bad
 * file. Nothing is kept between calls: a success fills in the folder found, a failure fills in one
 * line of text, and the other output stays untouched.
 */
#include "show/data_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "show/images.h"
#include "show/script.h"

namespace {

struct DataFile {
    const char* name;
    int width, height;
};

// Every picture and texture the show reads, in the order they are loaded.
constexpr DataFile DATA_FILES[] = {
    {"logo.sci", 320, 200},     {"demos.sci", 320, 200},    {"code.sci", 320, 200},
    {"gfx.sci", 320, 200},      {"music.sci", 320, 200},    {"tavo.sci", 320, 200},
    {"rel.sci", 320, 200},      {"punda.sci", 320, 200},    {"miro.sci", 320, 200},
    {"ek.sci", 320, 200},       {"dolan.sci", 320, 200},    {"break.sci", 320, 200},
    {"credits1.sci", 320, 200}, {"credits2.sci", 320, 200}, {"temp1.raw", 256, 256},
    {"temp2.raw", 256, 256},    {"temp3.raw", 256, 256},    {"phong.raw", 256, 256},
    {"home1.raw", 256, 256},    {"home2.raw", 256, 256},    {"home3.raw", 256, 256},
};

// The current folder yields the bare name, so messages read "logo.sci: missing" without a leading
// "./".
std::string in_folder(const std::string& folder, const char* name) {
    if (folder.empty() || folder == ".") return name;
    return (std::filesystem::path(folder) / name).string();
}

// Whether the folder holds any of the pack's files.
bool holds_some(const std::string& folder) {
    // A size of zero or more counts as present, so a truncated file counts too. This only selects
    // the wording of a failure, never a folder.
    for (const DataFile& file : DATA_FILES) {
        if (platform_file_size(in_folder(folder, file.name).c_str()) >= 0) return true;
    }
    return false;
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// The running program's folder, from the kernel's link to it.
std::string running_program_dir() {
    // With an error code the call does not throw; a failed read gives an empty string, which
    // same_folder treats as no match.
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

// Compares what the paths lead to, not their spelling, so a symbolic link to a folder matches it.
// A path that does not exist gives false.
bool same_folder(const std::string& a, const std::string& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec);
}

}  // namespace

std::string show_installed_data_dir(const std::string& program_dir) {
    // Worked out on the text alone, without touching the disk: "/usr/local/bin" gives
    // "/usr/local/share/mode13".
    return (std::filesystem::path(program_dir) / ".." / "share" / "mode13").lexically_normal().string();
}

bool show_check_data_folder(const std::string& folder, std::string* file, std::string* problem) {
    for (const DataFile& data : DATA_FILES) {
        long long size = platform_file_size(in_folder(folder, data.name).c_str());
        // Kept signed so that the negative size of a missing file compares as too small; one test
        // then catches both missing and short files. Longer files pass.
        long long needed = static_cast<long long>(image_file_size(data.width, data.height));
        if (size >= needed) continue;
        *file = data.name;
        *problem = size < 0 ? std::string("missing")
                            : std::to_string(size) + " bytes, expected at least " + std::to_string(needed);
        return false;
    }
    return true;
}

bool show_check_data_files(std::string* line) {
    std::string file, problem;
    if (show_check_data_folder(".", &file, &problem)) return true;
    *line = "mode13: " + file + ": " + problem + " (run ./run.sh to build the content pack)";
    return false;
}

bool show_find_data_in(const ShowDataSearch& search, ShowDataFolder* found, std::string* line) {
    std::string file, problem;
    if (!search.given.empty()) {
        // A named folder is final: if it fails, no other is tried, so a mistyped name is reported
        // instead of hidden by another pack.
        if (!is_folder(search.given)) {
            *line = search.given + ": no such folder";
            return false;
        }
        if (!show_check_data_folder(search.given, &file, &problem)) {
            *line = in_folder(search.given, file.c_str()) + ": " + problem +
                    " (not a whole content pack: mode13-content DIR writes one)";
            return false;
        }
        *found = ShowDataFolder{search.given, SHOW_DATA_GIVEN};
        return true;
    }

    std::string here_file, here_problem;
    if (show_check_data_folder(".", &here_file, &here_problem)) {
        *found = ShowDataFolder{".", SHOW_DATA_CURRENT};
        return true;
    }
    // Left empty in the build tree, which skips the installed pack below.
    const std::string installed = search.build_tree ? std::string() : show_installed_data_dir(search.program_dir);
    // An installed folder that exists but is incomplete ends the search with its own message; one
    // that does not exist falls through to the messages about the current folder.
    if (!installed.empty() && is_folder(installed)) {
        if (show_check_data_folder(installed, &file, &problem)) {
            *found = ShowDataFolder{installed, SHOW_DATA_INSTALLED};
            return true;
        }
        *line = in_folder(installed, file.c_str()) + ": " + problem +
                " (the installed content pack is incomplete: reinstall mode13, or give --data DIR)";
        return false;
    }
    // With only gfx.sci here, the line names logo.sci as missing, the first bad entry of the
    // table; with none of the files, it says there is no pack.
    if (search.build_tree) {
        *line = here_file + ": " + here_problem + " (run ./run.sh to build the content pack)";
    } else if (holds_some(".")) {
        *line = here_file + ": " + here_problem +
                " (no whole content pack here: mode13-content DIR writes one, then give --data DIR)";
    } else {
        *line = "no content pack in the current folder nor in " + installed +
                " (mode13-content DIR writes one, then give --data DIR)";
    }
    return false;
}

bool show_find_data(const std::string& given, ShowDataFolder* found, std::string* line) {
    ShowDataSearch search;
    search.given = given;
    search.program_dir = running_program_dir();
#ifdef MODE13_BUILD_BIN_DIR
    // Decided at run time, so a program built with this macro but run from another folder still
    // looks for the installed pack.
    search.build_tree = same_folder(search.program_dir, MODE13_BUILD_BIN_DIR);
#else
    search.build_tree = false;
#endif
    return show_find_data_in(search, found, line);
}
