#include "platform/sound_module.h"

#include <libopenmpt/libopenmpt.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files.h"

struct SoundModule {
    openmpt_module* mod = nullptr;
};

namespace {

void log_nothing(const char*, void*) {}

}  // namespace

SoundModule* sound_module_load_memory(const uint8_t* bytes, size_t size, SoundLoadResult* result) {
    SoundLoadResult local;
    SoundLoadResult* out = result ? result : &local;
    out->error = sound_check_module(bytes, size, &out->reason);
    if (out->error != SOUND_OK) return nullptr;

    int error = OPENMPT_ERROR_OK;
    const char* message = nullptr;
    // libopenmpt's default log writes to stderr; the kit says one line of
    // its own instead, so the module's warnings are dropped.
    openmpt_module* mod = openmpt_module_create_from_memory2(
        bytes, size, log_nothing, nullptr, openmpt_error_func_store, nullptr, &error, &message,
        nullptr);
    if (!mod) {
        out->error = SOUND_BAD_MODULE;
        out->reason = message && *message ? message : "libopenmpt cannot load it";
        if (message) openmpt_free_string(message);
        return nullptr;
    }
    if (message) openmpt_free_string(message);
    openmpt_module_set_repeat_count(mod, -1);
    // Linear interpolation of the samples, as the sound cards of the show's
    // time mixed: 40% less mixing time than cubic, less than half the 8-tap
    // default's, and the real show spends it on its audio thread all along.
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    auto* module = new SoundModule;
    module->mod = mod;
    sound_module_set_amplification(module, SOUND_DEFAULT_AMPLIFICATION);
    return module;
}

SoundModule* sound_module_load_file(const char* file_name, SoundLoadResult* result) {
    SoundLoadResult local;
    SoundLoadResult* out = result ? result : &local;
    out->error = SOUND_NO_FILE;
    // Only a regular file is read: a folder of that name would report a
    // nonsense size, and a pipe could block the show's start for ever.
    struct stat info {};
    if (stat(file_name, &info) != 0) {
        out->reason = errno == ENOENT ? "missing" : std::string("cannot be read (") + std::strerror(errno) + ")";
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        out->reason = "not a regular file";
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    if (!platform_read_file(file_name, &bytes)) {
        out->reason = "cannot be read";
        return nullptr;
    }
    return sound_module_load_memory(bytes.data(), bytes.size(), out);
}

void sound_module_free(SoundModule* module) {
    if (!module) return;
    openmpt_module_destroy(module->mod);
    delete module;
}

void sound_module_set_amplification(SoundModule* module, int amplification) {
    if (!module) return;
    openmpt_module_set_render_param(module->mod, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL,
                                    sound_gain_millibel(amplification));
}

void sound_module_render(SoundModule* module, int rate, float* out, size_t frames) {
    size_t done = 0;
    if (module) {
        // libopenmpt renders at most what its internal buffers take; a song
        // that repeats forever always delivers, but an end is filled with
        // silence rather than trusted never to come.
        while (done < frames) {
            const size_t got = openmpt_module_read_interleaved_float_stereo(
                module->mod, rate, frames - done, out + 2 * done);
            if (got == 0) break;
            done += got;
        }
    }
    std::fill(out + 2 * done, out + 2 * frames, 0.0f);
    // A float device takes [-1, 1]; keep a rare overshoot from wrapping or
    // distorting further down the chain.
    for (size_t i = 0; i < 2 * done; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void sound_module_rewind(SoundModule* module) {
    if (module) openmpt_module_set_position_seconds(module->mod, 0.0);
}

double sound_module_duration(SoundModule* module) {
    return module ? openmpt_module_get_duration_seconds(module->mod) : 0.0;
}
