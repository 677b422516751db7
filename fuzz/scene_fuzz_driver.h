// One fuzz run over a scene file: world, then motion, then a few frames of
// updates through a camera with the show's flags and again with the scene
// tool's static placement, then everything released.
#pragma once

#include <cstddef>
#include <cstdint>

void fuzz_scene_bytes(const char* file_name, const uint8_t* data, size_t size);
