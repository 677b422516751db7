// libFuzzer target: any bytes loaded as the show's song and played for a
// few thousand frames, as the sound kits do: checked, handed to libopenmpt
// (a system library, not instrumented here), rendered, rewound, freed. Each
// run checks that a load gives a module exactly when it reports success and
// that every rendered sample is a number within full scale.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sound_module.h"

namespace {

constexpr size_t CHUNK_FRAMES = 1024;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_sound_play: %s\n", what);
    std::abort();
}

void render_and_check(SoundModule* module, int rate, int chunks) {
    static float out[2 * CHUNK_FRAMES];
    for (int c = 0; c < chunks; ++c) {
        sound_module_render(module, rate, out, CHUNK_FRAMES);
        for (float sample : out) require(sample >= -1.0f && sample <= 1.0f, "a sample outside [-1, 1] or not a number");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The load copies what it needs: the bytes are released before playing.
    std::vector<uint8_t>* bytes = new std::vector<uint8_t>(data, data + size);
    SoundLoadResult result;
    SoundModule* module = sound_module_load_memory(bytes->data(), bytes->size(), &result);
    delete bytes;
    require((module != nullptr) == (result.error == SOUND_OK), "the load's code does not match its module");
    if (!module) {
        require(!result.reason.empty(), "a failed load without a reason");
        return 0;
    }
    render_and_check(module, 48000, 4);
    sound_module_set_amplification(module, 200);
    sound_module_rewind(module);
    render_and_check(module, 44100, 2);
    const double duration = sound_module_duration(module);
    require(std::isfinite(duration) && duration >= 0.0, "a song of no sensible length");
    sound_module_free(module);
    return 0;
}
