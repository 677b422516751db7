// The texture slots the renderer draws from, and the texture file (.raw)
// that fills one.
//
// Slot k serves the mesh object whose id is k; only ids 0..99 have a slot.
// All slots start with zero texels and env_mapped 0, and a slot keeps what it
// holds until it is filled again, from one scene to the next. A texture file
// is a 778-byte head (10 uninterpreted bytes and a 6-bit palette) followed by
// 256x256 texels; it is untrusted input, checked for length before anything
// is copied.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/picture_types.h"

constexpr int TEXTURE_SLOT_COUNT = 100;
constexpr int TEXTURE_SIZE = 65536;  // 256x256 texels
// Head and texels: the bytes a texture file holds at least.
constexpr size_t TEXTURE_FILE_SIZE = IMAGE_HEAD_SIZE + TEXTURE_SIZE;

struct TextureSlot {
    Palette palette;
    // 256x256 texels, texel (u, v) at v * 256 + u; starts on a 64 KiB
    // boundary so a texel's address is the base with v and u in the low 16 bits.
    uint8_t* texels;
    int32_t env_mapped;  // 1: texture coordinates from the normals
};

extern TextureSlot texture_slots[TEXTURE_SLOT_COUNT];

// Slot `to` shows the palette and texels of slot `from` without a copy of
// its own: both read one page until either is filled again, so a scene
// whose objects use one texture touches its texels in one place (the show
// fills up to 80 slots from one file). env_mapped is the caller's. Slots
// outside 0..99: nothing. Writing texels by hand is for slots that share
// with none (texture_slot_unshare makes one so).
void share_texture(int from, int to);
// Gives the slot its own page again if it was reading another's; slots
// that read its page keep the texels they showed. Returns the slot, or null
// for an index outside 0..99.
TextureSlot* texture_slot_unshare(int slot);

// Fills the slot's palette and texels from a texture file's bytes. False
// when there are fewer than TEXTURE_FILE_SIZE: the palette and texels are
// then cleared to 0. env_mapped is not changed.
bool texture_slot_parse(const uint8_t* bytes, size_t size, TextureSlot* slot);
// Reads a texture file into slot 0..99 (given its own page first). False
// when the slot is out of range, the file cannot be read (palette and texels
// cleared) or is too short (as texture_slot_parse). Writes no palette
// register: the program shows the slot's palette where it wants it.
bool texture_slot_load(const char* file_name, int slot);
