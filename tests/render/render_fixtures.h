// Small 3DS scenes for the renderer's tests: a textured quad facing the
// cameras, moving along x over frames 0..100, with optional cameras and
// odd meshes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SceneOptions {
    bool rolli = true;
    bool camera01 = true;
    bool camera01_is_a_mesh = false;  // a mesh takes the name instead
    bool strange_mesh = false;        // a mesh of NaN, huge and eye-point corners
};

// "rolli" looks at the quad from the left and above, "Camera01" straight on.
std::vector<uint8_t> scene_bytes(const SceneOptions& plan);
// Writes the scene into the test's temporary folder; returns its path.
std::string write_scene(const std::string& name, const SceneOptions& plan);
