// The break picture: mirror and glossy spheres on a chequered floor under a
// sunset sky, ray traced with shadows and reflections.
#include <algorithm>
#include <cmath>

#include "content/pictures.h"
#include "content/pictures_art.h"

namespace {

struct V3 {
    float x, y, z;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 unit(V3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }

struct Sphere {
    V3 centre;
    float radius;
    Rgb colour;
    float reflect;   // share of the colour that is mirrored
    float shine;     // specular exponent
};

const Sphere SPHERES[] = {
    {{0.0f, 1.0f, 0.0f}, 1.0f, {0.95f, 0.95f, 0.98f}, 0.85f, 120.0f},     // chrome
    {{-2.1f, 0.62f, 0.9f}, 0.62f, {0.90f, 0.18f, 0.12f}, 0.25f, 60.0f},   // red
    {{1.9f, 0.55f, 1.1f}, 0.55f, {0.95f, 0.70f, 0.20f}, 0.45f, 80.0f},    // gold
    {{1.1f, 0.33f, -1.2f}, 0.33f, {0.20f, 0.45f, 0.95f}, 0.30f, 60.0f},   // blue
    {{-0.9f, 0.28f, -1.6f}, 0.28f, {0.25f, 0.80f, 0.45f}, 0.30f, 60.0f},  // green
};
constexpr int SPHERE_COUNT = sizeof(SPHERES) / sizeof(SPHERES[0]);

const V3 SUN = unit(V3{-0.80f, 0.35f, 0.50f});  // low in the west, off the picture's left

Rgb sky(V3 d, bool clouds) {
    // The picture sees the sky only up to about 20 degrees, so the whole
    // dusk, from the glow at the horizon to deep blue, happens low down.
    const ColourStop stops[] = {{0.0f, rgb(1.00f, 0.64f, 0.30f)},
                                {0.07f, rgb(0.97f, 0.44f, 0.36f)},
                                {0.18f, rgb(0.62f, 0.26f, 0.50f)},
                                {0.36f, rgb(0.22f, 0.14f, 0.42f)},
                                {1.0f, rgb(0.04f, 0.05f, 0.18f)}};
    float e = std::max(d.y, 0.0f);
    Rgb c = gradient_at(stops, 5, std::pow(e, 0.7f));
    float s = std::max(0.0f, dot(d, SUN));
    c = rgb_add(c, rgb_scale(rgb(1.0f, 0.85f, 0.55f), 1.6f * std::pow(s, 900.0f)));
    c = rgb_add(c, rgb_scale(rgb(1.0f, 0.55f, 0.25f), 0.45f * std::pow(s, 12.0f)));
    // Thin streaks of cloud near the horizon.
    if (clouds && d.y > 0.01f) {
        // Where the ray meets a cloud layer high above: far clouds crowd
        // together near the horizon and stretch out sideways.
        float k = 1.0f / (d.y + 0.04f);
        float band = noise_fbm(d.x * k * 0.35f, d.z * k * 1.4f, 256, 5, 907u);
        float cloud = smoothstep(0.52f, 0.72f, band) * smoothstep(0.45f, 0.04f, d.y);
        c = rgb_lerp(c, rgb(0.50f, 0.20f, 0.32f), cloud * 0.65f);
    }
    return c;
}

// The nearest hit along the ray: sphere index, -2 for the floor, -1 none.
int trace(V3 o, V3 d, float* t_hit) {
    int hit = -1;
    float best = 1e30f;
    for (int i = 0; i < SPHERE_COUNT; ++i) {
        V3 oc = o - SPHERES[i].centre;
        float b = dot(oc, d);
        float c = dot(oc, oc) - SPHERES[i].radius * SPHERES[i].radius;
        float disc = b * b - c;
        if (disc < 0.0f) continue;
        float t = -b - std::sqrt(disc);
        if (t > 1e-3f && t < best) {
            best = t;
            hit = i;
        }
    }
    if (d.y < -1e-4f) {
        float t = -o.y / d.y;
        if (t > 1e-3f && t < best) {
            best = t;
            hit = -2;
        }
    }
    *t_hit = best;
    return hit;
}

Rgb shade(V3 o, V3 d, int depth) {
    float t;
    int hit = trace(o, d, &t);
    if (hit == -1) return sky(d, true);
    V3 p = o + d * t;
    V3 n;
    Rgb base;
    float reflect, shine;
    if (hit == -2) {
        n = V3{0.0f, 1.0f, 0.0f};
        bool dark = (static_cast<int>(std::floor(p.x * 0.8f)) + static_cast<int>(std::floor(p.z * 0.8f))) & 1;
        base = dark ? rgb(0.10f, 0.22f, 0.28f) : rgb(0.92f, 0.88f, 0.78f);
        reflect = 0.22f;
        shine = 40.0f;
    } else {
        const Sphere& s = SPHERES[hit];
        n = unit(p - s.centre);
        base = s.colour;
        reflect = s.reflect;
        shine = s.shine;
    }
    float st;
    bool lit = trace(p + n * 1e-3f, SUN, &st) == -1;
    float diffuse = lit ? std::max(0.0f, dot(n, SUN)) : 0.0f;
    V3 h = unit(SUN - d);
    float specular = lit ? std::pow(std::max(0.0f, dot(n, h)), shine) : 0.0f;
    Rgb sun_colour = rgb(1.0f, 0.78f, 0.55f);
    Rgb ambient = rgb(0.22f, 0.16f, 0.26f);
    Rgb c = rgb_mul(base, rgb_add(ambient, rgb_scale(sun_colour, diffuse * 1.1f)));
    c = rgb_scale(c, 1.0f - reflect);
    if (depth < 4) {
        V3 r = d - n * (2.0f * dot(d, n));
        c = rgb_add(c, rgb_mul(rgb_scale(base, reflect), shade(p + n * 1e-3f, r, depth + 1)));
    }
    c = rgb_add(c, rgb_scale(sun_colour, specular * 0.9f));
    if (hit == -2) {
        // The floor fades into the evening haze far away.
        float haze = smoothstep(8.0f, 40.0f, t);
        c = rgb_lerp(c, sky(V3{d.x, 0.02f, d.z}, false), haze);
    }
    return c;
}

}  // namespace

RgbImage art_break() {
    const int w = 320, h = 200, ss = 3;
    RgbImage image = rgb_image(w, h, Rgb{});
    const V3 eye{0.4f, 1.45f, -6.2f};
    const V3 look = unit(V3{-0.05f, 0.85f, 0.0f} - eye);
    const V3 right = unit(V3{look.z, 0.0f, -look.x});
    const V3 up{look.y * right.z - look.z * right.y, look.z * right.x - look.x * right.z,
                look.x * right.y - look.y * right.x};
    // The screen shows at 4:3, so the picture spans 4 by 3 units of the
    // view plane however many pixels it has.
    const float half_w = 0.62f, half_h = half_w * 0.75f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb sum{};
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    float fx = ((static_cast<float>(x) + (sx + 0.5f) / ss) / w * 2.0f - 1.0f) * half_w;
                    float fy = (1.0f - (static_cast<float>(y) + (sy + 0.5f) / ss) / h * 2.0f) * half_h;
                    V3 d = unit(look + right * fx + up * fy);
                    sum = rgb_add(sum, shade(eye, d, 0));
                }
            }
            Rgb c = rgb_scale(sum, 1.0f / (ss * ss));
            // Soft tone curve so highlights roll off instead of clipping.
            c = Rgb{1.0f - std::exp(-1.6f * c.r), 1.0f - std::exp(-1.6f * c.g),
                    1.0f - std::exp(-1.6f * c.b)};
            c = rgb_scale(c, 1.0f / (1.0f - std::exp(-1.6f)));
            // A gentle vignette draws the eye to the middle.
            float vx = (static_cast<float>(x) - 160.0f) / 160.0f, vy = (static_cast<float>(y) - 100.0f) / 100.0f;
            c = rgb_scale(c, 1.0f - 0.25f * (vx * vx + vy * vy) * 0.5f);
            image.pixels[static_cast<size_t>(y) * w + x] = rgb_clamp(c);
        }
    }
    return image;
}
