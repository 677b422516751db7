// The song's instruments, synthesised. Drums are rendered in the time
// domain at 44100 Hz; tonal instruments are additive loops (synth_additive).
#include "content/synth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr float DRUM_RATE = 44100.0f;

int samples_for(float seconds) { return static_cast<int>(std::lround(seconds * DRUM_RATE)); }

// One-pole high-pass: lets through what changes faster than cutoff_hz.
struct HighPass {
    float a = 0, last_in = 0, last_out = 0;
};
HighPass high_pass(float cutoff_hz) {
    const float rc = 1.0f / (2.0f * static_cast<float>(PI) * cutoff_hz);
    const float dt = 1.0f / DRUM_RATE;
    return HighPass{rc / (rc + dt), 0, 0};
}
float high_pass_step(HighPass* f, float in) {
    f->last_out = f->a * (f->last_out + in - f->last_in);
    f->last_in = in;
    return f->last_out;
}

// One-pole low-pass.
struct LowPass {
    float a = 0, out = 0;
};
LowPass low_pass(float cutoff_hz) {
    const float dt = 1.0f / DRUM_RATE;
    const float rc = 1.0f / (2.0f * static_cast<float>(PI) * cutoff_hz);
    return LowPass{dt / (rc + dt), 0};
}
float low_pass_step(LowPass* f, float in) {
    f->out += f->a * (in - f->out);
    return f->out;
}

// Brings the last milliseconds of a one-shot down to zero, so that the end
// of the sample is never a step.
void fade_tail(std::vector<float>* wave, float seconds) {
    const int n = std::min(static_cast<int>(wave->size()), samples_for(seconds));
    for (int i = 0; i < n; ++i) (*wave)[wave->size() - 1 - i] *= static_cast<float>(i) / n;
}

SynthSample one_shot(const std::vector<float>& wave, float peak) {
    SynthSample s;
    s.pcm = synth_to_pcm(wave, peak);
    s.c5_speed = static_cast<uint32_t>(DRUM_RATE);
    return s;
}

// Six square waves at unrelated frequencies: the metallic ring of an
// analogue hi-hat or cymbal, before high-passing.
float metal(float t, float scale) {
    static const float freqs[6] = {317.0f, 465.0f, 563.0f, 708.0f, 834.0f, 1052.0f};
    float sum = 0;
    for (float f : freqs) sum += std::sin(2.0 * PI * f * scale * t) >= 0 ? 1.0f : -1.0f;
    return sum / 6.0f;
}

SynthSample cymbal(uint32_t seed, float seconds, float decay, float cutoff_hz, float metal_mix, float metal_scale) {
    SynthNoise noise = synth_noise_seed(seed);
    HighPass h1 = high_pass(cutoff_hz), h2 = high_pass(cutoff_hz);
    std::vector<float> wave(samples_for(seconds));
    for (size_t i = 0; i < wave.size(); ++i) {
        const float t = static_cast<float>(i) / DRUM_RATE;
        const float raw = (1.0f - metal_mix) * synth_noise_next(&noise) + metal_mix * metal(t, metal_scale);
        const float attack = std::min(1.0f, t / 0.0015f);
        wave[i] = high_pass_step(&h2, high_pass_step(&h1, raw)) * std::exp(-t / decay) * attack;
    }
    fade_tail(&wave, 0.01f);
    return one_shot(wave, 0.9f);
}

// Harmonic shapes of the tonal instruments. Each settles by the end of its
// instrument's attack, where the loop begins.

// Bass: a saw with a low-pass that closes fast, a strong fundamental.
float bass_shape(int n, float t) {
    const float cutoff = 4.0f + 16.0f * std::exp(-t / 0.08f);
    const float k = n / cutoff;
    const float body = n == 1 ? 1.6f : 1.0f;
    return body / (n * std::sqrt(1.0f + k * k * k * k));
}

// Lead: a saw whose even harmonics are softened (a little hollow, like a
// square), bright at the start of a note.
float lead_shape(int n, float t) {
    const float cutoff = 9.0f + 8.0f * std::exp(-t / 0.05f);
    const float k = n / cutoff;
    const float colour = n % 2 == 1 ? 1.0f : 0.6f;
    return colour / (n * std::sqrt(1.0f + k * k * k * k));
}

// Pad: soft string-like rolloff, still in time.
float pad_shape(int n, float) { return 1.0f / std::pow(static_cast<float>(n), 1.5f); }

// Arpeggio: a 25% pulse, bright at the pluck and mellower after.
float arp_shape(int n, float t) {
    const float cutoff = 6.0f + 14.0f * std::exp(-t / 0.06f);
    const float k = n / cutoff;
    return static_cast<float>(std::sin(PI * n * 0.25)) / (n * std::sqrt(1.0f + k * k * k * k));
}

}  // namespace

SynthNoise synth_noise_seed(uint32_t seed) { return SynthNoise{seed ? seed : 0x9E3779B9u}; }

float synth_noise_next(SynthNoise* noise) {
    uint32_t x = noise->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise->state = x;
    return static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
}

std::vector<int16_t> synth_to_pcm(const std::vector<float>& wave, float peak) {
    float largest = 0;
    for (float v : wave) largest = std::max(largest, std::fabs(v));
    std::vector<int16_t> pcm(wave.size(), 0);
    if (largest <= 0) return pcm;
    const float scale = peak * 32767.0f / largest;
    for (size_t i = 0; i < wave.size(); ++i) {
        const long v = std::lround(wave[i] * scale);
        pcm[i] = static_cast<int16_t>(std::clamp(v, -32767L, 32767L));
    }
    return pcm;
}

SynthSample synth_additive(const SynthAdditive& recipe) {
    SynthSample out;
    const int loop = recipe.loop_length;
    if (loop <= 0 || recipe.voices.empty() || !recipe.shape || recipe.harmonics < 1) return out;

    // One table of a sine cycle over the loop: harmonic n of a voice with c
    // cycles reads it at index n * c * i (mod loop), so no phase ever drifts.
    std::vector<float> table(loop);
    for (int i = 0; i < loop; ++i) table[i] = static_cast<float>(std::sin(2.0 * PI * i / loop));

    struct Partial {
        int64_t step;    // table steps per sample
        int64_t offset;  // starting phase
        float gain;
        int harmonic;
    };
    std::vector<Partial> partials;
    SynthNoise phases = synth_noise_seed(recipe.phase_seed);
    for (const SynthVoice& v : recipe.voices) {
        for (int n = 1; n <= recipe.harmonics; ++n) {
            if (2LL * n * v.cycles >= loop) break;  // would alias within the table
            int64_t offset = 0;
            if (recipe.phase_seed != 0)
                offset = static_cast<int64_t>((synth_noise_next(&phases) + 1.0f) * 0.5f * loop) % loop;
            partials.push_back(Partial{static_cast<int64_t>(n) * v.cycles, offset, v.gain, n});
        }
    }

    const int attack = static_cast<int>(std::ceil(recipe.attack_seconds * recipe.design_rate));
    std::vector<float> wave(static_cast<size_t>(attack) + loop);
    std::vector<float> amplitude(partials.size());
    for (size_t i = 0; i < wave.size(); ++i) {
        // Amplitudes follow the attack, then hold for the whole loop.
        if (static_cast<int>(i) <= attack) {
            const float t = static_cast<float>(i) / recipe.design_rate;
            for (size_t p = 0; p < partials.size(); ++p)
                amplitude[p] = partials[p].gain * recipe.shape(partials[p].harmonic, t);
        }
        float sum = 0;
        for (size_t p = 0; p < partials.size(); ++p) {
            const int64_t index = (partials[p].step * static_cast<int64_t>(i) + partials[p].offset) % loop;
            sum += amplitude[p] * table[static_cast<size_t>(index)];
        }
        wave[i] = sum;
    }

    out.pcm = synth_to_pcm(wave, recipe.peak);
    out.loop = true;
    out.loop_begin = static_cast<uint32_t>(attack);
    out.loop_end = static_cast<uint32_t>(attack + loop);
    // The pitch voice runs pitch_cycles cycles per loop_length samples, so
    // C-5 needs a playback rate of C5 Hz x loop_length / pitch_cycles.
    out.c5_speed = static_cast<uint32_t>(std::lround(SYNTH_C5_HZ * loop / recipe.pitch_cycles));
    return out;
}

// A sine swept down from a knock to a low boom, a short noise click on top,
// gently saturated for punch.
SynthSample synth_kick() {
    SynthNoise noise = synth_noise_seed(0x4B1C4u);
    LowPass click_filter = low_pass(3000.0f);
    std::vector<float> wave(samples_for(0.42f));
    double phase = 0;
    for (size_t i = 0; i < wave.size(); ++i) {
        const float t = static_cast<float>(i) / DRUM_RATE;
        const float freq = 46.0f + 104.0f * std::exp(-t / 0.035f);
        phase += 2.0 * PI * freq / DRUM_RATE;
        const float body = static_cast<float>(std::sin(phase)) * std::exp(-t / 0.17f);
        const float click = low_pass_step(&click_filter, synth_noise_next(&noise)) * std::exp(-t / 0.004f);
        wave[i] = std::tanh(1.8f * (body + 0.9f * click));
    }
    fade_tail(&wave, 0.015f);
    return one_shot(wave, 0.92f);
}

// Two drum-head tones under a burst of high-passed noise: the snare wires.
SynthSample synth_snare() {
    SynthNoise noise = synth_noise_seed(0x5A4E3u);
    HighPass wires = high_pass(900.0f);
    LowPass soften = low_pass(9000.0f);
    std::vector<float> wave(samples_for(0.30f));
    for (size_t i = 0; i < wave.size(); ++i) {
        const float t = static_cast<float>(i) / DRUM_RATE;
        const float head = (0.65f * static_cast<float>(std::sin(2.0 * PI * 185.0 * t)) +
                            0.35f * static_cast<float>(std::sin(2.0 * PI * 332.0 * t))) *
                           std::exp(-t / 0.05f);
        const float hiss = low_pass_step(&soften, high_pass_step(&wires, synth_noise_next(&noise))) *
                           std::exp(-t / 0.085f);
        wave[i] = std::tanh(1.4f * (0.6f * head + 0.9f * hiss));
    }
    fade_tail(&wave, 0.01f);
    return one_shot(wave, 0.9f);
}

SynthSample synth_closed_hat() { return cymbal(0xC1A7u, 0.09f, 0.018f, 6500.0f, 0.35f, 1.0f); }
SynthSample synth_open_hat() { return cymbal(0x09E7u, 0.5f, 0.13f, 6000.0f, 0.35f, 1.0f); }
SynthSample synth_crash() { return cymbal(0xC4A5u, 1.8f, 0.55f, 3200.0f, 0.2f, 1.37f); }

// Natural pitch 110.25 Hz at 44100 Hz: one 400-sample cycle.
SynthSample synth_bass() {
    SynthAdditive recipe;
    recipe.loop_length = 400;
    recipe.voices = {{1, 1.0f}};
    recipe.pitch_cycles = 1;
    recipe.harmonics = 40;
    recipe.attack_seconds = 0.35f;
    recipe.shape = bass_shape;
    return synth_additive(recipe);
}

// Two saws 13.5 cents apart around 441 Hz.
SynthSample synth_lead() {
    SynthAdditive recipe;
    recipe.loop_length = 12800;
    recipe.voices = {{128, 1.0f}, {129, 0.85f}};
    recipe.pitch_cycles = 128.5;
    recipe.harmonics = 14;
    recipe.attack_seconds = 0.12f;
    recipe.shape = lead_shape;
    recipe.phase_seed = 0x1EADu;
    return synth_additive(recipe);
}

// Three voices a few cents apart around 262.5 Hz and a detuned octave above
// them; their beating repeats every 1.5 seconds, the length of the loop.
SynthSample synth_pad() {
    SynthAdditive recipe;
    recipe.loop_length = 67200;
    recipe.voices = {{399, 0.8f}, {400, 1.0f}, {401, 0.8f}, {801, 0.3f}};
    recipe.pitch_cycles = 400;
    recipe.harmonics = 10;
    recipe.attack_seconds = 0;
    recipe.shape = pad_shape;
    recipe.phase_seed = 0x9ADu;
    return synth_additive(recipe);
}

// One 100-sample cycle: 441 Hz at 44100 Hz.
SynthSample synth_arp() {
    SynthAdditive recipe;
    recipe.loop_length = 100;
    recipe.voices = {{1, 1.0f}};
    recipe.pitch_cycles = 1;
    recipe.harmonics = 24;
    recipe.attack_seconds = 0.2f;
    recipe.shape = arp_shape;
    return synth_additive(recipe);
}
