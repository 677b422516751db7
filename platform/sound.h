// The sound kit: chooses an output device, loads a module and plays it by
// itself until stopped. Two kits behind this header, chosen by what a
// program links:
//   mode13_sound_sdl     libopenmpt into an SDL2 audio device (48000 Hz by
//                        default, stereo, float), from SDL's audio callback.
//   mode13_sound_silent  no device ever; modules are still checked and loaded,
//                        so a bad "song.it" gives the same stderr line.
//
// The calls are safe in any order, sound_stop also twice or without a
// start; a module is freed once. Ordinary failures
// (no file, not a module, truncated, no device) are recorded in the kit, said
// once on stderr, and make the later calls quiet no-ops: the caller checks
// nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sound_module.h"

// The mixing rate when nobody chooses one (no terminal to ask in).
constexpr int SOUND_DEFAULT_RATE = 48000;

// With true, sound_select_device chooses no device and asks nothing, as the
// menu's "No sound": the program runs in silence. Kept across sound_init.
void sound_set_no_device(bool no_device);

// Resets the kit's state and error; closes a device left open.
void sound_init();
// Chooses the output device. With a terminal on standard input and output it
// asks (a menu of SDL's devices and "No sound", then the mixing rate; Escape
// in the first menu means no device); otherwise it opens the default device.
// The device opens paused: nothing is heard before sound_start.
void sound_select_device();
// Loads a module from the named file; null on failure (said on stderr).
SoundModule* sound_load_module(const char* file_name);
// The gain for the next sound_start; does nothing without a device.
void sound_set_amplification(int amplification);
// Plays the module from its beginning, repeating forever. Nothing without a
// device or a module.
void sound_start(SoundModule* module);
// Stops the output and closes the device: no audio callback runs after it
// returns.
void sound_stop();
// Frees a module from sound_load_module; stops it first if it is playing.
void sound_free_module(SoundModule* module);

// What the kit is doing, for tests and tools.
struct SoundStatus {
    bool device_open = false;
    bool playing = false;
    int rate = 0;                  // of the open device
    std::string device_name;       // "" for the default device
    uint64_t callbacks = 0;        // audio callbacks run since sound_init
    uint64_t frames = 0;           // frames delivered by them
    SoundError last_error = SOUND_OK;
};
SoundStatus sound_status();
