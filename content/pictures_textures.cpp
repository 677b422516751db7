// The seven textures. Each repeats seamlessly every 256 texels, since a face
// may meet its neighbour at any texture coordinate.
#include <algorithm>
#include <cmath>

#include "content/pictures.h"
#include "content/pictures_art.h"

namespace {

constexpr int SIDE = 256;
constexpr float PI = 3.14159265358979f;

Rgb& at(RgbImage& image, int x, int y) {
    return image.pixels[static_cast<size_t>(y) * image.width + x];
}

// A unit direction of the reflection seen at texel (u, v) of an environment
// map. The renderer takes u, v = normal.x, normal.y * 128 + 127 from normals
// it builds from the faces' winding; for the faces it shows (the ones that
// run counter-clockwise on the screen) those point into the object, away
// from the viewer. So the outward normal at (u, v) is the negated one, and
// a mirror facing that way reflects a view ray going into the picture to
// the direction returned here (camera space, y up).
void reflected_direction(int u, int v, float* rx, float* ry, float* rz) {
    float nx = -(static_cast<float>(u) - 127.0f) / 128.0f;
    float ny = -(static_cast<float>(v) - 127.0f) / 128.0f;
    float r2 = nx * nx + ny * ny;
    if (r2 > 0.9999f) {
        float k = std::sqrt(0.9999f / r2);
        nx *= k;
        ny *= k;
        r2 = 0.9999f;
    }
    float s = std::sqrt(1.0f - r2);
    *rx = 2.0f * s * nx;
    *ry = 2.0f * s * ny;
    *rz = 1.0f - 2.0f * s * s;
}

// Distance in texels from (x, y) to the nearest point of a grid of cells of
// the given size, per axis: how far inside its cell a texel is.
float edge_distance(int x, int y, int cell_w, int cell_h, int offset_x) {
    int cx = ((x + offset_x) % cell_w + cell_w) % cell_w;
    int cy = y % cell_h;
    float dx = static_cast<float>(std::min(cx, cell_w - 1 - cx));
    float dy = static_cast<float>(std::min(cy, cell_h - 1 - cy));
    return std::min(dx, dy);
}

}  // namespace

RgbImage art_temp_environment() {
    RgbImage image = rgb_image(SIDE, SIDE, Rgb{});
    // The sun stands up and to the left behind the viewer, so it shines in
    // the upper left of every mirror facing the camera.
    float sx = -0.45f, sy = 0.55f, sz = -0.70f;
    float sl = std::sqrt(sx * sx + sy * sy + sz * sz);
    sx /= sl;
    sy /= sl;
    sz /= sl;
    const ColourStop sky[] = {{0.0f, rgb(1.00f, 0.94f, 0.86f)},
                              {0.30f, rgb(0.78f, 0.88f, 1.00f)},
                              {1.0f, rgb(0.34f, 0.55f, 0.96f)}};
    const ColourStop ground[] = {{0.0f, rgb(0.98f, 0.88f, 0.72f)},
                                 {0.35f, rgb(0.86f, 0.67f, 0.47f)},
                                 {1.0f, rgb(0.58f, 0.40f, 0.30f)}};
    for (int v = 0; v < SIDE; ++v) {
        for (int u = 0; u < SIDE; ++u) {
            float rx, ry, rz;
            reflected_direction(u, v, &rx, &ry, &rz);
            Rgb up = gradient_at(sky, 3, std::pow(std::max(ry, 0.0f), 0.6f));
            Rgb down = gradient_at(ground, 3, std::pow(std::max(-ry, 0.0f), 0.5f));
            Rgb c = rgb_lerp(down, up, smoothstep(-0.04f, 0.04f, ry));
            float d = std::max(0.0f, rx * sx + ry * sy + rz * sz);
            float glow = 0.95f * std::pow(d, 80.0f) + 0.30f * std::pow(d, 8.0f);
            c = rgb_add(c, rgb_scale(rgb(1.0f, 0.95f, 0.85f), glow));
            at(image, u, v) = rgb_clamp(c);
        }
    }
    return image;
}

RgbImage art_temp_marble() {
    RgbImage image = rgb_image(SIDE, SIDE, Rgb{});
    // Four large tiles: the ground repeats the texture many times, and
    // smaller tiles turn into a restless pattern in the distance.
    const int tile = 128;
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            const bool light = ((x / tile) + (y / tile)) % 2 == 0;
            const float fx = static_cast<float>(x) / 32.0f, fy = static_cast<float>(y) / 32.0f;
            // Veins: a sine running across the tiles, bent by turbulence;
            // whole periods over 256 texels keep the pattern seamless.
            float turb = noise_fbm(fx, fy, 8, 5, light ? 11u : 23u);
            float phase = 2.0f * PI * (2.0f * x + 1.0f * y) / SIDE + 4.0f * turb;
            float vein = std::pow(1.0f - std::fabs(std::sin(phase)), 7.0f);
            // Finer hair veins across the main ones.
            float fine_turb = noise_fbm(fx * 2.0f, fy * 2.0f, 16, 4, light ? 13u : 29u);
            float fine_phase = 2.0f * PI * (-3.0f * x + 2.0f * y) / SIDE + 5.0f * fine_turb;
            vein = std::max(vein, 0.5f * std::pow(1.0f - std::fabs(std::sin(fine_phase)), 14.0f));
            float cloud = noise_fbm(fx * 2.0f, fy * 2.0f, 16, 4, light ? 31u : 47u);
            Rgb c;
            if (light) {
                c = rgb_lerp(rgb(0.95f, 0.91f, 0.83f), rgb(0.84f, 0.78f, 0.70f), cloud);
                c = rgb_lerp(c, rgb(0.52f, 0.47f, 0.46f), vein * 0.8f);
            } else {
                c = rgb_lerp(rgb(0.66f, 0.36f, 0.28f), rgb(0.52f, 0.26f, 0.22f), cloud);
                c = rgb_lerp(c, rgb(0.90f, 0.72f, 0.58f), vein * 0.75f);
            }
            // Polished edge of each tile and a dark joint between them.
            float edge = edge_distance(x, y, tile, tile, 0);
            if (edge < 1.0f) {
                c = rgb(0.16f, 0.12f, 0.10f);
            } else {
                int cx = x % tile, cy = y % tile;
                if (cx <= 2 || cy <= 2) c = rgb_lerp(c, rgb(1, 1, 1), 0.25f);
                if (cx >= tile - 3 || cy >= tile - 3) c = rgb_scale(c, 0.75f);
            }
            at(image, x, y) = rgb_clamp(c);
        }
    }
    return image;
}

RgbImage art_temp_stone() {
    RgbImage image = rgb_image(SIDE, SIDE, Rgb{});
    // The standing stones show the texture once per side, stretched about
    // twice as tall as wide; glyph shapes are measured in that stretched
    // space (x counts double) so they look round on the stone.
    struct Segment {
        float x0, y0, x1, y1;
    };
    struct Glyph {
        float cy;                // centre row in the texture
        Segment lines[4];
        int line_count;
        float ring;              // radius of a ring, 0 for none
    };
    const Glyph glyphs[3] = {
        {58.0f, {{0.0f, -1.0f, 0.0f, 1.0f}}, 1, 0.62f},                            // ringed staff
        {128.0f, {{0.0f, -1.0f, 0.0f, 1.0f}, {0.0f, -1.0f, -0.7f, -0.25f},
                  {0.0f, -1.0f, 0.7f, -0.25f}}, 3, 0.0f},                           // arrow
        {198.0f, {{-0.75f, -0.75f, 0.75f, 0.75f}, {-0.75f, 0.75f, 0.75f, -0.75f},
                  {-0.85f, 0.0f, 0.85f, 0.0f}}, 3, 0.0f},                           // star
    };
    const float glyph_half = 26.0f;  // half height of a glyph, in texture rows
    auto segment_distance = [](float px, float py, const Segment& s) {
        float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        float t = clampf(((px - s.x0) * dx + (py - s.y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        float ex = px - (s.x0 + t * dx), ey = py - (s.y0 + t * dy);
        return std::sqrt(ex * ex + ey * ey);
    };
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // Granite: mottled grey, dark and light flecks, patches of lichen.
            float mottle = noise_fbm(fx / 32.0f, fy / 32.0f, 8, 5, 401u);
            float fleck = noise_value(fx / 2.0f, fy / 2.0f, 128, 409u);
            float lichen = noise_fbm(fx / 32.0f, fy / 32.0f, 8, 4, 419u);
            Rgb c = rgb_scale(rgb(0.47f, 0.49f, 0.52f), 0.72f + 0.50f * mottle);
            c = rgb_scale(c, 0.90f + 0.20f * fleck);
            if (fleck > 0.88f) c = rgb_scale(c, 0.75f);
            if (fleck < 0.08f) c = rgb_lerp(c, rgb(0.85f, 0.85f, 0.82f), 0.30f);
            c = rgb_lerp(c, rgb(0.50f, 0.55f, 0.36f), smoothstep(0.62f, 0.74f, lichen) * 0.45f);
            // Weathered edges: darker towards the border of each face.
            float border = std::min(std::min(fx, 255.0f - fx), std::min(fy, 255.0f - fy));
            c = rgb_scale(c, 0.62f + 0.38f * smoothstep(0.0f, 22.0f, border));

            // Glyphs cut into the stone that glow amber from within.
            float best = 1e9f;
            for (const Glyph& g : glyphs) {
                float gx = (fx - 127.5f) / (2.0f * glyph_half);
                float gy = (fy - g.cy) / glyph_half;
                if (std::fabs(gy) > 1.6f || std::fabs(gx) > 1.6f) continue;
                for (int k = 0; k < g.line_count; ++k)
                    best = std::min(best, segment_distance(gx, gy, g.lines[k]));
                if (g.ring > 0.0f)
                    best = std::min(best, std::fabs(std::sqrt(gx * gx + gy * gy) - g.ring));
            }
            const float width = 0.13f;
            if (best < width) {
                float core = 1.0f - best / width;
                c = rgb_lerp(rgb(0.75f, 0.30f, 0.04f), rgb(1.0f, 0.92f, 0.55f), core * core);
            } else if (best < width + 0.06f) {
                c = rgb_scale(c, 0.35f);  // the cut's dark lip
            } else if (best < 0.6f) {
                float halo = 1.0f - (best - width) / (0.6f - width);
                c = rgb_lerp(c, rgb(0.95f, 0.55f, 0.18f), 0.35f * halo * halo);
            }
            // Drawn top down, stored bottom up: a stone's faces run v upwards
            // from its foot, so the arrow points to the sky.
            at(image, x, SIDE - 1 - y) = rgb_clamp(c);
        }
    }
    return image;
}

RgbImage art_home_wall() {
    RgbImage image = rgb_image(SIDE, SIDE, Rgb{});
    const int brick_w = 64, brick_h = 32, mortar = 3;
    for (int y = 0; y < SIDE; ++y) {
        const int row = y / brick_h;
        const int offset = (row % 2) * (brick_w / 2);
        for (int x = 0; x < SIDE; ++x) {
            const int column = ((x + offset) / brick_w) % (SIDE / brick_w);
            // Each brick its own shade, from a hash of its place in the wall.
            Rng rng{static_cast<uint64_t>(row * 16 + column) * 7919u + 5u};
            float shade = rng_range(&rng, 0.80f, 1.10f);
            float warm = rng_range(&rng, -0.06f, 0.06f);
            float grain = noise_fbm(static_cast<float>(x) / 16.0f, static_cast<float>(y) / 16.0f,
                                    16, 4, 101u);
            float fine = noise_value(static_cast<float>(x) / 1.5f, static_cast<float>(y) / 1.5f,
                                     170, 103u);
            Rgb stone = rgb(0.78f + warm, 0.60f, 0.40f - warm);
            stone = rgb_scale(stone, shade * (0.80f + 0.35f * grain) * (0.94f + 0.12f * fine));
            float edge = edge_distance(x, y, brick_w, brick_h, offset);
            Rgb c;
            if (edge < static_cast<float>(mortar) - 1.0f) {
                c = rgb_scale(rgb(0.45f, 0.42f, 0.38f), 0.8f + 0.3f * grain);
            } else {
                c = stone;
                // Worn edges: darker right at the mortar, a lit upper lip.
                float e = edge - (static_cast<float>(mortar) - 1.0f);
                if (e < 4.0f) c = rgb_scale(c, 0.72f + 0.07f * e);
                int by = y % brick_h;
                if (by >= mortar - 1 && by < mortar + 2) c = rgb_lerp(c, rgb(1.0f, 0.9f, 0.75f), 0.18f);
            }
            at(image, x, y) = rgb_clamp(c);
        }
    }
    return image;
}

RgbImage art_home_floor() {
    RgbImage image = rgb_image(SIDE, SIDE, Rgb{});
    // Flagstones in two sizes: the rows alternate 96/64 wide-ish patterns
    // that still divide 256, so the floor repeats seamlessly.
    const int row_h[4] = {80, 48, 80, 48};
    const int stone_w[4] = {128, 64, 128, 64};
    const int shift[4] = {0, 32, 64, 16};
    int y0 = 0;
    for (int r = 0; r < 4; ++r) {
        for (int y = y0; y < y0 + row_h[r]; ++y) {
            for (int x = 0; x < SIDE; ++x) {
                const int sx = (x + shift[r]) % SIDE;
                const int stone = sx / stone_w[r];
                Rng rng{static_cast<uint64_t>(r * 32 + stone) * 104729u + 17u};
                float shade = rng_range(&rng, 0.78f, 1.08f);
                float hue = rng_range(&rng, 0.0f, 1.0f);
                float grain = noise_fbm(static_cast<float>(x) / 32.0f,
                                        static_cast<float>(y) / 32.0f, 8, 5, 211u);
                float spots = noise_fbm(static_cast<float>(x) / 8.0f, static_cast<float>(y) / 8.0f,
                                        32, 3, 223u);
                Rgb base = rgb_lerp(rgb(0.34f, 0.40f, 0.44f), rgb(0.40f, 0.42f, 0.36f), hue);
                Rgb c = rgb_scale(base, shade * (0.72f + 0.5f * grain));
                if (spots > 0.68f) c = rgb_lerp(c, rgb(0.62f, 0.64f, 0.58f), (spots - 0.68f) * 2.5f);
                int cx = sx % stone_w[r], cy = y - y0;
                float ex = static_cast<float>(std::min(cx, stone_w[r] - 1 - cx));
                float ey = static_cast<float>(std::min(cy, row_h[r] - 1 - cy));
                float e = std::min(ex, ey);
                if (e < 1.5f) {
                    c = rgb(0.10f, 0.10f, 0.11f);
                } else if (e < 4.0f) {
                    bool lit = (cx < stone_w[r] / 2 && ex == e) || (cy < row_h[r] / 2 && ey == e);
                    c = lit ? rgb_lerp(c, rgb(0.85f, 0.88f, 0.90f), 0.22f) : rgb_scale(c, 0.70f);
                }
                at(image, x, y) = rgb_clamp(c);
            }
        }
        y0 += row_h[r];
    }
    return image;
}

RgbImage art_home_window(std::vector<uint8_t>* glass_mask) {
    RgbImage image = rgb_image(SIDE, SIDE, Rgb{});
    glass_mask->assign(static_cast<size_t>(SIDE) * SIDE, 0);
    const Rgb glass[6] = {rgb(0.85f, 0.12f, 0.10f), rgb(0.15f, 0.30f, 0.85f),
                          rgb(0.95f, 0.72f, 0.15f), rgb(0.15f, 0.60f, 0.30f),
                          rgb(0.55f, 0.20f, 0.70f), rgb(0.20f, 0.70f, 0.85f)};
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            float dx = static_cast<float>(x) - 127.5f, dy = static_cast<float>(y) - 127.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            float a = std::atan2(dy, dx) / (2.0f * PI) + 0.5f;  // 0..1 round the centre
            // Stone frame outside the rose: the same sandstone as the walls.
            float grain = noise_fbm(static_cast<float>(x) / 16.0f, static_cast<float>(y) / 16.0f,
                                    16, 4, 307u);
            Rgb c = rgb_scale(rgb(0.74f, 0.58f, 0.40f), 0.78f + 0.35f * grain);
            const float outer = 120.0f;
            if (r < outer) {
                (*glass_mask)[static_cast<size_t>(y) * SIDE + x] = 1;
                // Rings of panes: the centre, two rings of 12 and 24 petals.
                int ring = r < 30.0f ? 0 : (r < 72.0f ? 1 : 2);
                int petals = ring == 0 ? 1 : (ring == 1 ? 12 : 24);
                float pos = a * static_cast<float>(petals);
                int pane = static_cast<int>(pos);
                float within = pos - static_cast<float>(pane);
                static const int inner[4] = {0, 2, 3, 4};
                int pick = ring == 0 ? 2 : (ring == 1 ? inner[pane % 4] : ((pane % 2) ? 1 : 5));
                Rgb pane_colour = glass[pick];
                // Light coming through: brighter towards the middle of a pane,
                // mottled like old glass.
                float mottle = noise_fbm(static_cast<float>(x) / 8.0f, static_cast<float>(y) / 8.0f,
                                         32, 3, 311u);
                float ring_lo = ring == 0 ? 0.0f : (ring == 1 ? 30.0f : 72.0f);
                float ring_hi = ring == 0 ? 30.0f : (ring == 1 ? 72.0f : outer);
                float across = std::min(within, 1.0f - within) * 2.0f;
                float along = (r - ring_lo) / (ring_hi - ring_lo);
                float light = 0.55f + 0.45f * std::sin(PI * along) * (ring == 0 ? 1.0f : across);
                c = rgb_scale(pane_colour, (0.65f + 0.5f * mottle) * (0.6f + 0.6f * light));
                // Lead cames between the panes and round the rings.
                float lead_angle = ring == 0 ? 99.0f : std::min(within, 1.0f - within) * r * 2.0f * PI / petals;
                float lead_ring = ring == 0 ? std::fabs(r - ring_hi)
                                            : std::min(std::fabs(r - ring_lo), std::fabs(r - ring_hi));
                if (lead_angle < 1.6f || lead_ring < 1.6f) c = rgb(0.08f, 0.07f, 0.08f);
                if (ring == 1 && lead_angle >= 1.6f) {
                    // A small round jewel in each inner petal.
                    float jr = (ring_lo + ring_hi) * 0.5f;
                    float ja = (static_cast<float>(pane) + 0.5f) / petals * 2.0f * PI - PI;
                    float jx = 127.5f + jr * std::cos(ja), jy = 127.5f + jr * std::sin(ja);
                    float jd = std::hypot(static_cast<float>(x) - jx, static_cast<float>(y) - jy);
                    if (jd < 6.0f) c = rgb_lerp(rgb(1.0f, 0.95f, 0.7f), rgb(0.95f, 0.70f, 0.15f), jd / 6.0f);
                    if (jd >= 6.0f && jd < 7.5f) c = rgb(0.08f, 0.07f, 0.08f);
                }
            } else if (r < outer + 5.0f) {
                // Carved moulding round the window, lit from above left.
                float lit = clampf(0.5f - (dx + dy) / (2.0f * r), 0.0f, 1.0f);
                c = rgb_lerp(rgb(0.35f, 0.26f, 0.18f), rgb(0.98f, 0.85f, 0.62f), lit);
            }
            at(image, x, y) = rgb_clamp(c);
        }
    }
    return image;
}

std::vector<float> art_phong_highlight() {
    std::vector<float> out(static_cast<size_t>(SIDE) * SIDE);
    float peak = 0.0f;
    for (int v = 0; v < SIDE; ++v) {
        for (int u = 0; u < SIDE; ++u) {
            float nx = (static_cast<float>(u) - 127.0f) / 128.0f;
            float ny = (static_cast<float>(v) - 127.0f) / 128.0f;
            float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
            // Light from the viewer: a diffuse term and a tight specular one,
            // over a floor that keeps even the rim off the darkest entries.
            float level = 0.12f + 0.55f * nz + 0.45f * std::pow(nz, 24.0f);
            out[static_cast<size_t>(v) * SIDE + u] = level;
            peak = std::max(peak, level);
        }
    }
    for (float& level : out) level = clampf(level / peak, 0.0f, 1.0f);
    return out;
}

void art_phong_palette(Palette* palette) {
    // One ramp from black to a white highlight through deep violet and blue,
    // rising steadily in brightness: the blur averages indices, so nearby
    // indices must be nearby colours.
    const ColourStop ramp[] = {{0.0f, rgb(0.0f, 0.0f, 0.0f)},
                               {0.22f, rgb(0.16f, 0.05f, 0.36f)},
                               {0.48f, rgb(0.22f, 0.28f, 0.82f)},
                               {0.74f, rgb(0.40f, 0.72f, 1.00f)},
                               {0.90f, rgb(0.80f, 0.94f, 1.00f)},
                               {1.0f, rgb(1.0f, 1.0f, 1.0f)}};
    pal_set_ramp(palette, 0, 256, ramp, 6, PAL_FADE_CEILING);
}
