/*
 * Turns the export arguments into either one conversion done in this process or a batch handed to
 * scene_export_batch. One pass over the arguments fills a BatchSettings, whose options member also
 * serves the single-file way; checks that depend on several options wait until the pass is over,
 * and a given output folder then picks the way. The single way loads the scene, builds a glTF
 * document from it, releases the scene, then writes and frees the document. Failures found here go
 * out through tool_fail, whose result becomes the return value.
 */
#include "tools/scene/export_command.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "show/images.h"
#include "gltf/gltf.h"
#include "tools/scene/export_batch.h"
#include "tools/scene/scene_tool.h"

namespace {

// The whole text must be the number: "7x" leaves result.ptr short of end and empty text gives an
// error code. On failure *out keeps its old value.
bool parse_slot(const std::string& text, int* out) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || value < 0 || value >= TEXTURE_SLOT_COUNT) return false;
    *out = value;
    return true;
}

// A whole number from `low` to `high`; false for anything else.
bool parse_count(const char* text, int low, int high, int* out) {
    int value = 0;
    const char* end = text + std::strlen(text);
    // A number too large for int comes back as an error code, so it is refused rather than
    // wrapped.
    const auto result = std::from_chars(text, end, value);
    if (result.ec != std::errc() || result.ptr != end || value < low || value > high) return false;
    *out = value;
    return true;
}

}  // namespace

int scene_export_command(int argc, char** argv) {
    std::vector<std::string> files;
    std::string out;
    BatchSettings batch;
    bool batch_only = false;  // an option that only a batch takes was given
    // A reference into batch, so --fps and --texture land in one place whichever way is taken
    // later.
    GltfOptions& options = batch.options;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--out") {
            if (!has_value || !*argv[i + 1]) return tool_fail("--out needs a file name");
            out = argv[++i];
        } else if (arg == "--out-dir") {
            if (!has_value || !*argv[i + 1]) return tool_fail("--out-dir needs a folder");
            batch.out_dir = argv[++i];
        } else if (arg == "--report") {
            if (!has_value || !*argv[i + 1]) return tool_fail("--report needs a file name");
            batch.report = argv[++i];
            batch_only = true;
        } else if (arg == "--jobs") {
            if (!has_value || !parse_count(argv[i + 1], 1, 1024, &batch.jobs))
                return tool_fail("--jobs needs a number of workers from 1 to 1024");
            ++i;
            batch_only = true;
        } else if (arg == "--timeout") {
            float seconds = 0;
            // Written as !(seconds > 0) so that a NaN is refused too; seconds <= 0 would be false
            // for it.
            if (!has_value || !tool_parse_float(argv[i + 1], &seconds) || !(seconds > 0) || seconds > 1e6f)
                return tool_fail("--timeout needs a number of seconds above 0");
            batch.timeout = seconds;
            ++i;
            batch_only = true;
        } else if (arg == "--gltf") {
            batch.gltf = true;
            batch_only = true;
        } else if (arg == "--verbose") {
            batch.verbose = true;
            batch_only = true;
        } else if (arg == "--fps") {
            float fps = 0;
            if (!has_value || !tool_parse_float(argv[i + 1], &fps) || !(fps > 0) || fps > 10000)
                return tool_fail("--fps needs a frame rate above 0 (up to 10000)");
            options.fps = fps;
            ++i;
        } else if (arg == "--texture") {
            // A missing value becomes empty text, which has no '=' and so ends in the same message
            // as a malformed one.
            const std::string text = has_value ? argv[++i] : "";
            const size_t eq = text.find('=');
            int slot = 0;
            // For "5=wall.raw" eq is 1, the slot is 5 and the file is "wall.raw"; "5=" is refused
            // because nothing follows the sign. Only the first '=' splits, so a file name may hold
            // others.
            if (eq == std::string::npos || !parse_slot(text.substr(0, eq), &slot) || eq + 1 == text.size())
                return tool_fail("--texture needs K=FILE.raw with K from 0 to 99, not '" + text + "'");
            options.textures.push_back({slot, text.substr(eq + 1)});
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is one character long, so it passes this test and counts as a file name.
            return tool_fail("unknown option " + arg + " (try export --help)");
        } else {
            files.push_back(arg);
        }
    }
    if (!batch.out_dir.empty()) {
        if (!out.empty()) return tool_fail("give --out for one file or --out-dir for many, not both");
        if (files.empty()) return tool_fail("no scene file or folder given");
        if (!options.textures.empty()) return tool_fail("--texture goes with one file and --out, not --out-dir");
        batch.inputs = files;
        return scene_export_batch(batch);
    }
    // Reached only without --out-dir, where these options would otherwise be dropped without a
    // word.
    if (batch_only) return tool_fail("--jobs, --report, --timeout, --gltf and --verbose go with --out-dir");
    if (files.empty()) return tool_fail("no scene file given");
    if (files.size() > 1) return tool_fail("more than one scene file given (--out-dir DIR converts many)");
    const std::string file = files[0];
    if (out.empty()) return tool_fail("export needs --out OUT.glb or OUT.gltf (or --out-dir DIR)");
    if (!gltf_path_ok(out)) return tool_fail(out + ": the output must be a .glb or a .gltf file");

    ToolScene loaded = {};
    tool_load_scene(file.c_str(), gltf_engine_flags(), &loaded);
    // Either half failing stops the export, and the world's error is the one reported when both
    // failed.
    const SceneError load = loaded.world != SCN_OK ? loaded.world : loaded.motion;
    if (load != SCN_OK) {
        tool_release_scene(&loaded);
        return tool_fail(file + ": " + scn_error_text(load));
    }
    // Load notes are warnings on stderr and leave the exit code alone.
    for (const std::string& line : tool_load_notes(loaded.scene))
        std::fprintf(stderr, "mode13-scene: warning: %s: %s\n", file.c_str(), line.c_str());
    std::string error;
    GltfDocument* document = gltf_build(loaded.scene, file, options, &error);
    tool_release_scene(&loaded);
    // A null document skips the write, and error then holds what gltf_build left there. The scene
    // is already released by now: the write is given only the document.
    const bool written = document && gltf_write_file(document, out, &error);
    gltf_free(document);
    return written ? 0 : tool_fail(error);
}
