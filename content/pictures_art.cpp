// Random numbers, noise and coverage operations.
#include "content/pictures_art.h"

#include <algorithm>
#include <cmath>

namespace {

// Supplies the numeric groundwork for the artwork: repeatable random values, lattice noise and
// filters over coverage grids. Noise depends purely on coordinates, period and seed, so pixels can
// be sampled in any order; the generator instead advances a state held by the caller, so there the
// order of calls matters. The coverage filters return a new grid and leave their source alone, and
// paint_coverage finally blends such a grid into an image in place.
uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 seed * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// C++ remainders take the sign of the dividend, so negatives are lifted back into 0..period-1: -1
// with period 8 gives 7. The period must be positive.
int wrap(int v, int period) {
    int m = v % period;
    return m < 0 ? m + period : m;
}

}  // namespace

uint32_t rng_next(Rng* rng) {
    uint64_t z = (rng->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// Keeps 24 bits, which a float holds exactly. Dividing all 32 bits could round up to 1.0.
float rng_float(Rng* rng) { return static_cast<float>(rng_next(rng) >> 8) / 16777216.0f; }

float rng_range(Rng* rng, float lo, float hi) { return lo + (hi - lo) * rng_float(rng); }

float noise_value(float x, float y, int period, uint32_t seed) {
    // Guards the remainder in wrap against a zero period.
    if (period < 1) period = 1;
    // Floor, not truncation, keeps tx and ty in 0..1 for negative coordinates too.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * tx * (tx * (tx * 6.0f - 15.0f) + 10.0f);  // quintic fade: no visible grid
    ty = ty * ty * ty * (ty * (ty * 6.0f - 15.0f) + 10.0f);
    auto at = [&](int cx, int cy) {
        return static_cast<float>(hash3(wrap(cx, period), wrap(cy, period), seed) >> 8) /
               16777215.0f;
    };
    // With period 4, x = 3.5 blends columns 3 and 4, and 4 wraps to 0, which closes the seam.
    const float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    return mixf(mixf(a, b, tx), mixf(c, d, tx), ty);
}

float noise_fbm(float x, float y, int period, int octaves, uint32_t seed) {
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // A separate seed per octave keeps their lattices from lining up.
        sum += amplitude * noise_value(x, y, period, seed + static_cast<uint32_t>(o) * 1013u);
        total += amplitude;
        x *= 2.0f;
        y *= 2.0f;
        // Must double along with x and y: a step of 4 in x becomes 8 in the second octave, again
        // one whole period.
        period *= 2;
        amplitude *= 0.5f;
    }
    // Three octaves weigh 1 + 0.5 + 0.25 = 1.75; no octaves give 0.
    return total > 0.0f ? sum / total : 0.0f;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The edges must differ. They may be given in reverse for a falling curve: from 0.45 to 0.04, x =
// 0.04 gives 1 and x = 0.45 gives 0.
float smoothstep(float edge0, float edge1, float x) {
    float t = clampf((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float mixf(float a, float b, float t) { return a + (b - a) * t; }

Coverage coverage_grow(const Coverage& source, float radius, float dy_scale) {
    Coverage out = coverage_make(source.width, source.height);
    const int rx = static_cast<int>(std::ceil(radius));
    const int ry = static_cast<int>(std::ceil(radius * dy_scale));
    const float inv_dy = dy_scale > 0.0f ? 1.0f / dy_scale : 1.0f;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            float best = 0.0f;
            for (int dy = -ry; dy <= ry; ++dy) {
                int sy = y + dy;
                if (sy < 0 || sy >= source.height) continue;
                for (int dx = -rx; dx <= rx; ++dx) {
                    int sx = x + dx;
                    if (sx < 0 || sx >= source.width) continue;
                    float a = source.alpha[static_cast<size_t>(sy) * source.width + sx];
                    // The falloff is at most 1, so a weaker source cannot beat the best so far.
                    if (a <= best) continue;
                    float ddy = static_cast<float>(dy) * inv_dy;
                    float d = std::sqrt(static_cast<float>(dx * dx) + ddy * ddy);
                    // With radius 2 and dy_scale 1/1.2, two rows away counts as distance 2.4 and
                    // keeps 0.6 of the coverage.
                    float fall = clampf(radius + 1.0f - d, 0.0f, 1.0f);
                    best = std::max(best, a * fall);
                }
            }
            out.alpha[static_cast<size_t>(y) * out.width + x] = best;
        }
    }
    return out;
}

Coverage coverage_shift(const Coverage& source, int dx, int dy) {
    Coverage out = coverage_make(source.width, source.height);
    for (int y = 0; y < source.height; ++y) {
        // Looks backwards from the target: a shift of 4 fills row 10 from row 6.
        int sy = y - dy;
        if (sy < 0 || sy >= source.height) continue;
        for (int x = 0; x < source.width; ++x) {
            int sx = x - dx;
            if (sx < 0 || sx >= source.width) continue;
            out.alpha[static_cast<size_t>(y) * out.width + x] =
                source.alpha[static_cast<size_t>(sy) * source.width + sx];
        }
    }
    return out;
}

Coverage coverage_blur(const Coverage& source, int radius) {
    Coverage a = source;
    if (radius <= 0) return a;
    Coverage b = coverage_make(source.width, source.height);
    const int w = source.width, h = source.height;
    const float norm = 1.0f / static_cast<float>(2 * radius + 1);
    // Each pass blurs rows from a into b, then columns from b back into a, which equals a square
    // box at far less cost. With radius 1, a lone full pixel becomes 1/9 over 3x3 after the first
    // pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float s = 0.0f;
                for (int k = -radius; k <= radius; ++k) {
                    // Repeating the border pixel keeps the sample count at 2 * radius + 1, so
                    // edges don't fade.
                    int sx = std::clamp(x + k, 0, w - 1);
                    s += a.alpha[static_cast<size_t>(y) * w + sx];
                }
                b.alpha[static_cast<size_t>(y) * w + x] = s * norm;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float s = 0.0f;
                for (int k = -radius; k <= radius; ++k) {
                    int sy = std::clamp(y + k, 0, h - 1);
                    s += b.alpha[static_cast<size_t>(sy) * w + x];
                }
                a.alpha[static_cast<size_t>(y) * w + x] = s * norm;
            }
    }
    return a;
}

void paint_coverage(RgbImage* image, const Coverage& coverage, Rgb colour, float opacity) {
    // Pixels pair up by index, so both grids need the same width to line up; the smaller size
    // merely bounds the loop.
    const size_t n = std::min(image->pixels.size(), coverage.alpha.size());
    for (size_t i = 0; i < n; ++i) {
        float a = coverage.alpha[i] * opacity;
        if (a > 0.0f) image->pixels[i] = rgb_lerp(image->pixels[i], colour, std::min(a, 1.0f));
    }
}
