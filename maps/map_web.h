// The browser build's way in to the map decoders (map_codecs_web.cpp): the
// page decodes each picture file it was given with createImageBitmap (with
// premultiplyAlpha "none" and colorSpaceConversion "none") and hands the
// pixels in here before the scene is opened; map_decode then gives them back
// for the same bytes. PNG, JPEG and GIF take this way; TGA, BMP and SGI are
// read by our own readers in every build.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// The picture the page decoded from the file bytes `bytes`: `width` x
// `height` RGBA pixels, row 0 at the top, straight alpha. Kept (copied)
// until map_web_clear.
void map_web_add_decoded(const uint8_t* bytes, size_t size, int width, int height, const uint8_t* rgba);
// The page could not decode these bytes: `error` is what the browser said.
void map_web_add_failed(const uint8_t* bytes, size_t size, const char* error);
// Forgets every picture handed in.
void map_web_clear();
}
