// Picture (.sci) and texture (.raw) files and the texture slots.
#pragma once

#include <cstdint>

#include "show/frame.h"

constexpr int TEXTURE_SLOT_COUNT = 100;
constexpr int TEXTURE_SIZE = 65536;  // 256x256 texels

struct TextureSlot {
    Palette palette;
    // 256x256 texels, texel (u, v) at v * 256 + u; starts on a 64 KiB
    // boundary so a texel's address is the base with v and u in the low 16 bits.
    uint8_t* texels;
    int32_t env_mapped;  // 1: texture coordinates from the normals
};

// Slot k serves the mesh object whose id is k.
extern TextureSlot texture_slots[TEXTURE_SLOT_COUNT];

void load_picture(const char* file_name, int width, int height, uint8_t* target);
void load_image_head(const char* file_name, ImageHead* target);
void load_texture(const char* file_name, int slot);
