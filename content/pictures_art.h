// Drawing helpers of the pack's artwork: a seeded random generator, tileable
// noise, shaping curves and coverage operations (outline, shadow, blur).
// Everything is deterministic: the same calls give the same pixels.
#pragma once

#include <cstdint>

#include "content/font.h"
#include "content/palettes.h"

// 64-bit state, splitmix-style output: good enough for artwork, and the
// sequence is fixed by the seed on every platform.
struct Rng {
    uint64_t state;
};

uint32_t rng_next(Rng* rng);
float rng_float(Rng* rng);  // 0 <= f < 1
float rng_range(Rng* rng, float lo, float hi);

// Value noise on an integer lattice that repeats every period cells, smooth
// between lattice points; 0..1. Sampled at x, y in lattice units.
float noise_value(float x, float y, int period, uint32_t seed);
// Sum of octaves of noise_value, each twice the frequency and half the
// amplitude of the one before, normalised to 0..1. period is that of the
// first octave, so the sum repeats every period cells too.
float noise_fbm(float x, float y, int period, int octaves, uint32_t seed);

float clampf(float v, float lo, float hi);
float smoothstep(float edge0, float edge1, float x);
float mixf(float a, float b, float t);

// A coverage grown by radius pixels: each pixel takes the largest coverage
// within the radius, fading out over the last pixel, so outlines stay soft.
// dy_scale stretches the neighbourhood vertically (1 / 1.2 makes it round on
// the show's tall pixels).
Coverage coverage_grow(const Coverage& source, float radius, float dy_scale);
// The coverage moved by (dx, dy) pixels; what moves in from outside is 0.
Coverage coverage_shift(const Coverage& source, int dx, int dy);
// A box blur of the given radius, run twice (close to a Gaussian).
Coverage coverage_blur(const Coverage& source, int radius);

// Lays colour over the image where the coverage is, in proportion to it.
void paint_coverage(RgbImage* image, const Coverage& coverage, Rgb colour, float opacity);
