// Colours, palettes and the step from true-colour artwork to palette indices.
//
// Every picture and texture of the pack is drawn first as an RgbImage (three
// floats 0..1 per pixel), then turned into one byte per pixel against a
// 256-entry palette of 6-bit components. Palettes are put together from ramps
// laid by hand and from entries found by a colour quantiser (median cut, then
// a few rounds of k-means); the mapping picks the nearest entry as it will be
// shown, optionally with error diffusion.
//
// A "ceiling" is the 6-bit value that a colour component of 1.0 becomes. The
// show's fade-in stops every component at 60, so palettes that are faded in
// use PAL_FADE_CEILING and look on screen exactly as they were drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture_types.h"

constexpr int PAL_FADE_CEILING = 60;
constexpr int PAL_FULL_CEILING = 63;

struct Rgb {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

Rgb rgb(float r, float g, float b);
Rgb rgb_lerp(Rgb a, Rgb b, float t);
Rgb rgb_scale(Rgb a, float s);
Rgb rgb_add(Rgb a, Rgb b);
Rgb rgb_mul(Rgb a, Rgb b);
Rgb rgb_clamp(Rgb a);
float rgb_luma(Rgb a);

// A true-colour picture being drawn; pixel (x, y) at y * width + x.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
};

RgbImage rgb_image(int width, int height, Rgb fill);

// A gradient is a list of stops in increasing position.
struct ColourStop {
    float at;
    Rgb colour;
};

// The gradient's colour at t; t outside the stops takes the end colours.
Rgb gradient_at(const ColourStop* stops, int stop_count, float t);

// Entry index from a colour: each component round(c * ceiling), clamped to
// 0..ceiling.
void pal_set(Palette* palette, int index, Rgb colour, int ceiling);
// The colour that entry index shows, on the scale of the ceiling.
Rgb pal_get(const Palette& palette, int index, int ceiling);
// Entries first .. first + count - 1 along the gradient, from t = 0 to t = 1.
void pal_set_ramp(Palette* palette, int first, int count, const ColourStop* stops,
                  int stop_count, int ceiling);

// An image whose pixels the quantiser should represent; mask (optional, one
// byte per pixel) keeps only the pixels where it is non-zero, and weight says
// how much each kept pixel counts.
struct QuantSource {
    const RgbImage* image;
    const std::vector<uint8_t>* mask;
    float weight;
};

// Fills entries first .. first + count - 1 with colours that represent the
// sources: median cut over a histogram, refined by k-means. The entries come
// out sorted from dark to bright. Deterministic for the same sources.
void pal_quantize(const std::vector<QuantSource>& sources, int first, int count, int ceiling,
                  Palette* palette);

// Turns an image into palette indices: each pixel gets the nearest of the
// entries first..last as they are shown. Where mask is given and zero the
// pixel becomes index 0. With a dither above 0, that share of each pixel's
// error is spread to its neighbours (Floyd-Steinberg, serpentine rows); at 0
// each pixel maps alone. out receives width * height bytes.
void pal_map(const RgbImage& image, const std::vector<uint8_t>* mask, const Palette& palette,
             int first, int last, int ceiling, float dither, std::vector<uint8_t>* out);
