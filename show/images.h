// Picture (.sci) and texture (.raw) files; the texture slots they fill are
// the renderer's (render/textures.h).
//
// Both kinds of file are a 778-byte head (10 uninterpreted bytes and a
// 6-bit palette) followed by palette indices: 320x200 pixels for a picture,
// 256x256 texels for a texture. A file is untrusted: the parsers take its
// bytes and check the length before copying anything; the loaders read the
// whole file once and hand it to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/picture_types.h"
#include "render/textures.h"

// What a load or parse gives back. The show checks none of these (its data is
// checked once at start); tools and tests do.
enum ImageError {
    IMAGE_OK = 0,
    IMAGE_NO_FILE = 1,     // missing or unreadable
    IMAGE_TOO_SHORT = 2,   // fewer bytes than the head and the pixels need
    IMAGE_BAD_ARGUMENT = 3 // a size or slot index out of range
};

// The bytes a file must hold at least: the head and width x height pixels.
constexpr size_t image_file_size(int width, int height) {
    return IMAGE_HEAD_SIZE + static_cast<size_t>(width) * static_cast<size_t>(height);
}

// On failure the target is cleared to 0 (a black picture, a zero head, a
// slot with zero palette and texels) and palette registers are left alone.
ImageError load_picture(const char* file_name, int width, int height, uint8_t* target);
ImageError load_image_head(const char* file_name, ImageHead* target);
// Fills a texture slot (render/textures.h) and also writes palette entries
// 1..255 from the texture's palette; env_mapped is the caller's. The slot
// gets its own page again if it was sharing one (share_texture); slots that
// shared its page keep the texels they showed.
ImageError load_texture(const char* file_name, int slot);

// The parsers behind the loaders, over a file's bytes.
ImageError parse_picture(const uint8_t* bytes, size_t size, int width, int height, uint8_t* target);
ImageError parse_image_head(const uint8_t* bytes, size_t size, ImageHead* target);
// Fills the slot's palette and texels; writes no palette register.
ImageError parse_texture(const uint8_t* bytes, size_t size, TextureSlot* slot);

// The text of an error: "missing", "too short", ...
const char* image_error_text(ImageError error);
