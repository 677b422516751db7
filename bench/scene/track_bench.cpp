// Track evaluation frame after frame as the key count grows: the search
// starts at the cursor, so the cost per frame must not grow with the keys.
#include <benchmark/benchmark.h>

#include "bench/scene/synthetic.h"

namespace {

// Half a frame per step, ten frames between keys; back to 0 at the end.
void BM_TrackVec3FrameByFrame(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    Track* track = bench_scene::vec3_track(keys, 10, 0.0f, 100.0f, 3);
    const float end = track->length;
    float frame = 0;
    Vec3 out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scn_track_vec3(track, frame, &out));
        benchmark::DoNotOptimize(out);
        frame += 0.5f;
        if (frame > end) frame = 0;
    }
    scn_track_free(track);
}
BENCHMARK(BM_TrackVec3FrameByFrame)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

void BM_TrackRotationFrameByFrame(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    Track* track = bench_scene::rotation_track(keys, 10, 3);
    const float end = track->length;
    float frame = 0;
    Quat out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scn_track_rotation(track, frame, &out));
        benchmark::DoNotOptimize(out);
        frame += 0.5f;
        if (frame > end) frame = 0;
    }
    scn_track_free(track);
}
BENCHMARK(BM_TrackRotationFrameByFrame)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
