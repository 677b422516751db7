// Scales the 320x200 palette screen into a 32-bit window surface at 4:3,
// redrawing only what changed since the last frame. Internal to platform/;
// no SDL here, so it is tested on plain memory.
//
// A window shows the picture at a whole factor of 320x240 (vga_shown_area):
// every screen column becomes exactly `factor` surface columns, every screen
// row 1.2 x factor surface rows (rounded per row, nearest source row).
// Writing those rows is most of what showing a frame costs, so a row the
// frame did not change is left as the surface holds it, and of a changed row
// only the blocks of 4 pixels that changed are written, by the C library's
// memcpy of each expanded row (measured faster than stores that bypass the
// cache, both here and for the X server that reads the surface next).
#pragma once

#include <cstdint>

#include "platform/vga_clock.h"
#include "platform/picture_types.h"

// Largest surface side the tables serve; beyond it the picture stays at the
// factor that fits 8192.
constexpr int FRAME_SCALER_MAX_SIDE = 8192;

struct FrameScaler {
    int surface_width = 0, surface_height = 0;  // what the tables were built for
    VgaArea area{};                             // where the picture goes
    int factor = 1;                             // surface columns per screen column
    int row_first[SCREEN_HEIGHT + 1]{};         // first surface row of screen row s (area-relative)
    uint32_t row_pixels[FRAME_SCALER_MAX_SIDE]{};
    uint32_t shown_colours[256]{};              // the colours of the last draw
    bool colours_known = false;                 // false until a first draw
};

// A part of the surface that was written.
struct FrameRect {
    int x, y, width, height;
};

// Builds the tables for a surface of width x height pixels.
void frame_scaler_prepare(FrameScaler* scaler, int width, int height);

// Most rects frame_scaler_draw hands back: one per band of changed rows.
constexpr int FRAME_SCALER_MAX_RECTS = SCREEN_HEIGHT;

// Draws screen into the surface (pitch in bytes) through colours (one 32-bit
// surface value per palette index). previous: the screen the surface shows
// now, as the last call drew it through its colours; only pixels whose index
// or whose colour changed since are written, in blocks of 4 pixels, so a
// palette step redraws only the pixels of the entries it changed. Each band
// of changed rows gives one rect, as wide as its changes. null (or no draw
// since the tables were built): the whole picture. clear: the borders around
// the picture are filled with border_colour first (after a resize or when the
// window lost its contents).
// Returns the number of rects written to rects (at most FRAME_SCALER_MAX_RECTS;
// the whole surface as one rect when clear is set).
int frame_scaler_draw(FrameScaler* scaler, const uint8_t* screen, const uint8_t* previous,
                      const uint32_t colours[256], uint8_t* pixels, int pitch, bool clear,
                      uint32_t border_colour, FrameRect* rects);
