// What the audio callback costs: rendering one device buffer (4096 frames,
// about 85 ms at 48000 Hz) of the content pack's song must take a small part
// of those 85 ms. Also the check and load that start_music does once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content/pack.h"
#include "platform/files.h"
#include "platform/sound_module.h"

namespace {

// The pack's song, written once into a scratch folder.
const std::vector<uint8_t>& pack_song() {
    static const std::vector<uint8_t> bytes = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "mode13-music-bench-XXXXXX").string();
        std::vector<uint8_t> out;
        if (!mkdtemp(dir.data())) return out;
        std::string error;
        if (content_write_song(dir, &error)) platform_read_file((dir + "/song.it").c_str(), &out);
        std::filesystem::remove_all(dir);
        return out;
    }();
    return bytes;
}

void BM_RenderDeviceBuffer(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = pack_song();
    SoundLoadResult result;
    SoundModule* module = sound_module_load_memory(bytes.data(), bytes.size(), &result);
    if (!module) {
        state.SkipWithError(("song does not load: " + result.reason).c_str());
        return;
    }
    sound_module_set_amplification(module, 200);
    const size_t frames = static_cast<size_t>(state.range(0));
    std::vector<float> buffer(2 * frames);
    for (auto _ : state) {
        sound_module_render(module, 48000, buffer.data(), frames);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Frames per second of CPU time; divided by 48000 it is the real-time factor.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
    sound_module_free(module);
}
BENCHMARK(BM_RenderDeviceBuffer)->Arg(4096);

void BM_CheckModule(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = pack_song();
    std::string reason;
    for (auto _ : state) benchmark::DoNotOptimize(sound_check_module(bytes.data(), bytes.size(), &reason));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_CheckModule);

void BM_LoadModule(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = pack_song();
    for (auto _ : state) {
        SoundLoadResult result;
        SoundModule* module = sound_module_load_memory(bytes.data(), bytes.size(), &result);
        benchmark::DoNotOptimize(module);
        sound_module_free(module);
    }
}
BENCHMARK(BM_LoadModule)->Unit(benchmark::kMillisecond);

}  // namespace
