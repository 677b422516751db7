#include "gltf/names.h"

std::string gltf_utf8_name(const char* name) {
    std::string out;
    if (!name) return out;
    // Latin-1 maps one to one onto the first 256 code points: bytes above
    // 127 take two UTF-8 bytes.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return out;
}
