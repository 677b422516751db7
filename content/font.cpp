// FreeType text into coverage maps.
#include "content/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

namespace {

// Decodes UTF-8 into code points; a malformed byte stands for itself.
std::vector<uint32_t> decode_utf8(const std::string& text) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte alone decides how many bytes follow. A stray continuation byte, 0x80 to
        // 0xBF, gets none and so passes through as its own value.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // The shifted mask strips the length bits from the lead byte. For C3 A9, extra is 1 and
        // the mask 0x1F, leaving 3; the loop then makes (3 << 6) | 0x29, which is 0xE9.
        uint32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        // A sequence cut short by the end of the text counts as malformed, and the loop below then
        // never reads past the end.
        bool ok = i + extra < text.size() || extra == 0;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(c);
            // Only the bad lead byte is consumed, so what follows is decoded afresh: C3 41 yields
            // 0xC3 and then the letter A.
            i += 1;
        } else {
            out.push_back(cp);
            i += static_cast<size_t>(extra) + 1;
        }
    }
    return out;
}

// The rendered bitmap of one glyph with its top-left corner at (left, top)
// in pixels relative to the pen origin on the baseline.
using GlyphSink = std::function<void(const FT_Bitmap& bitmap, int left, int top)>;

// Walks the pen through the text and hands each rendered glyph to the sink. Measuring and drawing
// both go through here, so they agree on every position for the same style and starting x. The
// bitmap belongs to the face's glyph slot, which the next load overwrites, so a sink must finish
// with it before returning. A failure part way comes after earlier glyphs have already reached the
// sink.
bool layout_text(Font* font, const std::string& text, const TextStyle& style, int x,
                 const GlyphSink& sink, std::string* error) {
    FT_Face face = static_cast<FT_Face>(font->face);
    if (!face) {
        *error = "font is not open";
        return false;
    }
    if (style.pixel_width <= 0 || style.pixel_height <= 0 ||
        FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(style.pixel_width),
                           static_cast<FT_UInt>(style.pixel_height)) != 0) {
        *error = font->path + ": cannot be set to " + std::to_string(style.pixel_width) + "x" +
                 std::to_string(style.pixel_height) + " pixels";
        return false;
    }
    // FreeType gives kerning and advances in 1/64 pixel, so x here and the tracking below are
    // scaled by 64 to match.
    long pen = static_cast<long>(x) * 64;  // 26.6
    FT_UInt previous = 0;
    for (uint32_t cp : decode_utf8(text)) {
        FT_UInt glyph = FT_Get_Char_Index(face, cp);
        // Index 0 is FreeType's missing glyph, so no kerning is looked up beside one, nor before
        // the first character.
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0)
                pen += kern.x;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_LIGHT) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            *error = font->path + ": cannot render character " + std::to_string(cp);
            return false;
        }
        FT_GlyphSlot slot = face->glyph;
        // Adding 32 before the shift rounds to the nearest pixel: a pen of 100 (1.56 pixels) lands
        // on column 2, one of 90 (1.41) on column 1. The pen itself stays unrounded. FreeType
        // counts bitmap_top upwards from the baseline, hence the minus sign for rows that grow
        // downwards.
        sink(slot->bitmap, static_cast<int>((pen + 32) >> 6) + slot->bitmap_left,
             -slot->bitmap_top);
        pen += slot->advance.x + static_cast<long>(style.tracking) * 64;
        previous = glyph;
    }
    return true;
}

}  // namespace

std::string font_find(const std::string& file_name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    static const char* const folders[] = {
        "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
        "/usr/share/fonts/TTF",             "/usr/share/fonts/truetype",
        "/usr/local/share/fonts",           "/usr/share/fonts",
    };
    for (const char* folder : folders) {
        fs::path candidate = fs::path(folder) / file_name;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    // Anywhere below the font roots; the smallest path wins so the choice
    // does not depend on the order the folders are listed in.
    std::string found;
    for (const char* root : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            ec);
        // A root that does not exist or cannot be opened is passed over; the error code form keeps
        // it from throwing.
        if (ec) continue;
        for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            if (it->path().filename() == file_name && it->is_regular_file(ec)) {
                std::string path = it->path().string();
                if (found.empty() || path < found) found = path;
            }
        }
        // The roots are not compared with each other: a match under the first ends the search
        // before the second is walked.
        if (!found.empty()) return found;
    }
    return found;
}

// Closes whatever the Font held first, so its fields must be null or come from an earlier open.
// They are filled only once every step has succeeded, so a failed call leaves the Font closed.
bool font_open(const std::string& file_name, Font* font, std::string* error) {
    font_close(font);
    std::string path = font_find(file_name);
    if (path.empty()) {
        *error = "font " + file_name + " not found (install fonts-dejavu-core)";
        return false;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        *error = "FreeType cannot start";
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        // The Font does not own the library yet, so font_close could not release it later.
        FT_Done_FreeType(library);
        *error = path + ": not a font FreeType can read";
        return false;
    }
    font->library = library;
    font->face = face;
    font->path = path;
    return true;
}

// The face must go first, because FT_Done_FreeType also destroys the faces of its library.
// Clearing the pointers makes a second call harmless.
void font_close(Font* font) {
    if (font->face) FT_Done_Face(static_cast<FT_Face>(font->face));
    if (font->library) FT_Done_FreeType(static_cast<FT_Library>(font->library));
    font->face = nullptr;
    font->library = nullptr;
    font->path.clear();
}

Coverage coverage_make(int width, int height) {
    Coverage c;
    c.width = width;
    c.height = height;
    // The cast comes before the multiplication so that the product is formed in size_t, not in
    // int.
    c.alpha.assign(static_cast<size_t>(width) * height, 0.0f);
    return c;
}

bool font_measure(Font* font, const std::string& text, const TextStyle& style, TextBox* box,
                  std::string* error) {
    bool any = false;
    TextBox b;
    auto sink = [&](const FT_Bitmap& bitmap, int left, int top) {
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned col = 0; col < bitmap.width; ++col) {
                // Pixels without ink are ignored, so blank margins and spaces do not widen the
                // box. A text with no ink at all succeeds with a box of zeros.
                if (bitmap.buffer[row * bitmap.pitch + col] == 0) continue;
                int x = left + static_cast<int>(col), y = top + static_cast<int>(row);
                if (!any) {
                    // The box starts from the first inked pixel. Growing it from zeros would
                    // always take in the origin, so ink starting at column 3 would still report a
                    // left of 0.
                    b = TextBox{x, y, x + 1, y + 1};
                    any = true;
                }
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
        }
    };
    if (!layout_text(font, text, style, 0, sink, error)) return false;
    *box = b;
    return true;
}

bool font_draw(Font* font, const std::string& text, const TextStyle& style, int x, int baseline,
               Coverage* target, std::string* error) {
    auto sink = [&](const FT_Bitmap& bitmap, int left, int top) {
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            // The sink's top is negative above the baseline: with baseline 100 and top -12, the
            // first bitmap row lands on row 88.
            int y = baseline + top + static_cast<int>(row);
            if (y < 0 || y >= target->height) continue;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                int px = left + static_cast<int>(col);
                if (px < 0 || px >= target->width) continue;
                float a = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                float& dst = target->alpha[static_cast<size_t>(y) * target->width + px];
                // Taking the larger value, not the sum, keeps coverage within 1 where neighbouring
                // glyphs overlap.
                dst = std::max(dst, a);
            }
        }
    };
    return layout_text(font, text, style, x, sink, error);
}
