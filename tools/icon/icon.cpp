// mode13-icon LOGO.sci OUT.png [SIZE]: the desktop icon, made from the logo
// picture at build time. The picture is shown at 4:3 as on the screen,
// scaled to the icon's width and centred between transparent bands.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/picture_types.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "mode13-icon: %s\n", message.c_str());
    return 1;
}

uint8_t component_to_8bit(uint8_t v) {
    v &= 63;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return fail("usage: mode13-icon LOGO.sci OUT.png [SIZE]");
    const int size = argc == 4 ? std::atoi(argv[3]) : 256;
    if (size < 16 || size > 1024) return fail("SIZE goes from 16 to 1024");
    std::vector<uint8_t> bytes;
    if (!platform_read_file(argv[1], &bytes)) return fail(std::string(argv[1]) + ": cannot be read");
    if (bytes.size() < IMAGE_HEAD_SIZE + static_cast<size_t>(FRAME_SIZE))
        return fail(std::string(argv[1]) + ": too short for a 320x200 picture");
    const uint8_t* palette = bytes.data() + sizeof ImageHead::header;
    const uint8_t* pixels = bytes.data() + IMAGE_HEAD_SIZE;

    // At 4:3 the picture is 320 x 240 square units: size wide, 3/4 size high.
    const int height = size * 3 / 4;
    const int top = (size - height) / 2;
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
    for (int y = 0; y < height; ++y) {
        const int source_y = y * SCREEN_HEIGHT / height;
        for (int x = 0; x < size; ++x) {
            const int source_x = x * SCREEN_WIDTH / size;
            const uint8_t index = pixels[source_y * SCREEN_WIDTH + source_x];
            uint8_t* out = &rgba[(static_cast<size_t>(top + y) * size + x) * 4];
            for (int c = 0; c < 3; ++c) out[c] = component_to_8bit(palette[3 * index + c]);
            out[3] = 255;
        }
    }
    if (!stbi_write_png(argv[2], size, size, 4, rgba.data(), size * 4))
        return fail(std::string(argv[2]) + ": cannot be written");
    return 0;
}
