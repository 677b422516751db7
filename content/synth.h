// Synthesised instruments for the song: drums from noise and swept sines,
// tonal instruments by additive synthesis into seamless loops. Everything
// comes from fixed seeds and fixed arithmetic, so every run gives the same
// samples.
#pragma once

#include <cstdint>
#include <vector>

// Frequency of the note C-5, which a sample plays at its c5_speed. The
// tonal samples are tuned so that note numbers mean the usual pitches
// (A-5 = 440 Hz).
constexpr double SYNTH_C5_HZ = 261.6255653;

struct SynthSample {
    std::vector<int16_t> pcm;
    uint32_t c5_speed = 44100;  // playback rate that sounds the note C-5
    bool loop = false;
    uint32_t loop_begin = 0, loop_end = 0;
};

// A small deterministic noise source (xorshift32).
struct SynthNoise {
    uint32_t state;
};
SynthNoise synth_noise_seed(uint32_t seed);
// Uniform in [-1, 1).
float synth_noise_next(SynthNoise* noise);

// Scales wave so that its largest magnitude is peak (1 = full scale) and
// rounds it to 16-bit. A silent wave stays silent.
std::vector<int16_t> synth_to_pcm(const std::vector<float>& wave, float peak);

// Additive synthesis into a loop. Every voice runs a whole number of cycles
// in loop_length samples and the harmonic amplitudes hold still after the
// attack, so the loop [attack, attack + loop_length) repeats without a seam.
// Voices with neighbouring cycle counts beat slowly against each other,
// which gives the chorus of several detuned oscillators.
struct SynthVoice {
    int cycles;  // cycles in the loop
    float gain;
};
// Amplitude of harmonic n (1-based) at a time in seconds of the attack.
using SynthHarmonicShape = float (*)(int harmonic, float seconds);
struct SynthAdditive {
    int loop_length = 0;
    std::vector<SynthVoice> voices;
    double pitch_cycles = 1;   // cycles in the loop of the pitch the note names
    int harmonics = 1;         // harmonic n of every voice stays below half the loop's cycles
    float attack_seconds = 0;  // seconds counted at design_rate
    float design_rate = 44100;
    SynthHarmonicShape shape = nullptr;
    uint32_t phase_seed = 0;   // 0: every harmonic starts in sine phase; else random phases
    float peak = 0.9f;
};
SynthSample synth_additive(const SynthAdditive& recipe);

// The song's instruments.
SynthSample synth_kick();
SynthSample synth_snare();
SynthSample synth_closed_hat();
SynthSample synth_open_hat();
SynthSample synth_crash();
SynthSample synth_bass();
SynthSample synth_lead();
SynthSample synth_pad();
SynthSample synth_arp();
