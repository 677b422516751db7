// glTF 2.0 export of a loaded scene: the world's mesh objects, dummies,
// cameras and lights as nodes, and their motion sampled through the engine's
// own update at every whole frame of the scene's range.
//
// Axes: an engine point (x, y, z) is the glTF point (x, y, -z) (the file's
// (x, z, -y)); units are the file's. Objects under objects hang under their
// parent's node, as the update composes them; every other node sits at the
// root with its world motion. Hidden keys become a stepped scale of 0 on the
// child node that holds the mesh, morph keys become morph targets with a
// weights channel, cameras look along their -Z axis toward the target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/scene.h"

// A texture given for texture slot `slot` (the object with that id): a
// .raw file of 256x256 palette indices with its palette.
struct ExportTexture {
    int slot;
    std::string file;
};

struct ExportOptions {
    double fps = 30.0;
    std::vector<ExportTexture> textures;
};

// An image the document refers to by index, as PNG bytes.
struct ExportImage {
    std::string name;  // short, ASCII: "slot3", "map0"
    std::vector<uint8_t> png;
};

// The document before it is written: the JSON without buffer and image
// locations (the writer adds them), the binary data, and the images in the
// order of the JSON's "images".
struct ExportDocument {
    nlohmann::ordered_json json;
    std::vector<uint8_t> bin;
    std::vector<ExportImage> images;
};

// The most frames an export samples; a longer range is refused.
constexpr int64_t EXPORT_MAX_FRAMES = 200000;

// Builds the document of the current scene, which was loaded from
// `scene_file` (its name names the animation; its folder holds the
// materials' maps) with the engine flags of export_engine_flags(). The scene
// is updated at every frame of its range. False with a reason on failure.
bool export_build(Scene* scene, const std::string& scene_file, const ExportOptions& options,
                  ExportDocument* out, std::string* error);

// The engine flags an export loads and samples with.
uint32_t export_engine_flags();

// Writes the document as a binary .glb with everything inside, or as a
// .gltf with its .bin and images beside it, by the extension of `path`
// (without regard to case). Every file is written to a temporary file in its
// folder first and renamed when all are complete: the output is written
// whole or not at all. False with a reason on failure.
bool export_write(ExportDocument* document, const std::string& path, std::string* error);

// True when `path` ends in .glb or .gltf (any case).
bool export_path_ok(const std::string& path);
