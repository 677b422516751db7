// Face looks chosen by a program rather than by the show's rule.
//
// The show fills texture slot k for the mesh object whose id is k, and every
// face of an object is drawn from that slot. A viewer of arbitrary files needs
// more: objects of any id, a look per face (each face in its own material),
// texel coordinates of its own per face (a material's tiling and offset), and
// objects it leaves out. It sets render_looks; while the hook's function is
// null (the default, and all the show ever has), the renderer follows the
// show's rule exactly.
#pragma once

#include <cstdint>

#include "scene/scene_types.h"

// How one face is filled.
struct RenderFaceLook {
    const uint8_t* page;  // 256x256 texels, texel 0 transparent; null: the face is not drawn
    int32_t env_mapped;   // 1: texel coordinates from the camera-space normals
    // 1: drawn from both sides: a face turned away from the eye is drawn with
    // its corners in the other order (and, environment-mapped, with its
    // normals turned round), since the filler draws only faces turned to it.
    int32_t two_sided;
    // Transparency as far as 256 colours allow: of every 4x4 block of the
    // picture's pixels, this many (0..16) are left showing what lies behind
    // the face, in an ordered dither. 0, the default, draws the face whole.
    int32_t clear16;
};

// The looks of one mesh object's faces.
struct RenderObjectLooks {
    // face_looks[f] is the look of faces[f]; the object holds face_count of them.
    const RenderFaceLook* const* face_looks;
    // For the faces that are not environment-mapped: 6 floats per face, the
    // texel coordinates (u, v) of corners a, b, c, used as they are (the
    // filler tiles the page, so they may run past 255). Null: each corner
    // takes its vertex's own coordinates as the show does.
    const float* corner_texels;
    // Some face is environment-mapped: the object's camera-space normals are
    // worked out before its faces are gathered.
    bool any_env_mapped;
    // For the environment-mapped faces: camera-space unit normals, 3 per
    // face (corners a, b, c), that the corners' texel coordinates come from
    // instead of the vertices' normals (the renderer then works none out).
    // Null: the vertices' own.
    const Vec3* corner_normals;
};

// Called once per mesh object with geometry at every drawn frame, after the
// world update: the object's looks, or null to leave the object out.
using RenderLooksFunction = const RenderObjectLooks* (*)(const MeshObject* object, void* context);

struct RenderLooksHook {
    RenderLooksFunction function;  // null: the show's rule
    void* context;                 // handed to the function
};
extern RenderLooksHook render_looks;
