// A bounded little-endian cursor over a scene file held in memory. Reads past
// the end or past the current limit fail softly: they return 0, set the
// sticky `error`, and never touch memory outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

struct SceneFile {
    const uint8_t* data;
    size_t size;  // bytes present
    size_t pos;   // current offset, never above size
    bool error;   // sticky: a read or seek failed
};
