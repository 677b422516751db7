// The sound kit without a device, for the headless platform: the tests and
// the recorder, which renders the song offline itself. Modules are still
// checked and loaded, so a missing or broken "song.it" gives the same one
// line on stderr as with the real kit; choosing "no device" says nothing,
// and nothing ever plays.
#include <cstdio>

#include "platform/sound.h"

namespace {

struct SilentKit {
    SoundError last_error = SOUND_OK;
};
SilentKit silent_kit;

}  // namespace

void sound_init() { silent_kit = SilentKit{}; }

void sound_set_no_device(bool) {}

void sound_select_device() {}

SoundModule* sound_load_module(const char* file_name) {
    SoundLoadResult result;
    SoundModule* module = sound_module_load_file(file_name, &result);
    if (!module) {
        silent_kit.last_error = result.error;
        std::fprintf(stderr, "%s\n", sound_failure_line(file_name, result.error, result.reason).c_str());
    }
    return module;
}

void sound_set_amplification(int) {}

void sound_start(SoundModule*) {}

void sound_stop() {}

void sound_free_module(SoundModule* module) { sound_module_free(module); }

SoundStatus sound_status() {
    SoundStatus status;
    status.last_error = silent_kit.last_error;
    return status;
}
