// The renderer's entry points for the show's 3D parts.
#pragma once

#include <cstdint>

#include "platform/picture_types.h"

constexpr int DRAW_CLEAR = 0;  // clear render_buffer before drawing
constexpr int DRAW_BLUR = 1;   // blur the previous picture instead

extern FrameBuffer render_buffer;

void render_setup(const char* file_name);
void render_draw(int32_t frame, int32_t mode);
void render_teardown();
