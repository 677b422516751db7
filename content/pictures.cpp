// The pack's 14 pictures and 7 textures: palettes per screen, the artwork
// turned into palette indices, and the files.
//
// Palettes follow what each screen shows: the first 3D scene shows with
// temp1's palette, so temp1, temp2 and temp3 share one, and its captions and
// names are drawn in it; home1..home3 share another; the "demos" picture is
// shown with phong's palette, a single ramp; the credits with the show's grey
// ramp over entries 0..31 and an accent colour in entry 255. Entry 0 is black
// in every palette: it is the transparent index of overlays and textures and
// the colour the fades never touch. Palettes that the show fades in reach at
// most 60 per component, where its fade-in stops, so what is faded in is
// exactly what was drawn.
#include <algorithm>
#include <cmath>

#include "content/image_writer.h"
#include "content/pack.h"
#include "content/pictures.h"

namespace {

constexpr size_t PICTURE_PIXELS = static_cast<size_t>(IMAGE_PICTURE_WIDTH) * IMAGE_PICTURE_HEIGHT;
constexpr size_t TEXTURE_TEXELS = static_cast<size_t>(IMAGE_TEXTURE_SIDE) * IMAGE_TEXTURE_SIDE;

// Entries of the first scene's palette kept for the captions and names; the
// textures get the rest.
constexpr int OVERLAY_FIRST = 1;
constexpr int OVERLAY_COUNT = 48;

// The accent of the credits, in entry 255: the show leaves that entry as
// credits1.sci has it.
constexpr uint8_t CREDITS_ACCENT[3] = {63, 40, 14};

struct FontsGuard {
    PictureFonts fonts;
    ~FontsGuard() {
        font_close(&fonts.bold);
        font_close(&fonts.regular);
    }
};

bool add_file(std::vector<PictureFile>* files, const std::string& name, const IndexedImage& image,
              std::string* error) {
    PictureFile file;
    file.name = name;
    if (!image_file_bytes(image, &file.bytes, error)) {
        *error = name + ": " + *error;
        return false;
    }
    files->push_back(std::move(file));
    return true;
}

IndexedImage indexed(int width, int height, const Palette& palette) {
    IndexedImage image;
    image.width = width;
    image.height = height;
    image.palette = palette;
    image.pixels.assign(static_cast<size_t>(width) * height, 0);
    return image;
}

}  // namespace

bool content_make_pictures(std::vector<PictureFile>* files, std::string* error) {
    files->clear();
    FontsGuard guard;
    PictureFonts& fonts = guard.fonts;
    if (!font_open("DejaVuSans-Bold.ttf", &fonts.bold, error) ||
        !font_open("DejaVuSans.ttf", &fonts.regular, error))
        return false;

    // The first scene: its three textures and the nine overlays.
    const RgbImage temp1 = art_temp_environment();
    const RgbImage temp2 = art_temp_marble();
    const RgbImage temp3 = art_temp_stone();
    const char* const caption_files[3] = {"code.sci", "gfx.sci", "music.sci"};
    const char* const caption_texts[3] = {"code", "graphics", "music"};
    const char* const names[6] = {"tavo", "rel", "punda", "miro", "ek", "dolan"};
    std::vector<Overlay> captions(3), name_overlays(6);
    for (int i = 0; i < 3; ++i)
        if (!art_caption(&fonts, caption_texts[i], &captions[i], error)) return false;
    for (int i = 0; i < 6; ++i)
        if (!art_name(&fonts, names[i], &name_overlays[i], error)) return false;

    Palette scene{};
    std::vector<QuantSource> overlay_sources;
    for (const Overlay& o : captions) overlay_sources.push_back({&o.image, &o.mask, 1.0f});
    for (const Overlay& o : name_overlays) overlay_sources.push_back({&o.image, &o.mask, 1.0f});
    pal_quantize(overlay_sources, OVERLAY_FIRST, OVERLAY_COUNT, PAL_FADE_CEILING, &scene);
    // The reflection map is all smooth gradients: it counts double so that it
    // gets the entries it needs to show no steps.
    pal_quantize({{&temp1, nullptr, 2.0f}, {&temp2, nullptr, 1.0f}, {&temp3, nullptr, 1.0f}},
                 OVERLAY_FIRST + OVERLAY_COUNT, 255 - OVERLAY_COUNT, PAL_FADE_CEILING, &scene);

    // Pictures in the order the show loads them.
    {
        RgbImage art;
        if (!art_logo(&fonts, &art, error)) return false;
        Palette palette{};
        pal_quantize({{&art, nullptr, 1.0f}}, 1, 255, PAL_FADE_CEILING, &palette);
        IndexedImage logo = indexed(IMAGE_PICTURE_WIDTH, IMAGE_PICTURE_HEIGHT, palette);
        pal_map(art, nullptr, palette, 1, 255, PAL_FADE_CEILING, 0.0f, &logo.pixels);
        if (!add_file(files, "logo.sci", logo, error)) return false;
    }
    Palette phong{};
    art_phong_palette(&phong);
    {
        std::vector<float> level;
        std::vector<uint8_t> mask;
        if (!art_demos(&fonts, &level, &mask, error)) return false;
        IndexedImage demos = indexed(IMAGE_PICTURE_WIDTH, IMAGE_PICTURE_HEIGHT, phong);
        for (size_t i = 0; i < PICTURE_PIXELS; ++i)
            if (mask[i]) demos.pixels[i] = static_cast<uint8_t>(1 + std::lround(level[i] * 254.0f));
        if (!add_file(files, "demos.sci", demos, error)) return false;
    }
    auto add_overlay = [&](const std::string& file, const Overlay& overlay) {
        IndexedImage image = indexed(IMAGE_PICTURE_WIDTH, IMAGE_PICTURE_HEIGHT, scene);
        pal_map(overlay.image, &overlay.mask, scene, 1, 255, PAL_FADE_CEILING, 0.0f,
                &image.pixels);
        return add_file(files, file, image, error);
    };
    for (int i = 0; i < 3; ++i)
        if (!add_overlay(caption_files[i], captions[i])) return false;
    for (int i = 0; i < 6; ++i)
        if (!add_overlay(std::string(names[i]) + ".sci", name_overlays[i])) return false;
    {
        RgbImage art = art_break();
        Palette palette{};
        pal_quantize({{&art, nullptr, 1.0f}}, 1, 255, PAL_FADE_CEILING, &palette);
        IndexedImage image = indexed(IMAGE_PICTURE_WIDTH, IMAGE_PICTURE_HEIGHT, palette);
        pal_map(art, nullptr, palette, 1, 255, PAL_FADE_CEILING, 0.6f, &image.pixels);
        if (!add_file(files, "break.sci", image, error)) return false;
    }
    {
        std::vector<uint8_t> grey, accent;
        if (!art_credits(&fonts, &grey, &accent, error)) return false;
        // The show's own credits palette: entry i grey 2i, repeating every
        // 32 entries as the registers keep 6 bits; 255 the accent.
        Palette palette{};
        for (int i = 0; i < 255; ++i)
            for (int k = 0; k < 3; ++k) palette.rgb[i * 3 + k] = static_cast<uint8_t>((2 * i) & 63);
        for (int k = 0; k < 3; ++k) palette.rgb[255 * 3 + k] = CREDITS_ACCENT[k];
        for (int half = 0; half < 2; ++half) {
            IndexedImage image = indexed(IMAGE_PICTURE_WIDTH, IMAGE_PICTURE_HEIGHT, palette);
            for (size_t i = 0; i < PICTURE_PIXELS; ++i) {
                size_t s = half * PICTURE_PIXELS + i;
                image.pixels[i] = accent[s] ? 255 : grey[s];
            }
            if (!add_file(files, half == 0 ? "credits1.sci" : "credits2.sci", image, error))
                return false;
        }
    }

    // Textures. Texel 0 is transparent, so opaque ones map into 1..255.
    const std::pair<const char*, const RgbImage*> temps[3] = {
        {"temp1.raw", &temp1}, {"temp2.raw", &temp2}, {"temp3.raw", &temp3}};
    for (const auto& [name, art] : temps) {
        IndexedImage image = indexed(IMAGE_TEXTURE_SIDE, IMAGE_TEXTURE_SIDE, scene);
        pal_map(*art, nullptr, scene, 1, 255, PAL_FADE_CEILING, art == &temp1 ? 0.5f : 0.0f, &image.pixels);
        if (!add_file(files, name, image, error)) return false;
    }
    int phong_lowest = 255;
    {
        std::vector<float> level = art_phong_highlight();
        IndexedImage image = indexed(IMAGE_TEXTURE_SIDE, IMAGE_TEXTURE_SIDE, phong);
        for (size_t i = 0; i < TEXTURE_TEXELS; ++i) {
            image.pixels[i] = static_cast<uint8_t>(1 + std::lround(level[i] * 254.0f));
            phong_lowest = std::min<int>(phong_lowest, image.pixels[i]);
        }
        if (!add_file(files, "phong.raw", image, error)) return false;
    }
    {
        // The hall keeps three of its objects in phong's texture from the
        // part before, shown with this palette: those texels run from
        // phong_lowest to 255, so that range holds the stone colours sorted
        // dark to bright and the objects shine like polished sandstone. The
        // window's coloured glass takes the entries below it.
        std::vector<uint8_t> glass, stone(TEXTURE_TEXELS);
        const RgbImage home[3] = {art_home_wall(), art_home_floor(), art_home_window(&glass)};
        for (size_t i = 0; i < TEXTURE_TEXELS; ++i) stone[i] = glass[i] ? 0 : 1;
        const int glass_count = std::clamp(phong_lowest - 1, 8, 64);
        Palette palette{};
        pal_quantize({{&home[2], &glass, 1.0f}}, 1, glass_count, PAL_FADE_CEILING, &palette);
        pal_quantize({{&home[0], nullptr, 1.0f}, {&home[1], nullptr, 1.0f}, {&home[2], &stone, 1.0f}},
                     1 + glass_count, 255 - glass_count, PAL_FADE_CEILING, &palette);
        for (int i = 0; i < 3; ++i) {
            IndexedImage image = indexed(IMAGE_TEXTURE_SIDE, IMAGE_TEXTURE_SIDE, palette);
            pal_map(home[i], nullptr, palette, 1, 255, PAL_FADE_CEILING, 0.0f, &image.pixels);
            if (!add_file(files, "home" + std::to_string(i + 1) + ".raw", image, error))
                return false;
        }
    }
    return true;
}

bool content_write_pictures(const std::string& dir, std::string* error) {
    std::vector<PictureFile> files;
    if (!content_make_pictures(&files, error)) return false;
    for (const PictureFile& file : files)
        if (!image_write_bytes(dir + "/" + file.name, file.bytes, error)) return false;
    return true;
}
