#include "platform/frame_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Expands screen columns [first, last] of one row through the colours, each
// into factor pixels.
void expand_row(const uint8_t* row, int first, int last, int factor, const uint32_t colours[256],
                uint32_t* out) {
    switch (factor) {
        case 1:
            for (int x = first; x <= last; ++x) *out++ = colours[row[x]];
            break;
        case 2:
            for (int x = first; x <= last; ++x, out += 2) out[0] = out[1] = colours[row[x]];
            break;
        case 4:
            for (int x = first; x <= last; ++x, out += 4) out[0] = out[1] = out[2] = out[3] = colours[row[x]];
            break;
        default:
            for (int x = first; x <= last; ++x) {
                uint32_t colour = colours[row[x]];
                for (int k = 0; k < factor; ++k) *out++ = colour;
            }
            break;
    }
}

// Changes are written in whole blocks of this many screen pixels: at the
// default factor of 4 a block is one 64-byte line of the surface.
constexpr int RUN_BLOCK = 4;
static_assert(SCREEN_WIDTH % RUN_BLOCK == 0, "blocks tile a row");

// What tells a pixel that needs drawing: its index differs from the one the
// surface shows, or the colour of its index does (a palette step).
struct Changes {
    const uint8_t* before;   // the row the surface shows
    const bool* entry;       // entry[i]: colour i differs; null when none does
};

constexpr int ROW_BLOCKS = SCREEN_WIDTH / RUN_BLOCK;
static_assert(RUN_BLOCK == 4 && SCREEN_WIDTH % 8 == 0, "two blocks per 64-bit word");

// Marks the blocks of a row with a changed pixel: changed[b] for pixels
// 4b..4b+3. Returns whether any block changed. Indices are compared eight at
// a time; only a palette step looks up the pixels' entries.
bool mark_changed_blocks(const uint8_t* row, const Changes& changes, bool changed[ROW_BLOCKS]) {
    uint64_t any = 0;
    for (int x = 0; x < SCREEN_WIDTH; x += 8) {
        uint64_t a, b;
        std::memcpy(&a, row + x, 8);
        std::memcpy(&b, changes.before + x, 8);
        const uint64_t diff = a ^ b;
        changed[x / 4] = static_cast<uint32_t>(diff) != 0;
        changed[x / 4 + 1] = (diff >> 32) != 0;
        any |= diff;
    }
    if (!changes.entry) return any != 0;
    bool entries = false;
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        if (changes.entry[row[x]]) {
            changed[x / 4] = true;
            entries = true;
        }
    }
    return any != 0 || entries;
}

}  // namespace

void frame_scaler_prepare(FrameScaler* scaler, int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    scaler->surface_width = width;
    scaler->surface_height = height;
    VgaArea area = vga_shown_area(std::min(width, FRAME_SCALER_MAX_SIDE), std::min(height, FRAME_SCALER_MAX_SIDE));
    // Centred in the whole surface; a surface smaller than 320x240 shows the
    // middle of the picture.
    area.x = (width - area.width) / 2;
    area.y = (height - area.height) / 2;
    scaler->area = area;
    scaler->factor = area.width / SCREEN_WIDTH;
    scaler->colours_known = false;
    // Surface row y (area-relative) shows screen row y * 200 / height, so
    // screen row s starts at the first y with y * 200 >= s * height.
    for (int s = 0; s <= SCREEN_HEIGHT; ++s)
        scaler->row_first[s] = (s * area.height + SCREEN_HEIGHT - 1) / SCREEN_HEIGHT;
}

int frame_scaler_draw(FrameScaler* scaler, const uint8_t* screen, const uint8_t* previous,
                      const uint32_t colours[256], uint8_t* pixels, int pitch, bool clear,
                      uint32_t border_colour, FrameRect* rects) {
    const VgaArea& area = scaler->area;
    const int width = scaler->surface_width, height = scaler->surface_height;
    if (width <= 0 || height <= 0) return 0;
    if (clear) {
        for (int y = 0; y < height; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
            std::fill(row, row + width, border_colour);
        }
        previous = nullptr;
    }
    // The surface columns and rows the picture covers.
    const int visible_left = std::max(area.x, 0), visible_right = std::min(area.x + area.width, width);
    const int visible_top = std::max(area.y, 0), visible_bottom = std::min(area.y + area.height, height);
    if (visible_left >= visible_right || visible_top >= visible_bottom) return clear ? (rects[0] = {0, 0, width, height}, 1) : 0;

    // Against what the surface shows: the previous screen through the colours
    // of the last draw.
    bool entry_changed[256];
    bool any_entry_changed = false;
    if (previous && scaler->colours_known) {
        for (int i = 0; i < 256; ++i) {
            entry_changed[i] = colours[i] != scaler->shown_colours[i];
            any_entry_changed |= entry_changed[i];
        }
    } else {
        previous = nullptr;
    }
    std::memcpy(scaler->shown_colours, colours, sizeof scaler->shown_colours);
    scaler->colours_known = true;

    int count = 0;
    int band_top = -1, band_bottom = -1, band_left = 0, band_right = 0;  // surface coordinates
    auto close_band = [&] {
        if (band_top < 0) return;
        rects[count++] = FrameRect{band_left, band_top, band_right - band_left, band_bottom - band_top};
        band_top = -1;
    };
    for (int s = 0; s < SCREEN_HEIGHT; ++s) {
        const uint8_t* row = screen + s * SCREEN_WIDTH;
        const uint8_t* before = previous ? previous + s * SCREEN_WIDTH : nullptr;
        const Changes changes{before, any_entry_changed ? entry_changed : nullptr};
        const int top = std::max(area.y + scaler->row_first[s], visible_top);
        const int bottom = std::min(area.y + scaler->row_first[s + 1], visible_bottom);
        int row_left = width, row_right = 0;
        bool block_changed[ROW_BLOCKS];
        if (before && !mark_changed_blocks(row, changes, block_changed)) {
            close_band();
            continue;
        }
        // Runs of changed blocks of RUN_BLOCK pixels (the whole row when
        // drawing everything); unchanged blocks between them are not written.
        int b = 0;
        while (b < ROW_BLOCKS) {
            int run_first = 0, run_last = SCREEN_WIDTH - 1;
            if (before) {
                while (b < ROW_BLOCKS && !block_changed[b]) ++b;
                if (b == ROW_BLOCKS) break;
                run_first = b * RUN_BLOCK;
                while (b < ROW_BLOCKS && block_changed[b]) ++b;
                run_last = b * RUN_BLOCK - 1;
            } else {
                b = ROW_BLOCKS;
            }
            if (top >= bottom) break;
            int left = std::max(area.x + run_first * scaler->factor, visible_left);
            int right = std::min(area.x + (run_last + 1) * scaler->factor, visible_right);
            if (left >= right) continue;
            // Expand whole screen columns, then copy the visible part of them.
            int column_first = (left - area.x) / scaler->factor, column_last = (right - 1 - area.x) / scaler->factor;
            expand_row(row, column_first, column_last, scaler->factor, colours, scaler->row_pixels);
            const uint32_t* source = scaler->row_pixels + (left - area.x - column_first * scaler->factor);
            for (int y = top; y < bottom; ++y) {
                uint32_t* target = reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch) + left;
                std::memcpy(target, source, static_cast<size_t>(right - left) * 4);
            }
            row_left = std::min(row_left, left);
            row_right = std::max(row_right, right);
        }
        // A changed row that shows on no surface row (clipped away) neither
        // extends nor ends the band.
        if (row_left >= row_right) continue;
        if (band_top < 0) {
            band_top = top;
            band_left = row_left;
            band_right = row_right;
        } else {
            band_left = std::min(band_left, row_left);
            band_right = std::max(band_right, row_right);
        }
        band_bottom = bottom;
    }
    close_band();
    if (clear) {
        rects[0] = FrameRect{0, 0, width, height};
        return 1;
    }
    return count;
}
