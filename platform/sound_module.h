// Impulse Tracker modules in memory: checking, loading and rendering them.
// No sound device here: the two sound kits (sound_sdl.cpp, sound_silent.cpp)
// and the recorder's offline render share this.
//
// A module file is untrusted. It is checked for the "IMPM" signature and for
// every table, header, pattern and sample body lying inside the file before
// libopenmpt sees it, so that a cut file is reported as truncated rather than
// played with holes in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum SoundError {
    SOUND_OK = 0,
    SOUND_NO_FILE = 1,           // the file cannot be opened or read
    SOUND_NOT_IMPULSE_TRACKER,   // no "IMPM" signature
    SOUND_TRUNCATED,             // something the header announces lies past the end
    SOUND_BAD_MODULE,            // libopenmpt refused it
    SOUND_NO_DEVICE,             // no audio output could be opened
};

// A loaded module, ready to render. Opaque: only the functions below use it.
struct SoundModule;

// What a load gives back besides the module: the code and a short reason
// ("pattern 3 ends past the end of the file").
struct SoundLoadResult {
    SoundError error = SOUND_OK;
    std::string reason;
};

// The amplification that the show asks for, as a percentage of the
// module's own mix (see sound_gain_millibel).
constexpr int SOUND_DEFAULT_AMPLIFICATION = 100;

// Checks that bytes hold a complete Impulse Tracker module. SOUND_OK, or
// SOUND_NOT_IMPULSE_TRACKER / SOUND_TRUNCATED with a reason.
SoundError sound_check_module(const uint8_t* bytes, size_t size, std::string* reason);

// Checks and loads a module from memory (the bytes may be discarded after).
// Null on failure, with the code and reason in result.
SoundModule* sound_module_load_memory(const uint8_t* bytes, size_t size, SoundLoadResult* result);
// Reads the whole named file, then as sound_module_load_memory.
SoundModule* sound_module_load_file(const char* file_name, SoundLoadResult* result);
void sound_module_free(SoundModule* module);

// The master gain, in millibel, that an amplification maps to.
int32_t sound_gain_millibel(int amplification);
void sound_module_set_amplification(SoundModule* module, int amplification);

// Renders frames of interleaved stereo float at rate into out (2 x frames
// floats), continuing from where the last call ended. The song repeats
// forever, so every frame is filled; samples are kept within [-1, 1].
void sound_module_render(SoundModule* module, int rate, float* out, size_t frames);
// Back to the start of the song.
void sound_module_rewind(SoundModule* module);
// Length of one pass through the song in seconds.
double sound_module_duration(SoundModule* module);

// The one stderr line of an ordinary failure, without its newline, e.g.
// "mode13: song.it: not an Impulse Tracker module (no IMPM signature); playing in silence".
// subject (the file name) may be null.
std::string sound_failure_line(const char* subject, SoundError error, const std::string& reason);
