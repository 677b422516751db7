// The viewer's looks of a scene: one palette for the picture, a texture page
// per material map and per shading colour, and for every mesh object the
// look of each of its faces, handed to the renderer through its looks hook
// (render/face_looks.h).
//
// A face whose material has a texture map that can be found and read is
// filled from that map (quantised into the palette) with the material's
// tiling and offset applied to its mapping coordinates. Every other face is
// environment-mapped with a highlight ramp in its material's diffuse colour
// (neutral grey without a material). Faces of two-sided materials are drawn
// from both sides. The palette is quantised from all of
// these, weighted by how many faces use each; entry 0 is the background.
//
// Objects named by --texture K or --env K keep the show's meaning: the
// object with id K is drawn from texture slot K (environment-mapped for
// --env), the first --texture file's palette is the picture's, and the file's
// own looks of the other objects are mapped into it.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/face_looks.h"
#include "scene/corner_normals.h"
#include "scene/scene_types.h"
#include "platform/picture_types.h"

constexpr int VIEWER_SLOT_COUNT = 100;  // the show's texture slots

struct ViewerSlotOptions {
    std::vector<std::pair<int, std::string>> textures;  // slot, .raw file
    std::vector<int> env_slots;
};

struct ViewerObjectLooks {
    RenderObjectLooks looks;
    std::vector<const RenderFaceLook*> face_looks;
    std::vector<float> corner_texels;  // 6 per face; empty when none is mapped
    // Environment-mapped faces are shaded by the corner normals of the
    // file's smoothing groups, worked out anew in camera space at every
    // frame (the hook fills these).
    CornerNormalPlan plan;
    std::vector<Vec3> positions;       // camera space, per vertex
    std::vector<Vec3> corner_normals;  // 3 per face
};

struct ViewerLooks {
    Palette palette;
    std::deque<std::vector<uint8_t>> pages;  // 65536 texels each
    std::deque<RenderFaceLook> looks;
    std::unordered_map<const MeshObject*, ViewerObjectLooks> objects;
    // Maps that could not be used, one line each ("map X of material Y: ...").
    std::vector<std::string> notes;
};

// The background's palette entry 0 (6-bit components): a dark blue grey, so
// that black materials still stand out.
constexpr uint8_t VIEWER_BACKGROUND[3] = {5, 6, 9};

// Builds the looks of the scene's mesh objects as loaded from scene_file.
// The show's texture slots named by the options must be filled already
// (render_commands does that); slot_palette is the palette of the first
// --texture file, null when none was given. Never fails: what cannot be
// read is shaded instead and noted.
void viewer_build_looks(const Scene* scene, const std::string& scene_file, const ViewerSlotOptions& slots,
                        const Palette* slot_palette, ViewerLooks* out);

// The renderer's looks hook over a ViewerLooks (the context): the object's
// looks, or null for an object it has none for or that is hidden at the
// frame (hide track) or marked hidden in the file.
const RenderObjectLooks* viewer_object_looks(const MeshObject* object, void* context);

// The texel coordinates of one face's corners on a map with its tiling,
// offset and angle (scene/map_transform.h), moved by whole pages so that the
// face's smallest u and v lie in 0..256; the filler tiles the page.
// Coordinates that are not finite count as 0.
void viewer_face_texels(const Vertex* const corners[3], const TextureMap& map, float out[6]);
