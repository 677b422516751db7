// Inside the converter: the document as the builder makes it and the writer
// writes it. Outside programs see it only through gltf/gltf.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gltf/gltf.h"

using ExportTexture = GltfTexture;
using ExportOptions = GltfOptions;

// An image the document refers to by index: PNG bytes, or JPEG bytes
// where a map's own JPEG file is embedded as it is.
struct ExportImage {
    std::string name;  // short, ASCII: "slot3", "map0"
    std::vector<uint8_t> png;
    bool jpeg = false;
};

// The document before it is written: the JSON without buffer and image
// locations (the writer adds them to its own copy), the binary data, and
// the images in the order of the JSON's "images".
struct ExportDocument {
    nlohmann::ordered_json json;
    std::vector<uint8_t> bin;
    std::vector<ExportImage> images;
};

struct GltfDocument {
    ExportDocument document;
};

constexpr int64_t EXPORT_MAX_FRAMES = GLTF_MAX_FRAMES;

// Builds the document of `scene` (see gltf_build). False with a reason.
bool export_build(Scene* scene, const std::string& scene_file, const ExportOptions& options,
                  ExportDocument* out, std::string* error);

// The engine flags an export loads and samples with.
uint32_t export_engine_flags();

// Writes the document by the extension of `path` (see gltf_write_file).
bool export_write(const ExportDocument* document, const std::string& path, std::string* error);

// The .glb bytes of the document.
bool export_glb_bytes(const ExportDocument* document, std::vector<uint8_t>* out, std::string* error);

// True when `path` ends in .glb or .gltf (any case).
bool export_path_ok(const std::string& path);
