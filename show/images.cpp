/*
 * Turns picture and texture files into pixels, heads and filled texture slots. Each loader reads
 * the whole file into a temporary vector and hands it to the matching parser, so the parsers work
 * on any bytes in memory. When the read fails, the loader clears the target itself. Only
 * load_texture also writes the display palette, and only after a good parse.
 */
#include "show/images.h"

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "show/pictures.h"
#include "show/screen.h"

ImageError parse_picture(const uint8_t* bytes, size_t size, int width, int height, uint8_t* target) {
    // Tested before the casts, since a negative size would turn into a huge size_t; the target is
    // left untouched here.
    if (width <= 0 || height <= 0) return IMAGE_BAD_ARGUMENT;
    size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A 320x200 picture needs 778 + 64000 = 64778 bytes; extra bytes at the end are ignored.
    if (size < image_file_size(width, height)) {
        std::memset(target, 0, pixels);
        return IMAGE_TOO_SHORT;
    }
    std::memcpy(target, bytes + IMAGE_HEAD_SIZE, pixels);
    return IMAGE_OK;
}

ImageError parse_image_head(const uint8_t* bytes, size_t size, ImageHead* target) {
    if (size < IMAGE_HEAD_SIZE) {
        std::memset(target, 0, sizeof *target);
        return IMAGE_TOO_SHORT;
    }
    std::memcpy(target, bytes, sizeof *target);
    return IMAGE_OK;
}

ImageError parse_texture(const uint8_t* bytes, size_t size, TextureSlot* slot) {
    return texture_slot_parse(bytes, size, slot) ? IMAGE_OK : IMAGE_TOO_SHORT;
}

ImageError load_picture(const char* file_name, int width, int height, uint8_t* target) {
    if (width <= 0 || height <= 0) return IMAGE_BAD_ARGUMENT;
    std::vector<uint8_t> bytes;
    if (!platform_read_file(file_name, &bytes)) {
        std::memset(target, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
        return IMAGE_NO_FILE;
    }
    return parse_picture(bytes.data(), bytes.size(), width, height, target);
}

ImageError load_image_head(const char* file_name, ImageHead* target) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(file_name, &bytes)) {
        std::memset(target, 0, sizeof *target);
        return IMAGE_NO_FILE;
    }
    return parse_image_head(bytes.data(), bytes.size(), target);
}

ImageError load_texture(const char* file_name, int slot) {
    // Taken before the read, because the parse and the clearing after a failed read both write
    // into the slot's texels, which other slots may still be showing.
    TextureSlot* target = texture_slot_unshare(slot);
    if (target == nullptr) return IMAGE_BAD_ARGUMENT;
    std::vector<uint8_t> bytes;
    ImageError error = IMAGE_NO_FILE;
    if (platform_read_file(file_name, &bytes)) {
        error = parse_texture(bytes.data(), bytes.size(), target);
    } else {
        std::memset(&target->palette, 0, sizeof target->palette);
        std::memset(target->texels, 0, TEXTURE_SIZE);
    }
    if (error != IMAGE_OK) return error;
    const uint8_t* rgb = target->palette.rgb;
    // Entry e takes bytes 3e to 3e + 2, so entry 1 reads bytes 3, 4 and 5; entry 0 keeps its
    // colour.
    for (int e = 1; e < 256; ++e) {
        set_palette_entry(static_cast<uint8_t>(e), rgb[3 * e], rgb[3 * e + 1], rgb[3 * e + 2]);
    }
    return IMAGE_OK;
}

const char* image_error_text(ImageError error) {
    switch (error) {
        case IMAGE_OK: return "ok";
        case IMAGE_NO_FILE: return "missing";
        case IMAGE_TOO_SHORT: return "too short";
        case IMAGE_BAD_ARGUMENT: return "bad size or slot";
    }
    return "unknown error";
}

ShowPictures show_pictures;
ShowHeads show_heads;
