#include "tools/scene/export_command.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "show/images.h"
#include "gltf/gltf.h"
#include "tools/scene/scene_tool.h"

namespace {

bool parse_slot(const std::string& text, int* out) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || value < 0 || value >= TEXTURE_SLOT_COUNT) return false;
    *out = value;
    return true;
}

}  // namespace

int scene_export_command(int argc, char** argv) {
    std::string file, out;
    GltfOptions options;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--out") {
            if (!has_value || !*argv[i + 1]) return tool_fail("--out needs a file name");
            out = argv[++i];
        } else if (arg == "--fps") {
            float fps = 0;
            if (!has_value || !tool_parse_float(argv[i + 1], &fps) || !(fps > 0) || fps > 10000)
                return tool_fail("--fps needs a frame rate above 0 (up to 10000)");
            options.fps = fps;
            ++i;
        } else if (arg == "--texture") {
            const std::string text = has_value ? argv[++i] : "";
            const size_t eq = text.find('=');
            int slot = 0;
            if (eq == std::string::npos || !parse_slot(text.substr(0, eq), &slot) || eq + 1 == text.size())
                return tool_fail("--texture needs K=FILE.raw with K from 0 to 99, not '" + text + "'");
            options.textures.push_back({slot, text.substr(eq + 1)});
        } else if (arg.size() > 1 && arg[0] == '-') {
            return tool_fail("unknown option " + arg);
        } else if (file.empty()) {
            file = arg;
        } else {
            return tool_fail("more than one scene file given");
        }
    }
    if (file.empty()) return tool_fail("no scene file given");
    if (out.empty()) return tool_fail("export needs --out OUT.glb or OUT.gltf");
    if (!gltf_path_ok(out)) return tool_fail(out + ": the output must be a .glb or a .gltf file");

    ToolScene loaded = {};
    tool_load_scene(file.c_str(), gltf_engine_flags(), &loaded);
    const SceneError load = loaded.world != SCN_OK ? loaded.world : loaded.motion;
    if (load != SCN_OK) {
        tool_release_scene(&loaded);
        return tool_fail(file + ": " + scn_error_text(load));
    }
    for (const std::string& line : tool_load_notes(loaded.scene))
        std::fprintf(stderr, "mode13-scene: warning: %s: %s\n", file.c_str(), line.c_str());
    std::string error;
    GltfDocument* document = gltf_build(loaded.scene, file, options, &error);
    tool_release_scene(&loaded);
    const bool written = document && gltf_write_file(document, out, &error);
    gltf_free(document);
    return written ? 0 : tool_fail(error);
}
