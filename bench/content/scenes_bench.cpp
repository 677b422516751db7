// A frame of each of the pack's scenes as the show draws it: render_draw at
// the scene's played frames in order (the world update, face gathering and
// sort, clipping and filling), with the show's mapping mode per slot and the
// shade scene in blur mode. Building each scene's file is measured too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "content/scenes.h"
#include "render/faces.h"
#include "render/render.h"
#include "show/images.h"

namespace {

struct Played {
    int index;  // in content_scene_list()
    int first, step, last;
    int mode;
    std::set<int> env_slots;
};

const Played& played(int index) {
    static const std::vector<Played> list = {
        {0, 2, 2, 1000, DRAW_CLEAR, {14, 15, 16, 17, 18, 19}},
        {1, 1, 1, 450, DRAW_BLUR, {}},  // every slot environment-mapped
        {2, 3, 3, 1002, DRAW_CLEAR, {0, 3, 4}},
    };
    return list[index];
}

void fill_slots(const Played& p) {
    for (int k = 0; k < TEXTURE_SLOT_COUNT; ++k) {
        for (int t = 0; t < TEXTURE_SIZE; ++t)
            texture_slots[k].texels[t] = static_cast<uint8_t>(1 + (t ^ (t >> 8)) % 255);
        texture_slots[k].env_mapped = (p.index == 1 || p.env_slots.count(k)) ? 1 : 0;
    }
}

void BM_SceneFrame(benchmark::State& state) {
    const Played& p = played(static_cast<int>(state.range(0)));
    const ContentScene& scene = content_scene_list()[p.index];
    std::vector<uint8_t> bytes;
    std::string error;
    if (!content_build_scene(scene, &bytes, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    namespace fs = std::filesystem;
    fs::path path = fs::temp_directory_path() /
                    ("mode13-bench-" + std::to_string(::getpid()) + "-" + scene.file);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        if (f) std::fclose(f);
        state.SkipWithError("cannot write the scene file");
        return;
    }
    std::fclose(f);
    fill_slots(p);
    render_setup(path.c_str());
    fs::remove(path);

    int frame = p.first;
    long faces = 0;
    for (auto _ : state) {
        render_draw(frame, p.mode);
        faces += face_state.count;
        frame += p.step;
        if (frame > p.last) frame = p.first;
    }
    render_teardown();
    state.SetLabel(scene.file);
    state.SetItemsProcessed(faces);  // faces gathered, sorted and drawn or culled
}
BENCHMARK(BM_SceneFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_BuildSceneFile(benchmark::State& state) {
    const ContentScene& scene = content_scene_list()[static_cast<size_t>(state.range(0))];
    std::vector<uint8_t> bytes;
    std::string error;
    for (auto _ : state) {
        bool ok = content_build_scene(scene, &bytes, &error);
        benchmark::DoNotOptimize(ok);
    }
    state.SetLabel(scene.file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_BuildSceneFile)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
