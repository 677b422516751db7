// The renderer's entry points for the show's 3D parts.
#pragma once

#include <cstdint>

#include "platform/picture_types.h"

constexpr int DRAW_CLEAR = 0;  // clear render_buffer before drawing
constexpr int DRAW_BLUR = 1;   // blur the previous picture instead

extern FrameBuffer render_buffer;

// Called after every face of a frame, drawn or passed over, so that a
// program can react to its keyboard in the middle of a long frame: the show
// ends itself there when Escape is down. The hook may throw to leave the
// frame; the scene stays loaded until render_teardown. None by default.
using RenderPoll = void (*)();
void render_set_poll(RenderPoll poll);

void render_setup(const char* file_name);
void render_draw(int32_t frame, int32_t mode);
void render_teardown();
