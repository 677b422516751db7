// The renderer's entry points: render_setup loads a scene file through the
// engine (scene/scene.h) and picks its camera ("Camera01", else "rolli"),
// render_draw draws one frame of it into render_buffer, render_teardown
// releases it. Mesh object k is filled from texture slot k
// (render/textures.h); the picture's colours are the palette of the
// textures. Like the engine, the renderer keeps program-wide state:
// render_buffer, the texture slots and the loaded scene, which it makes the
// engine's current one; one scene is drawn at a time, from one thread.
// render_setup prints the outcome of each load ("ok!" or the engine's
// message) through platform_print (platform/output.h).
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
