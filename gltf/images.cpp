#include "gltf/images.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/files.h"
#include "maps/maps.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

uint8_t wide(uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); }

}  // namespace

bool export_png(const uint8_t* pixels, int width, int height, int channels, std::vector<uint8_t>* png) {
    png->clear();
    return stbi_write_png_to_func(append, png, width, height, channels, pixels, width * channels) != 0 &&
           !png->empty();
}

bool export_read_raw(const std::string& file, ExportRaw* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(file.c_str(), &bytes)) {
        *error = file + ": missing";
        return false;
    }
    if (bytes.size() < static_cast<size_t>(IMAGE_HEAD_SIZE) + EXPORT_RAW_TEXELS) {
        *error = file + ": too short";
        return false;
    }
    std::memcpy(out->palette.rgb, bytes.data() + sizeof ImageHead::header, sizeof out->palette.rgb);
    out->texels.assign(bytes.begin() + IMAGE_HEAD_SIZE, bytes.begin() + IMAGE_HEAD_SIZE + EXPORT_RAW_TEXELS);
    return true;
}

void export_slot_image(const ExportRaw& slot, std::vector<uint8_t>* png, bool* mask) {
    *mask = std::find(slot.texels.begin(), slot.texels.end(), 0) != slot.texels.end();
    const int channels = *mask ? 4 : 3;
    std::vector<uint8_t> pixels(static_cast<size_t>(EXPORT_RAW_TEXELS) * channels);
    for (int i = 0; i < EXPORT_RAW_TEXELS; ++i) {
        const uint8_t index = slot.texels[i];
        for (int c = 0; c < 3; ++c) pixels[i * channels + c] = wide(slot.palette.rgb[3 * index + c]);
        if (*mask) pixels[i * channels + 3] = index == 0 ? 0 : 255;
    }
    export_png(pixels.data(), 256, 256, channels, png);
}

bool export_map_image(const std::string& scene_file, const char* map_file, std::vector<uint8_t>* png) {
    if (!map_file || !*map_file) return false;
    const std::string path = map_find(scene_file, map_file);
    RgbImage image;
    if (path.empty() || !map_load_page(path, &image).empty()) return false;
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        return false;
    std::vector<uint8_t> pixels(image.pixels.size() * 3);
    auto byte = [](float v) {
        if (!(v > 0.0f)) return static_cast<uint8_t>(0);
        if (v >= 1.0f) return static_cast<uint8_t>(255);
        return static_cast<uint8_t>(v * 255.0f + 0.5f);
    };
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        pixels[3 * i] = byte(image.pixels[i].r);
        pixels[3 * i + 1] = byte(image.pixels[i].g);
        pixels[3 * i + 2] = byte(image.pixels[i].b);
    }
    return export_png(pixels.data(), image.width, image.height, 3, png);
}
