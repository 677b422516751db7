// The browser backend of the map decoders: PNG, JPEG and GIF as the page
// decoded them (maps/map_web.h), found again by their bytes. A picture the
// page has not handed in is reported as such.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "maps/map_codecs.h"
#include "maps/map_web.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define MAP_WEB_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define MAP_WEB_EXPORT
#endif

namespace {

struct WebPicture {
    std::vector<uint8_t> bytes;  // the file, to tell apart files of one hash
    std::string error;           // "" when decoded
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// FNV-1a, 64 bits, of the file's bytes.
uint64_t hash_of(const uint8_t* bytes, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

std::multimap<uint64_t, WebPicture>& pictures() {
    static std::multimap<uint64_t, WebPicture> table;
    return table;
}

const WebPicture* find(const uint8_t* bytes, size_t size) {
    auto range = pictures().equal_range(hash_of(bytes, size));
    for (auto it = range.first; it != range.second; ++it) {
        const std::vector<uint8_t>& b = it->second.bytes;
        if (b.size() == size && (size == 0 || std::memcmp(b.data(), bytes, size) == 0)) return &it->second;
    }
    return nullptr;
}

std::string given(const uint8_t* bytes, size_t size, MapFormat format, MapImage* out) {
    *out = MapImage{};
    const std::string name = map_format_name(format);
    const WebPicture* picture = find(bytes, size);
    if (picture == nullptr) return name + ": not decoded by the page";
    if (!picture->error.empty()) return name + ": " + picture->error;
    const std::string error = map_start_image(picture->width, picture->height, format, out);
    if (!error.empty()) return error;
    if (picture->rgba.size() != out->rgba.size()) {
        *out = MapImage{};
        return name + ": the page's pixels do not fit its size";
    }
    out->rgba = picture->rgba;
    // The browser does not say whether it met a fault it stepped past; the
    // structure checks of map_decode decide.
    out->clean = true;
    return "";
}

}  // namespace

std::string map_decode_png(const uint8_t* bytes, size_t size, MapImage* out) {
    return given(bytes, size, MAP_FORMAT_PNG, out);
}
std::string map_decode_jpeg(const uint8_t* bytes, size_t size, MapImage* out) {
    return given(bytes, size, MAP_FORMAT_JPEG, out);
}
std::string map_decode_gif(const uint8_t* bytes, size_t size, MapImage* out) {
    return given(bytes, size, MAP_FORMAT_GIF, out);
}

extern "C" MAP_WEB_EXPORT void map_web_add_decoded(const uint8_t* bytes, size_t size, int width, int height,
                                                   const uint8_t* rgba) {
    if (bytes == nullptr || rgba == nullptr || width <= 0 || height <= 0 || width > MAP_MOST_SIDE ||
        height > MAP_MOST_SIDE || static_cast<long long>(width) * height > MAP_MOST_PIXELS)
        return;
    if (find(bytes, size) != nullptr) return;
    WebPicture picture;
    picture.bytes.assign(bytes, bytes + size);
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
    pictures().emplace(hash_of(bytes, size), std::move(picture));
}

extern "C" MAP_WEB_EXPORT void map_web_add_failed(const uint8_t* bytes, size_t size, const char* error) {
    if (bytes == nullptr || find(bytes, size) != nullptr) return;
    WebPicture picture;
    picture.bytes.assign(bytes, bytes + size);
    picture.error = error != nullptr && *error ? error : "the browser cannot decode it";
    pictures().emplace(hash_of(bytes, size), std::move(picture));
}

extern "C" MAP_WEB_EXPORT void map_web_clear() { pictures().clear(); }
