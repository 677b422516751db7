// Little-endian reads over a SceneFile. Each read checks the bytes left
// before the limit (the file's `size`, which the chunk and block walks narrow
// to the end of the chunk being read); a read that does not fit returns 0,
// sets the sticky `error` and leaves the position where it was, so a handler
// can read all its fields and test `error` once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scene/math/vec3.h"
#include "scene/scene_file.h"

inline size_t scn_file_left(const SceneFile* f) { return f->size - f->pos; }

// True when n more bytes can be read; otherwise marks the error.
inline bool scn_file_need(SceneFile* f, size_t n) {
    if (f->error || scn_file_left(f) < n) {
        f->error = true;
        return false;
    }
    return true;
}

inline bool scn_file_seek(SceneFile* f, size_t pos) {
    if (pos > f->size) {
        f->error = true;
        return false;
    }
    f->pos = pos;
    return true;
}

inline bool scn_file_skip(SceneFile* f, size_t n) {
    if (!scn_file_need(f, n)) return false;
    f->pos += n;
    return true;
}

// Raw little-endian loads from a pointer the caller has already checked; for
// arrays whose whole size was tested against the bytes left.
inline uint16_t scn_load_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t scn_load_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline float scn_load_float(const uint8_t* p) {
    uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline uint8_t scn_read_u8(SceneFile* f) {
    if (!scn_file_need(f, 1)) return 0;
    return f->data[f->pos++];
}

inline uint16_t scn_read_u16(SceneFile* f) {
    if (!scn_file_need(f, 2)) return 0;
    const uint8_t* p = f->data + f->pos;
    f->pos += 2;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t scn_read_u32(SceneFile* f) {
    if (!scn_file_need(f, 4)) return 0;
    const uint8_t* p = f->data + f->pos;
    f->pos += 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline int16_t scn_read_i16(SceneFile* f) { return static_cast<int16_t>(scn_read_u16(f)); }
inline int32_t scn_read_i32(SceneFile* f) { return static_cast<int32_t>(scn_read_u32(f)); }

inline float scn_read_float(SceneFile* f) {
    uint32_t bits = scn_read_u32(f);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Three floats as they stand (the engine's own format keeps engine axes).
inline void scn_read_vec3(SceneFile* f, Vec3* out) {
    out->x = scn_read_float(f);
    out->y = scn_read_float(f);
    out->z = scn_read_float(f);
}

// Three floats of a 3DS file: its (x, y, z) is the engine's (x, z, y).
inline void scn_read_vec3_swapped(SceneFile* f, Vec3* out) {
    out->x = scn_read_float(f);
    out->z = scn_read_float(f);
    out->y = scn_read_float(f);
}
