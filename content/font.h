// Anti-aliased text for the pack's pictures, drawn with FreeType from the
// DejaVu fonts (Debian's fonts-dejavu-core).
//
// Text is drawn into a Coverage: one float 0..1 per pixel, how much of the
// pixel the glyphs cover. Pictures turn coverage into colours themselves (a
// palette ramp, an outline, a shadow). Glyph sizes are given in pixels, width
// and height apart, since the show's pixels are 1.2 times as tall as wide:
// a height of width / 1.2 gives letters of their designed shape on screen.
#pragma once

#include <string>
#include <vector>

// An open font face. Not copyable in meaning: open once, close once.
struct Font {
    void* library = nullptr;  // FT_Library
    void* face = nullptr;     // FT_Face
    std::string path;
};

// Where the font file of this name is: the Debian folder of the DejaVu
// fonts first, then the common font folders, then every folder below
// /usr/share/fonts and /usr/local/share/fonts. Empty when none has it.
std::string font_find(const std::string& file_name);

// Opens the font file of this name (found with font_find); false with a
// reason when it is missing or FreeType cannot read it.
bool font_open(const std::string& file_name, Font* font, std::string* error);
void font_close(Font* font);

struct TextStyle {
    int pixel_width;   // nominal em width in pixels
    int pixel_height;  // nominal em height in pixels
    int tracking;      // extra pixels after each glyph
};

struct Coverage {
    int width = 0;
    int height = 0;
    std::vector<float> alpha;  // pixel (x, y) at y * width + x
};

Coverage coverage_make(int width, int height);

// The inked box of a text whose pen starts at (0, 0) on the baseline, in
// pixels: left and right columns (right exclusive), top and bottom rows
// (bottom exclusive, y downwards, so top is negative above the baseline).
struct TextBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Measures UTF-8 text; false with a reason when a glyph cannot be rendered.
bool font_measure(Font* font, const std::string& text, const TextStyle& style, TextBox* box,
                  std::string* error);

// Draws UTF-8 text with its pen starting at column x on the baseline row;
// each pixel keeps the larger of its coverage and the glyph's. Pixels outside
// the target are dropped.
bool font_draw(Font* font, const std::string& text, const TextStyle& style, int x, int baseline,
               Coverage* target, std::string* error);
