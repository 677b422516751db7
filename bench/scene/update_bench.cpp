// The world update of a synthetic scene, frame after frame: 50 objects of
// 2000 vertices, each with position, rotation and scale tracks of 100 keys;
// and the static-object query over scenes of many objects.
#include <benchmark/benchmark.h>

#include <array>
#include <utility>
#include <vector>

#include "bench/scene/synthetic.h"

namespace {

constexpr int kObjects = 50;
constexpr int kVertices = 2000;
constexpr int kKeys = 100;

// One whole update per iteration, the frame moving on by one each time.
void BM_UpdateFrameByFrame(benchmark::State& state) {
    bench_scene::Synthetic s = bench_scene::build(
        kObjects, kVertices, kKeys, SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
    float frame = 0;
    for (auto _ : state) {
        scn_set_frame(frame);
        benchmark::DoNotOptimize(scn_update());
        frame += 1;
        if (frame >= s.scene->frame_end) frame = 0;
    }
    state.counters["vertices"] = static_cast<double>(s.vertex_count);
    state.counters["ns_per_vertex"] = benchmark::Counter(
        static_cast<double>(s.vertex_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    bench_scene::release(&s);
}
BENCHMARK(BM_UpdateFrameByFrame)->Unit(benchmark::kMicrosecond);

// The transform pass alone: every vertex into camera space.
void BM_TransformPass(benchmark::State& state) {
    const uint32_t flags = static_cast<uint32_t>(state.range(0));
    bench_scene::Synthetic s = bench_scene::build(kObjects, kVertices, kKeys, flags);
    scn_set_frame(17);
    scn_update();
    for (auto _ : state) {
        scn_transform_objects();
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_vertex"] = benchmark::Counter(
        static_cast<double>(s.vertex_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    bench_scene::release(&s);
}
BENCHMARK(BM_TransformPass)
    ->Arg(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM)  // the show's flags
    ->Arg(SCN_HIERARCHY | SCN_NORMALS | SCN_TRANSFORM)  // with normals
    ->Unit(benchmark::kMicrosecond);

// Asking of every object whether anything animates it, as the viewer and the
// glTF exporter do once per object: a constant-time look per object, so the
// whole round grows with the object count, not with its square. Half the
// objects lose their keys (their nodes place nothing).
void BM_StaticQueryEveryObject(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    bench_scene::Synthetic s = bench_scene::build(objects, 3, 2, SCN_HIERARCHY | SCN_PLACE_STATIC);
    std::vector<std::pair<MotionNode*, std::array<Track*, 3>>> taken;
    int k = 0;
    for (MotionNode* node = s.scene->motion_first; node; node = node->next, ++k) {
        if (node->type != KEY_OBJECT || k % 2 != 0) continue;
        taken.push_back({node, {node->tracks[0], node->tracks[1], node->tracks[2]}});
        for (int slot = 0; slot < 3; ++slot) node->tracks[slot] = nullptr;
    }
    scn_set_frame(0);
    scn_update();
    for (auto _ : state) {
        int still = 0;
        for (WorldNode* node = s.scene->world_first; node; node = node->next)
            if (node->type == WORLD_OBJECT) still += scn_object_is_static(static_cast<MeshObject*>(node->element));
        benchmark::DoNotOptimize(still);
    }
    state.counters["ns_per_object"] = benchmark::Counter(
        static_cast<double>(objects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    for (auto& [node, tracks] : taken)
        for (int slot = 0; slot < 3; ++slot) node->tracks[slot] = tracks[size_t(slot)];
    bench_scene::release(&s);
}
BENCHMARK(BM_StaticQueryEveryObject)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMicrosecond);

}  // namespace
