// What showing one frame in the default 1280x960 window costs the program:
// the screen scaled into the 32-bit window surface, for a frame that changed
// everywhere (a palette step) and for one whose rows changed as the show's
// frames do on average (60% of the pixels lie in changed row spans).
//
// The "AfterSleep" runs sleep one retrace gap (14 ms) before each frame, as
// the real show does between retraces, and time only the drawing. On a
// virtual machine whose idle cores lose their caches, this is what the show
// pays for its own writes. Nothing here reads the surface afterwards, as the
// X server does in the show, so this measures the program's side only.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/frame_scaler.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 960;

struct Setup {
    FrameScaler scaler;
    std::vector<uint8_t> surface = std::vector<uint8_t>(size_t{WIDTH} * HEIGHT * 4);
    std::vector<uint8_t> a = std::vector<uint8_t>(FRAME_SIZE), b = std::vector<uint8_t>(FRAME_SIZE);
    uint32_t colours[256];
    Setup(bool partial) {
        frame_scaler_prepare(&scaler, WIDTH, HEIGHT);
        for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | static_cast<uint32_t>(i) * 0x010101u;
        for (int i = 0; i < FRAME_SIZE; ++i) {
            a[i] = static_cast<uint8_t>(i * 7);
            // partial: the middle 60% of each row changes; else every pixel.
            int x = i % SCREEN_WIDTH;
            b[i] = (!partial || (x >= 64 && x < 256)) ? static_cast<uint8_t>(a[i] + 1) : a[i];
        }
    }
    void draw(bool flip, bool partial) {
        FrameRect rects[FRAME_SCALER_MAX_RECTS];
        const std::vector<uint8_t>& now = flip ? b : a;
        const std::vector<uint8_t>& before = flip ? a : b;
        benchmark::DoNotOptimize(frame_scaler_draw(&scaler, now.data(), partial ? before.data() : nullptr,
                                                   colours, surface.data(), WIDTH * 4, false, 0, rects));
        benchmark::ClobberMemory();
    }
};

void BM_PresentFrame(benchmark::State& state) {
    const bool partial = state.range(0) != 0;
    Setup setup(partial);
    bool flip = false;
    for (auto _ : state) setup.draw(flip = !flip, partial);
    state.SetLabel(partial ? "60% changed" : "all changed");
}
BENCHMARK(BM_PresentFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PresentFrameAfterSleep(benchmark::State& state) {
    const bool partial = state.range(0) != 0;
    Setup setup(partial);
    bool flip = false;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(14));
        auto start = std::chrono::steady_clock::now();
        setup.draw(flip = !flip, partial);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(partial ? "60% changed" : "all changed");
}
BENCHMARK(BM_PresentFrameAfterSleep)->Arg(0)->Arg(1)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
