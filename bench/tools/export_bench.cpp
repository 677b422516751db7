// Exporting home.3ds to glTF over its whole range (load, every frame sampled
// through the update, the document, the .glb written) against playing the
// same frames through scn_update alone, as the show plays them (hierarchy,
// morph, transform into Camera01's view). The goal: the export within ten
// times the play.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "content/pack.h"
#include "scene/scene.h"
#include "gltf/document.h"
#include "tools/scene/scene_tool.h"

namespace {

// The static is initialised on the first call only, so both benchmarks share one written pack and
// neither times the writing. An empty string means failure, and it is kept too: later calls return
// it without trying again.
const std::string& pack_dir() {
    static const std::string dir = [] {
        std::string path = "/tmp/mode13_export_bench_pack";
        std::string error;
        if (std::system(("mkdir -p " + path).c_str()) != 0) return std::string();
        if (!content_write_scenes(path, &error)) return std::string();
        return path;
    }();
    return dir;
}

// Load, build, write and release all sit inside the timed loop, so one iteration is a complete
// export starting from the file on disk.
void BM_ExportHomeGlb(benchmark::State& state) {
    const std::string& dir = pack_dir();
    if (dir.empty()) {
        state.SkipWithError("cannot write the content pack");
        return;
    }
    const std::string file = dir + "/home.3ds", out = dir + "/home.glb";
    size_t bytes = 0;
    for (auto _ : state) {
        ToolScene loaded = {};
        tool_load_scene(file.c_str(), export_engine_flags(), &loaded);
        ExportDocument document;
        std::string error;
        // The order matters: export_build gets the scene only after both loads report SCN_OK. A
        // failed load leaves error empty, which is how the message below tells it from a failed
        // build or write.
        if (loaded.world != SCN_OK || loaded.motion != SCN_OK ||
            !export_build(loaded.scene, file, ExportOptions{}, &document, &error) ||
            !export_write(&document, out, &error)) {
            tool_release_scene(&loaded);
            state.SkipWithError(error.empty() ? "cannot load home.3ds" : error.c_str());
            return;
        }
        // The document dies with the iteration, so its size is copied out for the counter.
        bytes = document.bin.size();
        tool_release_scene(&loaded);
    }
    state.counters["glb_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportHomeGlb)->Unit(benchmark::kMillisecond);

// Loading and camera setup stay outside the timed loop; one iteration is a pass over all frames.
void BM_PlayHomeFrames(benchmark::State& state) {
    const std::string& dir = pack_dir();
    if (dir.empty()) {
        state.SkipWithError("cannot write the content pack");
        return;
    }
    const std::string file = dir + "/home.3ds";
    ToolScene loaded = {};
    tool_load_scene(file.c_str(), SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM, &loaded);
    Camera* camera = loaded.scene ? tool_pick_camera(loaded.scene) : nullptr;
    if (loaded.world != SCN_OK || loaded.motion != SCN_OK || !camera) {
        tool_release_scene(&loaded);
        state.SkipWithError("cannot load home.3ds");
        return;
    }
    camera->screen_width = 320.0f;
    camera->screen_height = 200.0f;
    camera->aspect = 0.75f;
    scn_set_camera(camera);
    // Whole frames from frame_start up to but not including frame_end: 0 to 100 plays 0..99, and
    // an end of 99.5 also stops at 99.
    const int first = static_cast<int>(std::ceil(loaded.scene->frame_start));
    const int last = static_cast<int>(std::ceil(loaded.scene->frame_end)) - 1;
    for (auto _ : state) {
        for (int frame = first; frame <= last; ++frame) {
            scn_set_frame(static_cast<float>(frame));
            scn_update();
        }
        benchmark::DoNotOptimize(loaded.scene->world_first);
    }
    // Frames per iteration, by which the reported time divides into a cost per frame.
    state.counters["frames"] = last - first + 1;
    tool_release_scene(&loaded);
}
BENCHMARK(BM_PlayHomeFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
