// The real-file set: every .3ds file on this machine that another program
// wrote (Debian's data packages) and the files the build writes itself in
// the chunk orders other writers use (the content pack's scenes rewritten,
// small scenes, files saved by lib3ds) and the files other programs' 3DS
// writers (assimp export, ctmconv, osgconv) make of assimp-testmodels'
// models, converted at build time. The reader tests, the renders of the
// scene tool and the load benchmarks all take their files from here, so they
// judge the readers on the same set.
#pragma once

#include <string>
#include <vector>

// Where a group of files comes from: a Debian package (its name) or a
// generator of the build ("generated/..."), and the folder searched.
struct RealFileSource {
    std::string name;
    std::string folder;
};

// Every .3ds file (extension in any case) of every source, each path once,
// sorted. Sources whose folder is missing (a package not installed, a build
// without the generated files) add nothing, so the list may be empty.
std::vector<std::string> real_3ds_files();

// The same split by source, for reports; the paths are sorted within each.
struct RealFileGroup {
    RealFileSource source;
    std::vector<std::string> files;
};
std::vector<RealFileGroup> real_3ds_groups();

// The folder of the build tree that holds the generated files.
std::string real_3ds_generated_folder();

// The source a path belongs to ("" when none): the group whose folder holds it.
std::string real_3ds_source_of(const std::string& path);
