// The scene tool's batch export: many scene files converted to glTF by
// worker processes, with progress and a report.
//
//   export IN... --out-dir DIR [--jobs N] [--report FILE.json] [--timeout S]
//          [--gltf] [--fps N] [--verbose]
//
// IN are files or folders; folders are walked for .3ds and .scb files (any
// case). Each scene becomes DIR/RELATIVE/NAME.glb (.gltf with --gltf), where
// RELATIVE is the name of the IN folder it was found in and its folder
// below that, as a copy of the folder would have it (nothing for a file
// given by name, nor for "."), so the tree is mirrored. Two files that would
// take one output (a.3ds and a.scb side by side) are not both written: the
// later one is reported failed. The bytes are those that
// `export FILE --out OUT` writes.
//
// The engine keeps program-wide state, and a file may crash or hang the code
// that reads it, so files are converted by N worker processes (default: the
// cores this process may run on), each taking file after file. A worker has
// a memory limit (BATCH_MEMORY_LIMIT of address space) and each file a time
// limit (60 s, --timeout S); a worker that crashes or runs past the limit is
// killed and replaced, its file reported, and the rest go on. An output is
// written whole or not at all; Ctrl-C stops the workers, keeps what is
// written and removes what a stopped worker had begun.
//
// Exit 0 when every file converted, 1 when some did not (or on a usage
// error, with one line on stderr), 130 when stopped by Ctrl-C (128 + the
// signal for SIGTERM and SIGHUP).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gltf/gltf.h"

// The address space a worker may take.
constexpr uint64_t BATCH_MEMORY_LIMIT = 4ull << 30;

struct BatchSettings {
    std::vector<std::string> inputs;
    std::string out_dir;
    std::string report;  // "" for none
    int jobs = 0;        // 0: the cores
    double timeout = 60.0;
    bool gltf = false;
    bool verbose = false;
    GltfOptions options;
};

int scene_export_batch(const BatchSettings& settings);
