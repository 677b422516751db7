// Picture and texture files: the head, then the pixels.
#include "content/image_writer.h"

#include <cstdio>

// Makes every check before it touches bytes, so a refused image leaves the caller's buffer as it
// was. On success the old contents are replaced, and the result can go straight to
// image_write_bytes.
bool image_file_bytes(const IndexedImage& image, std::vector<uint8_t>* bytes,
                      std::string* error) {
    const bool picture =
        image.width == IMAGE_PICTURE_WIDTH && image.height == IMAGE_PICTURE_HEIGHT;
    const bool texture = image.width == IMAGE_TEXTURE_SIDE && image.height == IMAGE_TEXTURE_SIDE;
    if (!picture && !texture) {
        *error = "image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                 " is neither a 320x200 picture nor a 256x256 texture";
        return false;
    }
    const size_t pixel_count = static_cast<size_t>(image.width) * image.height;
    if (image.pixels.size() != pixel_count) {
        *error = "image holds " + std::to_string(image.pixels.size()) + " pixels, not " +
                 std::to_string(pixel_count);
        return false;
    }
    // There are three components to an entry, so dividing the index by 3 names the entry in the
    // message: component 100 belongs to entry 33.
    for (int i = 0; i < 768; ++i) {
        if (image.palette.rgb[i] > 63) {
            *error = "palette entry " + std::to_string(i / 3) + " has a component above 63";
            return false;
        }
    }
    bytes->clear();
    bytes->reserve(IMAGE_HEAD_SIZE + pixel_count);
    // The size check above keeps both sides within 16 bits. The low byte goes first: a width of
    // 320, 0x0140, is stored as 40 01.
    const uint8_t header[10] = {'m',
                                '1',
                                '3',
                                static_cast<uint8_t>(picture ? 'P' : 'T'),
                                static_cast<uint8_t>(image.width & 0xFF),
                                static_cast<uint8_t>(image.width >> 8),
                                static_cast<uint8_t>(image.height & 0xFF),
                                static_cast<uint8_t>(image.height >> 8),
                                0,
                                0};
    bytes->insert(bytes->end(), header, header + 10);
    bytes->insert(bytes->end(), image.palette.rgb, image.palette.rgb + 768);
    bytes->insert(bytes->end(), image.pixels.begin(), image.pixels.end());
    return true;
}

bool image_write_bytes(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string* error) {
    // Opening in this mode empties an existing file at once, so a failure further down leaves it
    // incomplete, not restored.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = path + ": cannot be opened for writing";
        return false;
    }
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Buffered bytes may reach the disk only on closing, so a full disk can first show up here.
    // The close also runs after a short write, which releases the handle either way.
    const bool closed = std::fclose(file) == 0;
    if (written != bytes.size() || !closed) {
        *error = path + ": could not be written completely";
        return false;
    }
    return true;
}
