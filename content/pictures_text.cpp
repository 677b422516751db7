// The pictures made of lettering: the logo, the captions and names laid over
// the first 3D scene, the frame of the "demos" picture and the credits strip.
#include <algorithm>
#include <cmath>

#include "content/pictures.h"
#include "content/pictures_art.h"

namespace {

constexpr int W = 320;
constexpr int H = 200;
// The show's pixels are 1.2 times as tall as wide: glyphs are made this much
// flatter so they keep their shape on screen.
constexpr float PIXEL_ASPECT = 1.2f;

TextStyle style_of(int pixel_width, int tracking) {
    int height = static_cast<int>(std::lround(static_cast<float>(pixel_width) / PIXEL_ASPECT));
    return TextStyle{pixel_width, std::max(1, height), tracking};
}

// The same height with glyphs drawn 15% narrower: a condensed cut made from
// the same face, for small headings.
TextStyle condensed_of(int pixel_width, int tracking) {
    TextStyle style = style_of(pixel_width, tracking);
    style.pixel_width = std::max(1, static_cast<int>(std::lround(pixel_width * 0.85f)));
    return style;
}

// Where a drawn text lies on the picture, in pixels.
struct Placed {
    int left, top, right, bottom;
};

// Draws text with its inked box centred on column centre_x, on the given
// baseline.
bool draw_centred(Font* font, const std::string& text, const TextStyle& style, int centre_x,
                  int baseline, Coverage* target, Placed* placed, std::string* error) {
    TextBox box;
    if (!font_measure(font, text, style, &box, error)) return false;
    int x = centre_x - (box.left + box.right) / 2;
    if (!font_draw(font, text, style, x, baseline, target, error)) return false;
    if (placed) *placed = Placed{x + box.left, baseline + box.top, x + box.right, baseline + box.bottom};
    return true;
}

bool draw_at(Font* font, const std::string& text, const TextStyle& style, int left, int baseline,
             Coverage* target, Placed* placed, std::string* error) {
    TextBox box;
    if (!font_measure(font, text, style, &box, error)) return false;
    int x = left - box.left;
    if (!font_draw(font, text, style, x, baseline, target, error)) return false;
    if (placed) *placed = Placed{left, baseline + box.top, x + box.right, baseline + box.bottom};
    return true;
}

// Lettering with a vertical gradient fill, a dark outline and a soft drop
// shadow, composed over image. Returns the union coverage of all three.
Coverage letter(RgbImage* image, const Coverage& fill, const Placed& placed,
                const ColourStop* stops, int stop_count, Rgb outline_colour, float outline,
                int shadow_dx, int shadow_dy, float shadow_opacity) {
    Coverage edge = coverage_grow(fill, outline, 1.0f / PIXEL_ASPECT);
    Coverage shadow = coverage_shift(coverage_grow(fill, outline + 0.5f, 1.0f / PIXEL_ASPECT),
                                     shadow_dx, shadow_dy);
    Coverage all = coverage_make(fill.width, fill.height);
    const float span = static_cast<float>(std::max(1, placed.bottom - placed.top));
    for (int y = 0; y < fill.height; ++y) {
        const Rgb paint = gradient_at(stops, stop_count,
                                      (static_cast<float>(y - placed.top) + 0.5f) / span);
        for (int x = 0; x < fill.width; ++x) {
            const size_t i = static_cast<size_t>(y) * fill.width + x;
            Rgb& c = image->pixels[i];
            c = rgb_lerp(c, rgb(0.0f, 0.0f, 0.0f), shadow.alpha[i] * shadow_opacity);
            c = rgb_lerp(c, outline_colour, edge.alpha[i]);
            c = rgb_lerp(c, paint, fill.alpha[i]);
            all.alpha[i] = std::max({fill.alpha[i], edge.alpha[i], shadow.alpha[i] * shadow_opacity});
        }
    }
    return all;
}

std::vector<uint8_t> mask_of(const Coverage& coverage, float threshold) {
    std::vector<uint8_t> mask(coverage.alpha.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = coverage.alpha[i] >= threshold ? 1 : 0;
    return mask;
}

}  // namespace

bool art_logo(PictureFonts* fonts, RgbImage* image, std::string* error) {
    *image = rgb_image(W, H, Rgb{});
    // Background: an evening sky over a glowing grid that runs to the
    // horizon. The ripple moves pixels along the rows, so vertical detail is
    // what shows its rings: fine pinstripes in the sky, the grid's
    // converging lines below.
    const float horizon = 142.0f;
    Rng stars{1313};
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float fy = static_cast<float>(y) + 0.5f;
            Rgb c;
            if (fy < horizon) {
                const ColourStop sky[] = {{0.0f, rgb(0.01f, 0.01f, 0.08f)},
                                          {0.55f, rgb(0.12f, 0.04f, 0.30f)},
                                          {0.88f, rgb(0.42f, 0.10f, 0.42f)},
                                          {1.0f, rgb(0.85f, 0.35f, 0.55f)}};
                float t = fy / horizon;
                c = gradient_at(sky, 4, t);
                float stripe = (x % 4) < 2 ? 1.0f : 0.0f;
                c = rgb_add(c, rgb_scale(rgb(0.06f, 0.05f, 0.16f), stripe * (0.4f + 0.6f * t)));
            } else {
                // Ground plane seen from height 1 with a focal length of 160
                // pixels (the pixels' height counts 1.2 times), sampled 4x4
                // times per pixel so the far lines thin out instead of
                // breaking up.
                const float f = 160.0f, eye = 1.0f, cell_x = 0.7f, cell_z = 1.4f;
                Rgb sum{};
                for (int sy = 0; sy < 4; ++sy) {
                    for (int sx = 0; sx < 4; ++sx) {
                        float qx = static_cast<float>(x) + (sx + 0.5f) / 4.0f;
                        float qy = static_cast<float>(y) + (sy + 0.5f) / 4.0f;
                        float below = std::max(0.05f, (qy - horizon) * PIXEL_ASPECT);
                        float z = eye * f / below;
                        float gx = (qx - 160.0f) * z / f;
                        // Distance to the nearest line in pixels: lines are
                        // one pixel wide at any depth.
                        float dx = std::fabs(gx / cell_x - std::round(gx / cell_x)) * cell_x * f / z;
                        float dz = std::fabs(z / cell_z - std::round(z / cell_z)) * cell_z *
                                   below * below / (eye * f);
                        bool line = dx < 0.6f || dz < 0.6f;
                        float fade = 1.0f / (1.0f + z * 0.04f);
                        Rgb s0 = rgb_lerp(rgb(0.05f, 0.01f, 0.10f), rgb(0.30f, 0.06f, 0.30f), 1.0f - fade);
                        if (line) s0 = rgb_lerp(s0, rgb(1.0f, 0.35f, 0.85f), 0.35f + 0.65f * fade);
                        sum = rgb_add(sum, s0);
                    }
                }
                c = rgb_scale(sum, 1.0f / 16.0f);
            }
            image->pixels[static_cast<size_t>(y) * W + x] = rgb_clamp(c);
        }
    }
    for (int i = 0; i < 90; ++i) {
        int x = static_cast<int>(rng_range(&stars, 0.0f, 320.0f));
        float t = rng_float(&stars);
        int y = static_cast<int>(t * t * horizon * 0.8f);
        float b = rng_range(&stars, 0.35f, 1.0f);
        Rgb& c = image->pixels[static_cast<size_t>(y) * W + x];
        c = rgb_clamp(rgb_add(c, rgb(b, b, b * 0.9f)));
    }

    // "mode13" as wide as fits nicely: measure once, then scale the size.
    TextBox box;
    TextStyle probe = style_of(100, 0);
    if (!font_measure(&fonts->bold, "mode13", probe, &box, error)) return false;
    int size = static_cast<int>(100.0f * 268.0f / static_cast<float>(box.right - box.left));
    Coverage fill = coverage_make(W, H);
    Placed placed;
    if (!draw_centred(&fonts->bold, "mode13", style_of(size, 0), 160, 118, &fill, &placed, error))
        return false;
    const ColourStop chrome[] = {{0.00f, rgb(0.45f, 0.70f, 1.00f)},
                                 {0.40f, rgb(0.95f, 0.98f, 1.00f)},
                                 {0.50f, rgb(1.00f, 1.00f, 1.00f)},
                                 {0.53f, rgb(0.22f, 0.12f, 0.38f)},
                                 {0.70f, rgb(0.90f, 0.40f, 0.25f)},
                                 {1.00f, rgb(1.00f, 0.88f, 0.45f)}};
    letter(image, fill, placed, chrome, 6, rgb(0.03f, 0.01f, 0.08f), 2.0f, 4, 4, 0.8f);

    Coverage sub = coverage_make(W, H);
    Placed sub_placed;
    if (!draw_centred(&fonts->regular, "320 x 200  \xC2\xB7  256 colours  \xC2\xB7  real time",
                      style_of(11, 1), 160, 186, &sub, &sub_placed, error))
        return false;
    const ColourStop pale[] = {{0.0f, rgb(0.75f, 0.80f, 1.0f)}, {1.0f, rgb(0.55f, 0.55f, 0.85f)}};
    letter(image, sub, sub_placed, pale, 2, rgb(0.02f, 0.01f, 0.06f), 1.5f, 1, 1, 0.8f);
    return true;
}

bool art_caption(PictureFonts* fonts, const std::string& text, Overlay* overlay,
                 std::string* error) {
    overlay->image = rgb_image(W, H, Rgb{});
    Coverage fill = coverage_make(W, H);
    Placed placed;
    const int baseline = 24;
    if (!draw_at(&fonts->bold, text, condensed_of(22, 1), 14, baseline, &fill, &placed, error))
        return false;
    // A short rule under the word, running on to the right, at the same
    // height for every caption whether its letters descend or not.
    const int rule_top = baseline + 7, rule_bottom = baseline + 9;
    for (int y = rule_top; y < rule_bottom; ++y)
        for (int x = std::max(0, placed.left); x < std::min(W, placed.right + 28); ++x)
            fill.alpha[static_cast<size_t>(y) * W + x] = 1.0f;
    const ColourStop gold[] = {{0.0f, rgb(1.00f, 0.92f, 0.55f)},
                               {0.55f, rgb(0.98f, 0.70f, 0.22f)},
                               {1.0f, rgb(0.80f, 0.38f, 0.10f)}};
    Placed span{placed.left, placed.top, placed.right, rule_bottom};
    Coverage all = letter(&overlay->image, fill, span, gold, 3, rgb(0.10f, 0.04f, 0.02f), 1.5f, 2,
                          2, 0.7f);
    overlay->mask = mask_of(all, 0.35f);
    return true;
}

bool art_name(PictureFonts* fonts, const std::string& text, Overlay* overlay, std::string* error) {
    overlay->image = rgb_image(W, H, Rgb{});
    Coverage fill = coverage_make(W, H);
    Placed placed;
    if (!draw_at(&fonts->bold, text, style_of(42, 1), 14, 72, &fill, &placed, error)) return false;
    const ColourStop ice[] = {{0.0f, rgb(1.00f, 1.00f, 1.00f)},
                              {0.5f, rgb(0.80f, 0.93f, 1.00f)},
                              {1.0f, rgb(0.40f, 0.70f, 1.00f)}};
    Coverage all = letter(&overlay->image, fill, placed, ice, 3, rgb(0.02f, 0.04f, 0.14f), 2.0f, 3,
                          3, 0.7f);
    overlay->mask = mask_of(all, 0.35f);
    return true;
}

bool art_demos(PictureFonts* fonts, std::vector<float>* brightness, std::vector<uint8_t>* mask,
               std::string* error) {
    brightness->assign(static_cast<size_t>(W) * H, 0.0f);
    mask->assign(static_cast<size_t>(W) * H, 0);
    auto set = [&](int x, int y, float b) {
        if (x < 0 || x >= W || y < 0 || y >= H) return;
        (*brightness)[static_cast<size_t>(y) * W + x] = clampf(b, 0.0f, 1.0f);
        (*mask)[static_cast<size_t>(y) * W + x] = 1;
    };
    // A bevelled frame round the edge, lit from the upper left, and a title
    // bar at the top and a line of text at the bottom. The middle stays open
    // for the scene.
    const int rim = 5, top_bar = 28, bottom_bar = 18;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            int d = std::min(std::min(x, W - 1 - x), std::min(y, H - 1 - y));
            bool in_top = y < top_bar, in_bottom = y >= H - bottom_bar;
            if (d >= rim && !in_top && !in_bottom) continue;
            float b;
            if (d == 0 || d == rim - 1) {
                b = 0.10f;
            } else if (d < rim - 1) {
                bool lit = (x == d || y == d) && x < W - 1 - d && y < H - 1 - d;
                b = lit ? 0.95f : 0.45f;
            } else {
                // Bar faces: a dark metal gradient so the text stands out.
                float t = in_top ? static_cast<float>(y - rim) / (top_bar - rim)
                                 : static_cast<float>(y - (H - bottom_bar)) / (bottom_bar - rim);
                b = 0.30f - 0.16f * t;
            }
            set(x, y, b);
        }
    }
    // The inner lip of both bars, where they meet the open middle.
    for (int x = rim - 1; x < W - rim + 1; ++x) {
        set(x, top_bar, 0.10f);
        set(x, top_bar - 1, 0.60f);
        set(x, H - bottom_bar - 1, 0.10f);
        set(x, H - bottom_bar, 0.60f);
    }

    Coverage title = coverage_make(W, H);
    Placed placed;
    if (!draw_centred(&fonts->bold, "mode13", style_of(25, 5), 160, 23, &title, &placed, error))
        return false;
    // A dark outline keeps the title crisp on the bar, and thin lit rules
    // run from it towards both ends of the bar.
    Coverage title_edge = coverage_grow(title, 1.5f, 1.0f / PIXEL_ASPECT);
    for (size_t i = 0; i < title_edge.alpha.size(); ++i)
        if (title_edge.alpha[i] > 0.3f) (*brightness)[i] = 0.05f;
    const int rule_y = (placed.top + placed.bottom) / 2;
    for (int x = 14; x < W - 14; ++x) {
        if (x > placed.left - 12 && x < placed.right + 12) continue;
        set(x, rule_y - 1, 0.75f);
        set(x, rule_y, 0.95f);
        set(x, rule_y + 1, 0.08f);
    }
    Coverage line = coverage_make(W, H);
    Placed line_placed;
    if (!draw_centred(&fonts->regular,
                      "environment mapped  \xC2\xB7  blurred trails  \xC2\xB7  256 colours",
                      style_of(10, 0), 160, H - 6, &line, &line_placed, error))
        return false;
    for (size_t i = 0; i < title.alpha.size(); ++i) {
        float a = std::max(title.alpha[i], line.alpha[i]);
        if (a <= 0.0f) continue;
        int y = static_cast<int>(i / W);
        // Title letters brighten upwards towards the white highlight.
        float top = y < top_bar ? 1.0f - 0.25f * static_cast<float>(y - placed.top) /
                                              std::max(1, placed.bottom - placed.top)
                                : 0.85f;
        (*brightness)[i] = mixf((*brightness)[i], top, a);
        (*mask)[i] = 1;
    }
    return true;
}

bool art_credits(PictureFonts* fonts, std::vector<uint8_t>* grey, std::vector<uint8_t>* accent,
                 std::string* error) {
    const int strip_h = 2 * H;
    grey->assign(static_cast<size_t>(W) * strip_h, 0);
    accent->assign(static_cast<size_t>(W) * strip_h, 0);
    struct Line {
        Font* font;
        const char* text;
        int size;
        int tracking;
        int baseline;
        int level;  // grey level 1..31 at full coverage
        bool gradient;
        bool condensed = false;
    };
    const Line lines[] = {
        {&fonts->bold, "mode13", 50, 1, 62, 31, true},
        {&fonts->bold, "code", 14, 3, 104, 19, false, true},
        {&fonts->bold, "tavo", 24, 1, 128, 31, true},
        {&fonts->bold, "rel", 24, 1, 150, 31, true},
        {&fonts->bold, "punda", 24, 1, 172, 31, true},
        {&fonts->bold, "graphics", 14, 3, 206, 19, false, true},
        {&fonts->bold, "miro", 24, 1, 230, 31, true},
        {&fonts->bold, "dolan", 24, 1, 252, 31, true},
        {&fonts->bold, "music", 14, 3, 286, 19, false, true},
        {&fonts->bold, "ek", 24, 1, 310, 31, true},
        {&fonts->bold, "miro", 24, 1, 332, 31, true},
        {&fonts->regular, "thanks for watching", 13, 1, 380, 24, false},
    };
    for (const Line& line : lines) {
        Coverage c = coverage_make(W, strip_h);
        Placed placed;
        const TextStyle style = line.condensed ? condensed_of(line.size, line.tracking)
                                               : style_of(line.size, line.tracking);
        if (!draw_centred(line.font, line.text, style, 160, line.baseline, &c, &placed, error))
            return false;
        const float span = static_cast<float>(std::max(1, placed.bottom - placed.top));
        for (size_t i = 0; i < c.alpha.size(); ++i) {
            if (c.alpha[i] <= 0.0f) continue;
            int y = static_cast<int>(i / W);
            float level = static_cast<float>(line.level);
            // Names shade from white at the top to a lighter grey below.
            if (line.gradient) level *= 1.0f - 0.30f * static_cast<float>(y - placed.top) / span;
            int g = static_cast<int>(std::lround(c.alpha[i] * level));
            (*grey)[i] = static_cast<uint8_t>(std::max<int>((*grey)[i], std::clamp(g, 0, 31)));
        }
    }
    // Thin accent rules in entry 255's colour under the title and between
    // the roles.
    auto rule = [&](int y, int half) {
        for (int x = 160 - half; x < 160 + half; ++x) {
            size_t i = static_cast<size_t>(y) * W + x;
            (*accent)[i] = 1;
            (*grey)[i] = 0;
        }
    };
    rule(78, 70);
    rule(187, 24);
    rule(267, 24);
    rule(355, 50);
    return true;
}
