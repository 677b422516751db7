// Normals per face corner, as 3D Studio shades a mesh: the scene tools'
// shading (the viewer, the glTF export). The show never calls these; its
// normals are the engine's own (scn_compute_normals and the renderer's).
//
// In a mesh with smoothing groups, a corner's normal is the sum of the unit
// normals of the faces that use the corner's vertex (the same vertex index,
// not merely the same position) and share at least one group bit with the
// corner's face, each weighted by that face's angle at the vertex, then
// normalised. A face whose mask is 0 keeps its own normal at all three
// corners. A mesh without smoothing groups gets the engine's vertex normals:
// the mean of the unit normals of every face using the vertex, normalised.
//
// Face normals follow the engine: (a - b) x (b - c) of the corners, so a
// corner normal points the way the face normal of its face does.
//
// Which faces add into which corner depends only on the faces and groups,
// so it is worked out once (the plan); the normals then follow for any set
// of positions of the same mesh: object space, a morph shape, camera space.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/scene_types.h"

struct CornerNormalPlan {
    int32_t vertex_count = 0;
    int32_t face_count = 0;
    std::vector<int32_t> corners;  // 3 per face: the face's vertex indices (checked)
    // 3 per face: the sum the corner takes, -1 for the face's own normal.
    std::vector<int32_t> corner_sum;
    // Sum s adds the face corners items[first[s]] .. items[first[s + 1] - 1],
    // each written 3 * face + corner.
    std::vector<int32_t> first;
    std::vector<int32_t> items;
    bool by_angle = false;  // smoothing groups: weighted by the angles
};

// The plan of a mesh object (its faces, its smoothing groups when it has
// them). A face that names a vertex outside the mesh keeps its own normal
// and adds to no sum.
void scn_corner_plan(const MeshObject* object, CornerNormalPlan* out);

// A sum shorter than this share of its weights has cancelled out (faces
// back to back on one vertex).
constexpr double CORNER_CANCELLED = 1e-4;

// The corner normals for positions[0 .. vertex_count - 1]: 3 * face_count
// unit vectors, corner a, b, c of each face in turn. A corner whose sum
// vanishes or cancels out takes its face's normal; a corner of a face with
// no area and no sum is (0, 0, 0).
void scn_corner_normals(const CornerNormalPlan& plan, const Vec3* positions, Vec3* out);

// Plan and normals of an object's own (object-space) positions.
std::vector<Vec3> scn_object_corner_normals(const MeshObject* object);
