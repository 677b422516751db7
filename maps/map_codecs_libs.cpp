// The desktop backend of the map decoders: PNG through libpng, JPEG through
// libjpeg-turbo, GIF through giflib, the libraries Debian keeps
// security-maintained. Each reads from the bytes in memory and fails softly:
// libpng and libjpeg report a fault by a long jump back to the decoder,
// which keeps every C++ object out of the frame it jumps over.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "maps/map_codecs.h"

// --- PNG ---------------------------------------------------------------

namespace {

struct PngRead {
    const uint8_t* bytes;
    size_t size;
    size_t pos;
    char error[200];
    int warnings;
};

void png_read_bytes(png_structp png, png_bytep to, png_size_t count) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (r->size - r->pos < count) {
        std::snprintf(r->error, sizeof r->error, "cut short");
        png_error(png, "cut short");
    }
    std::memcpy(to, r->bytes + r->pos, count);
    r->pos += count;
}

void png_fault(png_structp png, png_const_charp message) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    if (r->error[0] == 0) std::snprintf(r->error, sizeof r->error, "%s", message);
    png_longjmp(png, 1);
}

void png_warning_seen(png_structp png, png_const_charp) { ++static_cast<PngRead*>(png_get_error_ptr(png))->warnings; }

// Reads the head; 0 when fine, with the size in *width, *height.
// No C++ objects live here: png_fault jumps back into this frame.
int png_read_head(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return 1;
    png_set_user_limits(png, MAP_MOST_SIDE, MAP_MOST_SIDE);
    // Text and other chunks of no use to a map are skipped unread, so a
    // file full of them costs no memory.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // So are the colour-space chunks: a map's samples are taken as they
    // are (glTF takes them as sRGB), and libpng's complaints about a
    // profile say nothing about the picture.
    static const png_byte ignored[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0,
                                       's', 'P', 'L', 'T', 0, 'e', 'X', 'I', 'f', 0, 't', 'I', 'M', 'E', 0,
                                       'b', 'K', 'G', 'D', 0, 'h', 'I', 'S', 'T', 0, 'p', 'H', 'Y', 's', 0,
                                       'o', 'F', 'F', 's', 0, 'p', 'C', 'A', 'L', 0, 's', 'C', 'A', 'L', 0,
                                       's', 'B', 'I', 'T', 0, 'i', 'C', 'C', 'P', 0, 'c', 'H', 'R', 'M', 0,
                                       'g', 'A', 'M', 'A', 0, 's', 'R', 'G', 'B', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored, sizeof ignored / 5);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    // Every kind becomes 8-bit RGBA: palette and low-depth grey expanded,
    // tRNS as alpha, 16 bits cut to their high byte, grey to RGB, an opaque
    // alpha added where there is none; interlaced passes put together.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == static_cast<size_t>(*width) * 4 ? 0 : 2;
}

int png_read_pixels(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return 1;
    png_read_image(png, rows);
    return 0;
}

// The chunks after the pixels, to their end: only whether they are sound.
int png_read_tail(png_structp png) {
    if (setjmp(png_jmpbuf(png))) return 1;
    png_read_end(png, nullptr);
    return 0;
}

}  // namespace

std::string map_decode_png(const uint8_t* bytes, size_t size, MapImage* out) {
    *out = MapImage{};
    PngRead r{bytes, size, 0, {0}, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, png_fault, png_warning_seen);
    if (png == nullptr) return "PNG: no memory for the decoder";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "PNG: no memory for the decoder";
    }
    png_set_read_fn(png, &r, png_read_bytes);
    png_uint_32 width = 0, height = 0;
    std::string error;
    const int head = png_read_head(png, info, &width, &height);
    if (head == 0) error = map_start_image(width, height, MAP_FORMAT_PNG, out);
    if (head == 0 && error.empty()) {
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = &out->rgba[static_cast<size_t>(y) * width * 4];
        if (png_read_pixels(png, rows.data()) == 0) {
            const bool tail_sound = png_read_tail(png) == 0;
            out->clean = tail_sound && r.warnings == 0;
        } else {
            error = std::string("PNG: ") + r.error;
        }
    } else if (head != 0) {
        error = head == 2 ? "PNG: unexpected row size" : std::string("PNG: ") + r.error;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!error.empty()) *out = MapImage{};
    return error;
}

// --- JPEG --------------------------------------------------------------

namespace {

// More scans than this in a progressive file is a decoder's time sink, not
// a picture: real encoders write about a dozen.
constexpr int JPEG_MOST_SCANS = 500;

struct JpegFault {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char error[JMSG_LENGTH_MAX];
    int warnings;
    bool cut;  // the data ended before the picture did
};

void jpeg_fault(j_common_ptr cinfo) {
    auto* f = reinterpret_cast<JpegFault*>(cinfo->err);
    if (f->error[0] == 0) (*cinfo->err->format_message)(cinfo, f->error);
    std::longjmp(f->jump, 1);
}

void jpeg_message(j_common_ptr cinfo, int level) {
    auto* f = reinterpret_cast<JpegFault*>(cinfo->err);
    if (level >= 0) return;  // trace messages
    ++f->warnings;
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) f->cut = true;
}

void jpeg_scans_bounded(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->progressive_mode && d->input_scan_number > JPEG_MOST_SCANS) {
        auto* f = reinterpret_cast<JpegFault*>(cinfo->err);
        std::snprintf(f->error, sizeof f->error, "more than %d scans", JPEG_MOST_SCANS);
        std::longjmp(f->jump, 1);
    }
}

// The steps of a decode that can fail, each behind its own jump target; no
// C++ objects in these frames.
int jpeg_create(j_decompress_ptr d, JpegFault* f) {
    if (setjmp(f->jump)) return 1;
    jpeg_create_decompress(d);
    // libjpeg's own working memory, beside the picture itself: enough for
    // the coefficients of a progressive picture of MAP_MOST_PIXELS.
    d->mem->max_memory_to_use = 1L << 30;
    return 0;
}

int jpeg_read_head(j_decompress_ptr d, JpegFault* f, const uint8_t* bytes, size_t size) {
    if (setjmp(f->jump)) return 1;
    jpeg_mem_src(d, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(d, TRUE);
    return 0;
}

int jpeg_start(j_decompress_ptr d, JpegFault* f, bool cmyk) {
    if (setjmp(f->jump)) return 1;
    d->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(d);
    return d->output_components == 4 ? 0 : 2;
}

int jpeg_read_rows(j_decompress_ptr d, JpegFault* f, uint8_t* rgba) {
    if (setjmp(f->jump)) return 1;
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = rgba + static_cast<size_t>(d->output_scanline) * d->output_width * 4;
        if (jpeg_read_scanlines(d, &row, 1) != 1) return 1;
        if (f->cut) return 3;
    }
    return 0;
}

int jpeg_finish(j_decompress_ptr d, JpegFault* f) {
    if (setjmp(f->jump)) return 1;
    jpeg_finish_decompress(d);
    return 0;
}

}  // namespace

std::string map_decode_jpeg(const uint8_t* bytes, size_t size, MapImage* out) {
    *out = MapImage{};
    jpeg_decompress_struct d;
    std::memset(&d, 0, sizeof d);
    JpegFault f;
    std::memset(&f, 0, sizeof f);
    d.err = jpeg_std_error(&f.manager);
    f.manager.error_exit = jpeg_fault;
    f.manager.emit_message = jpeg_message;
    jpeg_progress_mgr progress;
    std::memset(&progress, 0, sizeof progress);
    progress.progress_monitor = jpeg_scans_bounded;
    if (jpeg_create(&d, &f) != 0) {
        jpeg_destroy_decompress(&d);
        return std::string("JPEG: ") + f.error;
    }
    d.progress = &progress;

    std::string error;
    if (jpeg_read_head(&d, &f, bytes, size) != 0) {
        error = f.cut ? "JPEG: cut short" : std::string("JPEG: ") + f.error;
    } else {
        const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
        error = map_start_image(d.image_width, d.image_height, MAP_FORMAT_JPEG, out);
        int step = 0;
        if (error.empty()) step = jpeg_start(&d, &f, cmyk);
        if (error.empty() && step == 0) step = jpeg_read_rows(&d, &f, out->rgba.data());
        if (error.empty() && step == 0) {
            if (cmyk) {
                // Adobe's writers store CMYK inverted (255 is no ink), as
                // nearly every CMYK JPEG is: red = C x K / 255, and so on.
                for (size_t i = 0; i < out->rgba.size(); i += 4) {
                    uint8_t* p = &out->rgba[i];
                    const unsigned k = p[3];
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * k + 127) / 255);
                    p[3] = 255;
                }
            }
            const bool finished = jpeg_finish(&d, &f) == 0;
            out->clean = finished && f.warnings == 0 && !d.arith_code;
        } else if (error.empty()) {
            error = step == 2 ? "JPEG: unexpected pixel size"
                    : f.cut   ? "JPEG: cut short"
                              : std::string("JPEG: ") + f.error;
        }
    }
    jpeg_destroy_decompress(&d);
    if (!error.empty()) *out = MapImage{};
    return error;
}

// --- GIF ---------------------------------------------------------------

namespace {

struct GifRead {
    const uint8_t* bytes;
    size_t size;
    size_t pos;
};

int gif_read_bytes(GifFileType* gif, GifByteType* to, int count) {
    auto* r = static_cast<GifRead*>(gif->UserData);
    if (count <= 0) return 0;
    const size_t n = std::min(static_cast<size_t>(count), r->size - r->pos);
    std::memcpy(to, r->bytes + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

std::string gif_error(int code) {
    if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) return "GIF: cut short";
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text ? text : "unreadable");
}

}  // namespace

std::string map_decode_gif(const uint8_t* bytes, size_t size, MapImage* out) {
    *out = MapImage{};
    GifRead r{bytes, size, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&r, gif_read_bytes, &code);
    if (gif == nullptr) return gif_error(code);
    auto fail = [&](const std::string& error) {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
        *out = MapImage{};
        return error;
    };

    // The picture is the file's first image on its logical screen; the
    // screen around it is transparent. The transparent index comes from a
    // graphic control extension before the image.
    int transparent = -1;
    while (true) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return fail(gif_error(gif->Error));
        if (record == TERMINATE_RECORD_TYPE) return fail("GIF: no picture in the file");
        if (record == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &function, &block) == GIF_ERROR) return fail(gif_error(gif->Error));
            if (function == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
                transparent = (block[1] & 1) ? block[4] : -1;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return fail(gif_error(gif->Error));
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(gif_error(gif->Error));
        break;
    }

    const GifImageDesc& image = gif->Image;
    const long long left = image.Left, top = image.Top, width = image.Width, height = image.Height;
    if (width <= 0 || height <= 0) return fail("GIF: a picture of no pixels");
    long long screen_width = gif->SWidth, screen_height = gif->SHeight;
    long long at_x = left, at_y = top;
    // A first image that does not fit the screen the file gives (or a screen
    // of no size) is shown on a screen of its own size.
    if (left + width > screen_width || top + height > screen_height) {
        screen_width = width, screen_height = height;
        at_x = at_y = 0;
    }
    std::string error = map_start_image(screen_width, screen_height, MAP_FORMAT_GIF, out);
    if (!error.empty()) return fail(error);

    const ColorMapObject* colours = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    // Without any colour table the indices are shown as grey levels.
    uint8_t palette[256 * 4];
    for (int i = 0; i < 256; ++i) {
        uint8_t* p = &palette[4 * i];
        if (colours == nullptr) {
            p[0] = p[1] = p[2] = static_cast<uint8_t>(i);
        } else if (i < colours->ColorCount && colours->Colors != nullptr) {
            p[0] = colours->Colors[i].Red, p[1] = colours->Colors[i].Green, p[2] = colours->Colors[i].Blue;
        } else {
            p[0] = p[1] = p[2] = 0;
        }
        p[3] = 255;
    }
    if (transparent >= 0) std::memset(&palette[4 * transparent], 0, 4);

    std::vector<GifPixelType> line(static_cast<size_t>(width));
    // Interlaced images come in four passes: rows 0, 8, ...; 4, 12, ...;
    // 2, 6, ...; 1, 3, ...
    static const int pass_start[] = {0, 4, 2, 1}, pass_step[] = {8, 8, 4, 2};
    const int passes = image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = image.Interlace ? pass_start[pass] : 0, step = image.Interlace ? pass_step[pass] : 1;
        for (long long y = start; y < height; y += step) {
            if (DGifGetLine(gif, line.data(), static_cast<int>(width)) == GIF_ERROR)
                return fail(gif_error(gif->Error));
            uint8_t* row = &out->rgba[4 * ((at_y + y) * screen_width + at_x)];
            for (long long x = 0; x < width; ++x) std::memcpy(row + 4 * x, &palette[4 * line[x]], 4);
        }
    }
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
    return "";
}
