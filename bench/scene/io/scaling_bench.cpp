// Load time against the size of files with very many elements and nodes: a
// chain of nested dummy nodes, each with an instance name and a track, and a
// world of many named materials and meshes whose material groups and nodes
// look them up by name. The times grow linearly with the count (the fitted
// complexity is printed as "BigO"); a search of the list per node would make
// them grow with its square.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "scene/scene.h"
#include "tests/support/chunk_builder.h"

namespace {

using namespace fixture3ds;

void load(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
        Scene* scene = nullptr;
        if (scn_alloc_scene(&scene) != SCN_OK) {
            state.SkipWithError("out of memory");
            return;
        }
        bool ok = scn_load_world_bytes("file.3ds", bytes.data(), bytes.size(), scene) == SCN_OK &&
                  scn_load_motion_bytes("file.3ds", bytes.data(), bytes.size(), scene) == SCN_OK;
        if (scene->world_first) scn_free_world(scene);
        if (scene->motion_first) scn_free_motion(scene);
        std::free(scene);
        if (!ok) {
            state.SkipWithError("the file did not load");
            return;
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void BM_LoadNestedNodes(benchmark::State& state) {
    load(state, nested_dummies(int(state.range(0))));
}
BENCHMARK(BM_LoadNestedNodes)->RangeMultiplier(2)->Range(5000, 160000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_LoadManyNamedElements(benchmark::State& state) {
    load(state, many_named_elements(int(state.range(0)), false));
}
BENCHMARK(BM_LoadManyNamedElements)->RangeMultiplier(2)->Range(2500, 40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
