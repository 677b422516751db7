// The world update of a synthetic scene, frame after frame: 50 objects of
// 2000 vertices, each with position, rotation and scale tracks of 100 keys.
#include <benchmark/benchmark.h>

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

}  // namespace
