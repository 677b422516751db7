// The sound kit over SDL2 audio: libopenmpt renders the module straight into
// SDL's audio callback, which runs on SDL's audio thread. The main thread
// only opens, starts and closes; the module being played is handed over
// under the device's lock, and closing the device joins the audio thread, so
// nothing of the kit runs after sound_stop.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/quiet_stderr.h"
#include "platform/sound.h"
#include "platform/sound_menu.h"

namespace {

constexpr int SOUND_CHANNELS = 2;
// About 85 ms at 48000 Hz. The audio thread wakes once per buffer, and each
// wake-up costs far more than the mixing of the frames it adds (cold caches
// on an idle core): at 1024 frames the kit took twice the CPU. Nothing in the
// show waits on the music, so the latency is only heard when it starts.
constexpr int SOUND_BUFFER_FRAMES = 4096;

struct SoundKit {
    bool audio_up = false;          // SDL's audio subsystem initialised by the kit
    std::string audio_failure;      // why it is not
    SDL_AudioDeviceID device = 0;
    int rate = 0;
    std::string device_name;
    int amplification = SOUND_DEFAULT_AMPLIFICATION;
    SoundModule* playing = nullptr;  // read by the callback, changed under the device lock
    std::atomic<uint64_t> callbacks{0};
    std::atomic<uint64_t> frames{0};
    SoundError last_error = SOUND_OK;
};
SoundKit sound_kit;
// The program's choice of silence, kept across sound_init.
bool sound_no_device = false;

void say(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void fail(SoundError error, const char* subject, const std::string& reason) {
    sound_kit.last_error = error;
    say(sound_failure_line(subject, error, reason));
}

void audio_callback(void*, Uint8* stream, int length) {
    const size_t frames = static_cast<size_t>(length) / (SOUND_CHANNELS * sizeof(float));
    // Without a module (before sound_start) the device hears silence.
    sound_module_render(sound_kit.playing, sound_kit.rate, reinterpret_cast<float*>(stream), frames);
    sound_kit.frames.fetch_add(frames, std::memory_order_relaxed);
    sound_kit.callbacks.fetch_add(1, std::memory_order_relaxed);
}

// Opens the named device (null: the default one) paused at rate.
void open_device(const char* name, int rate) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = SOUND_CHANNELS;
    want.samples = SOUND_BUFFER_FRAMES;
    want.callback = audio_callback;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID device = 0;
    std::string error;
    {
        QuietStderr quiet;
        // No allowed changes: SDL converts to whatever the hardware takes,
        // so the callback always sees float stereo at the chosen rate.
        device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (device == 0) error = SDL_GetError();
    }
    if (device == 0) {
        fail(SOUND_NO_DEVICE, nullptr, error);
        return;
    }
    sound_kit.device = device;
    sound_kit.rate = rate;
    sound_kit.device_name = name ? name : "";
}

void close_audio() {
    if (sound_kit.device != 0) {
        // Closing joins SDL's audio thread: no callback runs after this.
        SDL_CloseAudioDevice(sound_kit.device);
        sound_kit.device = 0;
    }
    sound_kit.playing = nullptr;
    if (sound_kit.audio_up) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sound_kit.audio_up = false;
    }
}

}  // namespace

void sound_init() {
    close_audio();
    sound_kit.audio_failure.clear();
    sound_kit.rate = 0;
    sound_kit.device_name.clear();
    sound_kit.amplification = SOUND_DEFAULT_AMPLIFICATION;
    sound_kit.callbacks = 0;
    sound_kit.frames = 0;
    sound_kit.last_error = SOUND_OK;
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        sound_kit.audio_up = true;
    } else {
        sound_kit.audio_failure = SDL_GetError();
    }
}

void sound_set_no_device(bool no_device) { sound_no_device = no_device; }

void sound_select_device() {
    if (sound_kit.device != 0) return;  // already chosen
    if (sound_no_device) return;         // silence chosen: nothing to say
    if (!sound_kit.audio_up) {
        fail(SOUND_NO_DEVICE, nullptr,
             sound_kit.audio_failure.empty() ? "the sound kit is not initialised"
                                             : sound_kit.audio_failure);
        return;
    }
    std::vector<std::string> names;
    {
        QuietStderr quiet;
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            names.push_back(name ? name : "");
        }
    }
    if (!(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
        open_device(nullptr, SOUND_DEFAULT_RATE);
        return;
    }
    const SoundMenuChoice choice = sound_menu_run(STDIN_FILENO, STDOUT_FILENO, names);
    if (!choice.device) return;  // "No sound" or Escape: silence, nothing to say
    const bool named = choice.device_index >= 0 && choice.device_index < static_cast<int>(names.size());
    open_device(named ? names[choice.device_index].c_str() : nullptr, choice.rate);
}

SoundModule* sound_load_module(const char* file_name) {
    SoundLoadResult result;
    SoundModule* module = sound_module_load_file(file_name, &result);
    if (!module) fail(result.error, file_name, result.reason);
    return module;
}

void sound_set_amplification(int amplification) {
    if (sound_kit.device == 0) return;
    sound_kit.amplification = amplification;
}

void sound_start(SoundModule* module) {
    if (!module || sound_kit.device == 0) return;
    SDL_LockAudioDevice(sound_kit.device);
    sound_module_set_amplification(module, sound_kit.amplification);
    sound_module_rewind(module);
    sound_kit.playing = module;
    SDL_UnlockAudioDevice(sound_kit.device);
    SDL_PauseAudioDevice(sound_kit.device, 0);
}

void sound_stop() { close_audio(); }

void sound_free_module(SoundModule* module) {
    if (!module) return;
    if (module == sound_kit.playing) close_audio();
    sound_module_free(module);
}

SoundStatus sound_status() {
    SoundStatus status;
    status.device_open = sound_kit.device != 0;
    status.playing = status.device_open && sound_kit.playing != nullptr;
    status.rate = status.device_open ? sound_kit.rate : 0;
    status.device_name = sound_kit.device_name;
    status.callbacks = sound_kit.callbacks.load();
    status.frames = sound_kit.frames.load();
    status.last_error = sound_kit.last_error;
    return status;
}
