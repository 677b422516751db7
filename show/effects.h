// The 2D effects on 320x200 frames: logo ripple, transparent blit, overlay
// erase and composite, credits scroll; the blur is the renderer's
// (render/blur.h), which draws the trails over it.
#pragma once

#include <cstdint>

#include "platform/picture_types.h"

void build_ripple_tables();
// Rebuilds the ripple table for the frame (1 or more) and draws the rippled
// logo picture into back_buffer.
void draw_ripple(int32_t frame);
void blit_transparent(int32_t x, int32_t y, const uint8_t* source, int32_t width,
                      int32_t height, uint8_t* target);
void erase_overlay(const uint8_t* overlay, uint8_t* target);
void composite_overlay(const uint8_t* overlay, uint8_t* target);
void draw_credits(int32_t position);
