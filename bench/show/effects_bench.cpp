// The show's 2D effects on one frame, and the palette arithmetic of a fade
// with its delays on the headless clock (which does not sleep).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/headless.h"
#include "render/blur.h"
#include "show/effects.h"
#include "show/pictures.h"
#include "show/screen.h"

namespace {

void fill_picture(uint8_t* picture, int seed) {
    for (int i = 0; i < FRAME_SIZE; ++i) picture[i] = static_cast<uint8_t>((i * 7 + seed) % 256);
}

void BM_draw_ripple(benchmark::State& state) {
    fill_picture(show_pictures.logo, 1);
    build_ripple_tables();
    int32_t frame = 1;
    for (auto _ : state) {
        draw_ripple(frame);
        benchmark::DoNotOptimize(back_buffer);
        frame = frame % 50 + 1;
    }
}
BENCHMARK(BM_draw_ripple)->Unit(benchmark::kMicrosecond);

void BM_blur_frame(benchmark::State& state) {
    std::vector<uint8_t> frame(FRAME_SIZE);
    fill_picture(frame.data(), 2);
    for (auto _ : state) {
        blur_frame(frame.data());
        // Keep the frame from settling to all black, which a blur reaches.
        frame[32160] = 255;
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_blur_frame)->Unit(benchmark::kMicrosecond);

void BM_blit_transparent(benchmark::State& state) {
    std::vector<uint8_t> picture(FRAME_SIZE), target(FRAME_SIZE, 0);
    fill_picture(picture.data(), 3);
    // A third of the pixels transparent, as the show's overlays have holes.
    for (int i = 0; i < FRAME_SIZE; i += 3) picture[i] = 0;
    int32_t y = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        blit_transparent(0, y, picture.data(), 320, 200, target.data());
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_blit_transparent)->Arg(0)->Arg(-100)->Unit(benchmark::kMicrosecond);

void BM_composite_and_erase_overlay(benchmark::State& state) {
    std::vector<uint8_t> overlay(FRAME_SIZE, 0), target(FRAME_SIZE, 5);
    fill_picture(overlay.data(), 4);
    for (int i = 0; i < FRAME_SIZE; i += 2) overlay[i] = 0;
    for (auto _ : state) {
        erase_overlay(overlay.data(), target.data());
        composite_overlay(overlay.data(), target.data());
        benchmark::DoNotOptimize(target.data());
    }
}
BENCHMARK(BM_composite_and_erase_overlay)->Unit(benchmark::kMicrosecond);

// A fade in and its paired fade out: 2 x 60 x 255 entry updates, each with its
// delay; the headless clock counts the delays without waiting for them.
void BM_fade_in_and_out(benchmark::State& state) {
    headless_reset();
    set_graphics_mode();
    ImageHead target;
    for (int i = 0; i < 768; ++i) target.palette.rgb[i] = static_cast<uint8_t>(i % 64);
    ImageHead head;
    for (auto _ : state) {
        std::memcpy(&head, &target, sizeof head);
        fade_in(&head, 3);
        fade_out(&head, 3);
        benchmark::DoNotOptimize(head);
    }
    headless_reset();
}
BENCHMARK(BM_fade_in_and_out)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
