// The real-file set: the data folders of the Debian packages that ship .3ds
// files, and the build tree's folder of generated ones.
#include "tests/support/real_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#ifndef MODE13_REAL_FILES_DIR
#define MODE13_REAL_FILES_DIR ""
#endif

namespace {

namespace fs = std::filesystem;

// Only the last extension counts, compared in lower case: "A.3DS" passes, while "a.3ds.gz" has the
// extension ".gz" and fails.
bool has_3ds_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".3ds";
}

std::vector<RealFileSource> sources() {
    // Every Debian package (bookworm) that ships .3ds files, at the folder
    // that holds them. libirrlicht-doc ships its one file gzipped; the build
    // unpacks it into the generated folder.
    std::vector<RealFileSource> list = {
        {"assimp-testmodels", "/usr/share/assimp"},
        {"gl-117-data", "/usr/share/games/gl-117"},
        {"s3d-data", "/usr/share/s3d"},
        {"stormbaancoureur-data", "/usr/share/games/stormbaancoureur"},
        {"glmark2-data", "/usr/share/glmark2"},
        {"sumo-tools", "/usr/share/sumo/tools/game"},
        {"libqglviewer-doc", "/usr/share/doc/libqglviewer-doc/examples"},
    };
    std::string generated = real_3ds_generated_folder();
    // With no generated folder these entries must stay out, or their paths would begin at the
    // root, as in "/small".
    if (!generated.empty()) {
        list.push_back({"libirrlicht-doc", generated + "/libirrlicht-doc"});
        list.push_back({"generated/pack-orders", generated + "/pack-orders"});
        list.push_back({"generated/small", generated + "/small"});
        list.push_back({"generated/lib3ds", generated + "/lib3ds"});
        // Other programs' 3DS writers, from assimp-testmodels' models.
        list.push_back({"assimp-utils (assimp export)", generated + "/assimp-export"});
        list.push_back({"openctm-tools (ctmconv)", generated + "/ctmconv"});
        list.push_back({"openscenegraph (osgconv)", generated + "/osgconv"});
    }
    return list;
}

// A missing folder gives an empty list. An error during the walk ends it without throwing and
// keeps the files found so far. Links to folders are not followed.
std::vector<std::string> files_under(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A separate error code, so an entry whose type can't be read is skipped without ending
        // the loop, which tests ec.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && has_3ds_extension(it->path()))
            files.push_back(it->path().string());
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::string real_3ds_generated_folder() { return MODE13_REAL_FILES_DIR; }

std::vector<RealFileGroup> real_3ds_groups() {
    std::vector<RealFileGroup> groups;
    // A source without files still gets its group, with an empty list.
    for (const RealFileSource& source : sources())
        groups.push_back({source, files_under(source.folder)});
    return groups;
}

std::vector<std::string> real_3ds_files() {
    // The set sorts the paths and drops equal strings when source folders overlap.
    std::set<std::string> all;
    for (const RealFileGroup& group : real_3ds_groups()) all.insert(group.files.begin(), group.files.end());
    return {all.begin(), all.end()};
}

std::string real_3ds_source_of(const std::string& path) {
    for (const RealFileSource& source : sources()) {
        const std::string& folder = source.folder;
        // The slash test keeps a folder from matching a longer sibling name:
        // "/usr/share/s3d-x/a.3ds" starts with "/usr/share/s3d", but the next character is '-'.
        // The size test keeps that index inside the path. The first matching source wins.
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/')
            return source.name;
    }
    return "";
}
