// The music hookup: the show's two calls into the sound kit. The kit records
// and reports its own failures; nothing is checked here, and every later
// call is a quiet no-op after a failed one.
#include "show/music.h"

#include "platform/sound.h"

namespace {

struct MusicState {
    SoundModule* module = nullptr;  // the kit's handle, kept for stop_music
};
MusicState music_state;

}  // namespace

void start_music(const char* file_name) {
    sound_init();
    sound_select_device();
    music_state.module = sound_load_module(file_name);
    sound_set_amplification(MUSIC_AMPLIFICATION);
    sound_start(music_state.module);
}

void stop_music() {
    sound_stop();
    sound_free_module(music_state.module);
    music_state.module = nullptr;
}
