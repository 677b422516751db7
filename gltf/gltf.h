// The glTF 2.0 converter: a scene loaded by the engine as a glTF document,
// written to a file or into bytes in memory.
//
// What a document holds. The world's mesh objects, dummies, cameras and
// lights as nodes, and their motion sampled through the engine's own update
// at every whole frame of the scene's range, so that what a glTF viewer
// shows at a frame is what the engine computes there. Axes: an engine point
// (x, y, z) is the glTF point (x, y, -z) (the file's (x, z, -y)); units are
// the file's. Objects under objects hang under their parent's node, as the
// update composes them; every other node sits at the root with its world
// motion. Hidden keys become a stepped scale of 0 on the child node that
// holds the mesh, morph keys morph targets with a weights channel; cameras
// look along their -Z axis toward the target; lights are
// KHR_lights_punctual. Materials' maps are looked up beside the scene file
// as the viewer finds them.
//
// Use. Load the scene with the engine flags of gltf_engine_flags(), build,
// write, free:
//   scn_init(gltf_engine_flags());
//   Scene* scene = nullptr;
//   scn_alloc_scene(&scene);
//   scn_load_world("file.3ds", scene);   // each returns SCN_OK or a code
//   scn_load_motion("file.3ds", scene);
//   std::string error;
//   GltfDocument* document = gltf_build(scene, "file.3ds", GltfOptions{}, &error);
//   if (!document || !gltf_write_file(document, "file.glb", &error)) ...error...
//   gltf_free(document);
//   scn_free_world(scene); scn_free_motion(scene); std::free(scene);
// or all of it in one call: gltf_convert_file("file.3ds", "file.glb", {}, &error).
//
// Rules. Building works on the engine's program-wide state (it makes the
// scene current and sets its frames), so one conversion runs at a time in a
// program. A failure is false (or null) with a reason in *error, one line
// that names the file. A document is not changed by writing it: it can be
// written any number of times, to files and to bytes, the same each time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/scene.h"

// A texture given for texture slot `slot` (the object with that id), as the
// show fills it: a .raw file of 256x256 palette indices with its palette.
struct GltfTexture {
    int slot;
    std::string file;
};

struct GltfOptions {
    double fps = 30.0;  // time = (frame - first frame) / fps
    std::vector<GltfTexture> textures;
};

// A built document; made by gltf_build, released by gltf_free.
struct GltfDocument;

// The most frames a document samples; a longer range is refused.
constexpr int64_t GLTF_MAX_FRAMES = 200000;

// The engine flags a scene is loaded and sampled with.
uint32_t gltf_engine_flags();

// The document of `scene`, which was loaded from `scene_file` (its name
// names the animation; its folder holds the materials' maps). The scene is
// made current and updated at every frame of its range. Null with a reason
// on failure.
GltfDocument* gltf_build(Scene* scene, const std::string& scene_file, const GltfOptions& options,
                         std::string* error);
void gltf_free(GltfDocument* document);

// True when `path` ends in .glb or .gltf (any case).
bool gltf_path_ok(const std::string& path);

// Writes the document as a binary .glb with everything inside, or as a
// .gltf with its .bin and images beside it (NAME.bin, NAME_map0.png, ...),
// by the extension of `path`. Every file goes to a temporary file in its
// folder first and is renamed when all are complete: the output is written
// whole or not at all.
bool gltf_write_file(const GltfDocument* document, const std::string& path, std::string* error);

// The .glb file's bytes, the same as gltf_write_file writes to a .glb.
bool gltf_write_glb(const GltfDocument* document, std::vector<uint8_t>* out, std::string* error);

// Loads `scene_file` through the engine, builds its document and writes it
// to `out_path`; the engine is left started with no scene. A file the engine
// refuses gives "FILE: <the engine's message>".
bool gltf_convert_file(const std::string& scene_file, const std::string& out_path, const GltfOptions& options,
                       std::string* error);

// What a scene holds, or what its document carries of it:
//   meshes     mesh objects with faces (in a document: its meshes)
//   faces      their triangles
//   cameras, lights
//   materials  the file's materials (a document's materials, one per way a
//              material is drawn: mapped or not, and a neutral one for faces
//              without a material)
//   maps       materials that name a texture map (a document's images)
//   frames     whole frames of the range the engine accepts, 0 without
//              motion (a document's animation samples, 0 without animation)
struct GltfCounts {
    int64_t meshes = 0;
    int64_t faces = 0;
    int64_t cameras = 0;
    int64_t lights = 0;
    int64_t materials = 0;
    int64_t maps = 0;
    int64_t frames = 0;
};
void gltf_count_scene(const Scene* scene, GltfCounts* out);
void gltf_count_document(const GltfDocument* document, GltfCounts* out);

// A material's map that the document goes without: not found beside the
// scene file, or found and not readable (the decoder's reason).
struct GltfMapProblem {
    std::string material;  // UTF-8
    std::string map;       // the name the file gives
    std::string reason;    // "not found", or why it could not be read
};
std::vector<GltfMapProblem> gltf_map_problems(const Scene* scene, const std::string& scene_file,
                                              const GltfDocument* document);

// An element name (the file's bytes, read as Latin-1) as UTF-8, as the
// document carries it; null gives "".
std::string gltf_utf8_name(const char* name);
