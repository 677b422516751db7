// The sound kit of the browser: the page's module player (libopenmpt in an
// AudioWorklet, set up by the page before the show starts) plays the song.
// The module is checked here first, so a missing or broken "song.it" gives
// the desktop's line; the page's console takes the stderr lines.
//
// The "device" is the page's audio output: there is none when the browser
// could not start audio (or in check mode, where the page sets up none).
#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/sound.h"

struct SoundModule {
    std::vector<uint8_t> bytes;
};

namespace {

struct WebKit {
    bool device_open = false;
    bool playing = false;
    int amplification = SOUND_DEFAULT_AMPLIFICATION;
    SoundModule* playing_module = nullptr;
    SoundError last_error = SOUND_OK;
};
WebKit web_kit;

// True when the page has a module player whose output can run.
EM_JS(int, web_music_available, (), {
    const music = Module.mode13Music;
    return music && music.available() ? 1 : 0;
});

// Gain as a linear factor of the player's output.
EM_JS(void, web_music_start, (const uint8_t* bytes, int size, double gain), {
    Module.mode13Music.start(HEAPU8.slice(bytes, bytes + size).buffer, gain);
});

EM_JS(void, web_music_stop, (), {
    if (Module.mode13Music) Module.mode13Music.stop();
});

}  // namespace

void sound_init() {
    if (web_kit.playing) web_music_stop();
    web_kit = WebKit{};
}

void sound_select_device() {
    web_kit.device_open = web_music_available() != 0;
    // The page has said on its console why it has no audio.
    if (!web_kit.device_open) web_kit.last_error = SOUND_NO_DEVICE;
}

SoundModule* sound_load_module(const char* file_name) {
    SoundLoadResult result;
    auto* module = new SoundModule;
    if (!platform_read_file(file_name, &module->bytes)) {
        result.error = SOUND_NO_FILE;
        result.reason = platform_file_size(file_name) < 0 ? "missing" : "cannot be read";
    } else {
        result.error = sound_check_module(module->bytes.data(), module->bytes.size(), &result.reason);
    }
    if (result.error != SOUND_OK) {
        delete module;
        web_kit.last_error = result.error;
        std::fprintf(stderr, "%s\n", sound_failure_line(file_name, result.error, result.reason).c_str());
        return nullptr;
    }
    return module;
}

void sound_set_amplification(int amplification) {
    if (web_kit.device_open) web_kit.amplification = amplification;
}

void sound_start(SoundModule* module) {
    if (!web_kit.device_open || !module || web_kit.playing) return;
    // The same loudness as the desktop's master gain of sound_gain_millibel.
    double gain = std::pow(10.0, sound_gain_millibel(web_kit.amplification) / 2000.0);
    web_music_start(module->bytes.data(), static_cast<int>(module->bytes.size()), gain);
    web_kit.playing = true;
    web_kit.playing_module = module;
}

void sound_stop() {
    if (web_kit.playing) web_music_stop();
    web_kit.playing = false;
    web_kit.playing_module = nullptr;
    web_kit.device_open = false;
}

void sound_free_module(SoundModule* module) {
    if (!module) return;
    if (module == web_kit.playing_module) sound_stop();
    delete module;
}

SoundStatus sound_status() {
    SoundStatus status;
    status.device_open = web_kit.device_open;
    status.playing = web_kit.playing;
    status.last_error = web_kit.last_error;
    return status;
}
