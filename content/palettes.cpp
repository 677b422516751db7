// Colours, palette ramps, the quantiser and the mapping to palette indices.
#include "content/palettes.h"

#include <algorithm>
#include <cmath>

namespace {

// Weights of the colour distance: the eye tells greens apart best and blues
// worst; these keep gradients smooth without a perceptual colour space.
constexpr float WEIGHT_R = 3.0f;
constexpr float WEIGHT_G = 4.0f;
constexpr float WEIGHT_B = 2.0f;

float distance2(float r0, float g0, float b0, float r1, float g1, float b1) {
    float dr = r0 - r1, dg = g0 - g1, db = b0 - b1;
    // The result stays squared because callers only compare distances with each other. A
    // difference of 2 costs 16 in green but 8 in blue, so the nearest colour gives way in blue
    // first.
    return WEIGHT_R * dr * dr + WEIGHT_G * dg * dg + WEIGHT_B * db * db;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// One histogram cell: colours that fall into the same half-unit cube of the
// 6-bit scale, with their total weight and weighted sums.
struct Bin {
    // Seven bits per axis, red highest and blue lowest. Keys are unique among the merged bins, so
    // they also serve as a tie-break that fixes the sort order.
    uint32_t key;
    double weight;
    // Sums of component times weight, not means: cells merge by plain addition, and bin_axis
    // divides by the weight to get the mean. That division needs a weight above zero.
    double r, g, b;
};

double bin_axis(const Bin& bin, int axis) {
    double v = axis == 0 ? bin.r : (axis == 1 ? bin.g : bin.b);
    return v / bin.weight;
}

// The boxes split the bin array into adjoining, non-empty ranges, so one box can reorder its own
// bins without disturbing the others.
struct Box {
    size_t begin, end;  // range in the bin array
    double error;       // weighted squared error around the mean
    int axis;           // the axis of the largest spread
};

// Gets the squared error from running sums, as sum of v*v*w minus (sum of v*w) squared over w.
// Values 10 and 20 with weight 1 give 500 - 900 / 2 = 50, the same as 25 + 25 around the mean of
// 15. The range must not be empty, since the total weight is a divisor.
Box make_box(const std::vector<Bin>& bins, size_t begin, size_t end) {
    // The same weights as in distance2, so the cuts follow the measure that later picks the
    // nearest entry.
    static const double axis_weight[3] = {WEIGHT_R, WEIGHT_G, WEIGHT_B};
    double w = 0.0, sum[3] = {0, 0, 0}, sum2[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        w += bins[i].weight;
        for (int a = 0; a < 3; ++a) {
            double v = bin_axis(bins[i], a);
            sum[a] += v * bins[i].weight;
            sum2[a] += v * v * bins[i].weight;
        }
    }
    Box box{begin, end, 0.0, 0};
    double best = -1.0;
    for (int a = 0; a < 3; ++a) {
        double spread = (sum2[a] - sum[a] * sum[a] / w) * axis_weight[a];
        // The subtraction can land slightly below zero through rounding when the values are almost
        // equal.
        if (spread < 0.0) spread = 0.0;
        box.error += spread;
        if (spread > best) {
            best = spread;
            box.axis = a;
        }
    }
    // A lone bin cannot be divided. Rounding could still leave it a tiny error, and choosing it
    // for a split would produce an empty range, so zero takes it out of the running.
    if (end - begin < 2) box.error = 0.0;
    return box;
}

}  // namespace

Rgb rgb(float r, float g, float b) { return Rgb{r, g, b}; }

// t is not clamped: values outside 0..1 extrapolate beyond a or b.
Rgb rgb_lerp(Rgb a, Rgb b, float t) {
    return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb rgb_scale(Rgb a, float s) { return Rgb{a.r * s, a.g * s, a.b * s}; }
Rgb rgb_add(Rgb a, Rgb b) { return Rgb{a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb rgb_mul(Rgb a, Rgb b) { return Rgb{a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb rgb_clamp(Rgb a) { return Rgb{clamp01(a.r), clamp01(a.g), clamp01(a.b)}; }
float rgb_luma(Rgb a) { return 0.299f * a.r + 0.587f * a.g + 0.114f * a.b; }

RgbImage rgb_image(int width, int height, Rgb fill) {
    RgbImage image;
    image.width = width;
    image.height = height;
    // The cast comes first so that the product is computed in size_t rather than int.
    image.pixels.assign(static_cast<size_t>(width) * height, fill);
    return image;
}

Rgb gradient_at(const ColourStop* stops, int stop_count, float t) {
    if (stop_count <= 0) return Rgb{};
    if (t <= stops[0].at) return stops[0].colour;
    for (int i = 1; i < stop_count; ++i) {
        // Two stops at one position make a hard edge: t equal to that position still gets the
        // earlier stop's colour, and anything above it starts from the later one.
        if (t <= stops[i].at) {
            float span = stops[i].at - stops[i - 1].at;
            float f = span > 0.0f ? (t - stops[i - 1].at) / span : 1.0f;
            return rgb_lerp(stops[i - 1].colour, stops[i].colour, f);
        }
    }
    return stops[stop_count - 1].colour;
}

void pal_set(Palette* palette, int index, Rgb colour, int ceiling) {
    const float c[3] = {colour.r, colour.g, colour.b};
    for (int k = 0; k < 3; ++k) {
        // Halves round away from zero: 0.5 becomes 30 with a ceiling of 60, and 32 with 63 (from
        // 31.5). The index is not checked, so callers must keep it in 0..255.
        long v = std::lround(clamp01(c[k]) * static_cast<float>(ceiling));
        palette->rgb[index * 3 + k] = static_cast<uint8_t>(v);
    }
}

Rgb pal_get(const Palette& palette, int index, int ceiling) {
    float s = 1.0f / static_cast<float>(ceiling);
    return Rgb{palette.rgb[index * 3] * s, palette.rgb[index * 3 + 1] * s,
               palette.rgb[index * 3 + 2] * s};
}

void pal_set_ramp(Palette* palette, int first, int count, const ColourStop* stops,
                  int stop_count, int ceiling) {
    for (int i = 0; i < count; ++i) {
        // Dividing by count - 1 puts the last entry exactly on t = 1. A single entry takes the
        // start of the gradient, which avoids a division by zero.
        float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        pal_set(palette, first + i, gradient_at(stops, stop_count, t), ceiling);
    }
}

// Works in palette units (0..ceiling) until the final store. Entries outside the requested range
// are left alone, so several calls can fill separate parts of one palette.
void pal_quantize(const std::vector<QuantSource>& sources, int first, int count, int ceiling,
                  Palette* palette) {
    if (first < 0 || first > 255) return;
    // Cuts the range at entry 255: first 49 leaves room for at most 207 entries.
    count = std::min(count, 256 - first);
    if (count <= 0 || ceiling <= 0) return;
    const float scale = static_cast<float>(ceiling);

    // Histogram over half units of the 6-bit scale: 128 cells per axis.
    std::vector<Bin> samples;
    for (const QuantSource& source : sources) {
        const RgbImage& image = *source.image;
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            // Pixels beyond the end of a short mask count as masked out.
            if (source.mask && (i >= source.mask->size() || (*source.mask)[i] == 0)) continue;
            // Clamping has to precede the cell computation, because converting a negative float to
            // an unsigned integer is undefined.
            Rgb c = rgb_clamp(image.pixels[i]);
            float r = c.r * scale, g = c.g * scale, b = c.b * scale;
            // Truncates to half units: 30.3 falls into cell 60. The limit of 127 keeps each index
            // within its seven bits of the key whatever the ceiling.
            auto cell = [](float v) { return static_cast<uint32_t>(std::min(127.0f, v * 2.0f)); };
            uint32_t key = (cell(r) << 14) | (cell(g) << 7) | cell(b);
            double w = source.weight;
            samples.push_back(Bin{key, w, r * w, g * w, b * w});
        }
    }
    // Brings samples of the same cell together, so that one pass comparing with the last bin
    // merges them.
    std::sort(samples.begin(), samples.end(),
              [](const Bin& a, const Bin& b) { return a.key < b.key; });
    std::vector<Bin> bins;
    // A sample without weight cannot start a bin, which keeps the later divisions by a bin's
    // weight valid.
    for (const Bin& s : samples) {
        if (!bins.empty() && bins.back().key == s.key) {
            Bin& b = bins.back();
            b.weight += s.weight;
            b.r += s.r;
            b.g += s.g;
            b.b += s.b;
        } else if (s.weight > 0.0) {
            bins.push_back(s);
        }
    }
    samples.clear();

    std::vector<Rgb> centres;
    if (!bins.empty()) {
        // Median cut: keep splitting the box with the largest error at the
        // weighted median of its widest axis.
        std::vector<Box> boxes{make_box(bins, 0, bins.size())};
        while (static_cast<int>(boxes.size()) < count) {
            size_t worst = 0;
            for (size_t i = 1; i < boxes.size(); ++i)
                if (boxes[i].error > boxes[worst].error) worst = i;
            // A copy, because the slot is overwritten and the vector may reallocate while the two
            // halves are stored.
            Box box = boxes[worst];
            // Once the largest error is zero no box can be split usefully, so there may be fewer
            // centres than requested entries.
            if (box.error <= 0.0) break;
            int axis = box.axis;
            std::sort(bins.begin() + static_cast<long>(box.begin),
                      bins.begin() + static_cast<long>(box.end),
                      [axis](const Bin& a, const Bin& b) {
                          double va = bin_axis(a, axis), vb = bin_axis(b, axis);
                          return va != vb ? va < vb : a.key < b.key;
                      });
            double total = 0.0;
            for (size_t i = box.begin; i < box.end; ++i) total += bins[i].weight;
            double run = 0.0;
            size_t split = box.begin + 1;
            // Stopping one short of the end leaves at least one bin for the right half. With
            // weights 5, 1, 1, 1 the total is 8, the first bin already reaches 4, and the split
            // falls right after it.
            for (size_t i = box.begin; i + 1 < box.end; ++i) {
                run += bins[i].weight;
                split = i + 1;
                if (run >= total * 0.5) break;
            }
            boxes[worst] = make_box(bins, box.begin, split);
            boxes.push_back(make_box(bins, split, box.end));
        }
        for (const Box& box : boxes) {
            double w = 0.0, r = 0.0, g = 0.0, b = 0.0;
            for (size_t i = box.begin; i < box.end; ++i) {
                w += bins[i].weight;
                r += bins[i].r;
                g += bins[i].g;
                b += bins[i].b;
            }
            centres.push_back(Rgb{static_cast<float>(r / w), static_cast<float>(g / w),
                                  static_cast<float>(b / w)});
        }

        // k-means: move every centre to the mean of the cells nearest to it.
        std::vector<double> acc(centres.size() * 4);
        // The number of rounds is fixed, with no test for convergence. Each round assigns all bins
        // to the old centres before any centre moves.
        for (int round = 0; round < 6; ++round) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (const Bin& bin : bins) {
                float r = static_cast<float>(bin.r / bin.weight);
                float g = static_cast<float>(bin.g / bin.weight);
                float b = static_cast<float>(bin.b / bin.weight);
                size_t best = 0;
                float best_d = distance2(r, g, b, centres[0].r, centres[0].g, centres[0].b);
                for (size_t k = 1; k < centres.size(); ++k) {
                    float d = distance2(r, g, b, centres[k].r, centres[k].g, centres[k].b);
                    if (d < best_d) {
                        best_d = d;
                        best = k;
                    }
                }
                acc[best * 4] += bin.weight;
                acc[best * 4 + 1] += bin.r;
                acc[best * 4 + 2] += bin.g;
                acc[best * 4 + 3] += bin.b;
            }
            for (size_t k = 0; k < centres.size(); ++k) {
                double w = acc[k * 4];
                // A centre that attracted no bins stays where it is, as it has no mean to move to.
                if (w > 0.0)
                    centres[k] = Rgb{static_cast<float>(acc[k * 4 + 1] / w),
                                     static_cast<float>(acc[k * 4 + 2] / w),
                                     static_cast<float>(acc[k * 4 + 3] / w)};
            }
        }
        // Sort as stored: rounded to whole 6-bit steps first, so the order
        // holds for the entries themselves.
        for (Rgb& c : centres)
            c = Rgb{std::round(std::clamp(c.r, 0.0f, scale)), std::round(std::clamp(c.g, 0.0f, scale)),
                    std::round(std::clamp(c.b, 0.0f, scale))};
        // Comparing the components after equal luma makes the order independent of how the centres
        // were found. Centres that became equal through rounding are kept, so entries can repeat.
        std::sort(centres.begin(), centres.end(), [](const Rgb& a, const Rgb& b) {
            float la = rgb_luma(a), lb = rgb_luma(b);
            if (la != lb) return la < lb;
            if (a.r != b.r) return a.r < b.r;
            if (a.g != b.g) return a.g < b.g;
            return a.b < b.b;
        });
    }
    // With no usable pixels the whole range becomes black.
    if (centres.empty()) centres.push_back(Rgb{});
    // Fewer distinct colours than entries: the rest repeat the brightest.
    for (int i = 0; i < count; ++i) {
        // With 3 centres and a count of 5, entries 2, 3 and 4 of the range all take centre 2.
        const Rgb& c = centres[std::min<size_t>(static_cast<size_t>(i), centres.size() - 1)];
        pal_set(palette, first + i, Rgb{c.r / scale, c.g / scale, c.b / scale}, ceiling);
    }
}

void pal_map(const RgbImage& image, const std::vector<uint8_t>* mask, const Palette& palette,
             int first, int last, int ceiling, float dither_share, std::vector<uint8_t>* out) {
    const bool dither = dither_share > 0.0f;
    const int w = image.width, h = image.height;
    out->clear();
    // An image whose pixels do not fill its size maps to nothing; the file
    // writer then refuses it for its pixel count.
    if (w <= 0 || h <= 0 || image.pixels.size() != static_cast<size_t>(w) * h) return;
    // Starting from zero is what gives masked pixels index 0, since the loop skips them.
    out->assign(static_cast<size_t>(w) * h, 0);
    first = std::clamp(first, 0, 255);
    // Clamping against first leaves at least one entry to choose from, even when last is below it.
    last = std::clamp(last, first, 255);
    const float scale = static_cast<float>(ceiling);
    float entries[256][3];
    for (int i = first; i <= last; ++i)
        for (int k = 0; k < 3; ++k) entries[i][k] = palette.rgb[i * 3 + k];

    // Error carried to this row and the next, three floats per pixel, with a
    // pixel of margin on each side.
    std::vector<float> error_here(static_cast<size_t>(w + 2) * 3, 0.0f);
    std::vector<float> error_next(static_cast<size_t>(w + 2) * 3, 0.0f);
    for (int y = 0; y < h; ++y) {
        const bool reverse = dither && (y & 1);
        // After the swap this buffer still holds the errors of the row just finished.
        std::fill(error_next.begin(), error_next.end(), 0.0f);
        for (int step = 0; step < w; ++step) {
            const int x = reverse ? w - 1 - step : step;
            const size_t i = static_cast<size_t>(y) * w + x;
            // Skipped pixels also drop any error that reached them, so it does not travel across
            // masked areas.
            if (mask && (i >= mask->size() || (*mask)[i] == 0)) continue;
            Rgb c = rgb_clamp(image.pixels[i]);
            float want[3] = {c.r * scale, c.g * scale, c.b * scale};
            // The + 1 skips the left margin. Error pushed past either edge lands in a margin and
            // is never read.
            float* e = &error_here[static_cast<size_t>(x + 1) * 3];
            if (dither)
                for (int k = 0; k < 3; ++k) want[k] = std::clamp(want[k] + e[k], 0.0f, scale);
            int best = first;
            float best_d = distance2(want[0], want[1], want[2], entries[first][0],
                                     entries[first][1], entries[first][2]);
            for (int k = first + 1; k <= last; ++k) {
                float d = distance2(want[0], want[1], want[2], entries[k][0], entries[k][1],
                                    entries[k][2]);
                // Ties keep the lower index, so among repeated entries the first is used.
                if (d < best_d) {
                    best_d = d;
                    best = k;
                }
            }
            (*out)[i] = static_cast<uint8_t>(best);
            if (!dither) continue;
            // Floyd-Steinberg weights 7/16 ahead, 3/16 behind below, 5/16
            // below, 1/16 ahead below, "ahead" following the row's direction.
            const int ahead = reverse ? -1 : 1;
            for (int k = 0; k < 3; ++k) {
                // Wanting 30.4 and getting 30 with a share of 0.5 leaves 0.2 to spread, of which
                // 0.0875 goes ahead.
                float err = (want[k] - entries[best][k]) * dither_share;
                error_here[static_cast<size_t>(x + 1 + ahead) * 3 + k] += err * (7.0f / 16.0f);
                error_next[static_cast<size_t>(x + 1 - ahead) * 3 + k] += err * (3.0f / 16.0f);
                error_next[static_cast<size_t>(x + 1) * 3 + k] += err * (5.0f / 16.0f);
                error_next[static_cast<size_t>(x + 1 + ahead) * 3 + k] += err * (1.0f / 16.0f);
            }
        }
        std::swap(error_here, error_next);
    }
}
