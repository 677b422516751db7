// The blur of the trails mode (DRAW_BLUR): each pixel becomes the mean of
// itself and three neighbours, in place, so the previous picture smears
// towards the lower right and fades at the edges.
#pragma once

#include <cstdint>

// Blurs a 320x200 frame in place.
void blur_frame(uint8_t* frame);
