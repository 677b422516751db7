// Procedural meshes for the pack's scenes, in the 3DS file's axes
// (right-handed, z up). Every generator winds its faces counter-clockwise
// seen from outside, so the outward side is the one the renderer draws.
// Mapping coordinates stay within 0 .. 255/256 so that every corner lands on a
// texel of the 256x256 texture without folding over at 256.
#pragma once

#include <functional>
#include <vector>

#include "content/writer_3ds.h"

struct MeshData {
    std::vector<W3dsVec> points;
    std::vector<W3dsFace> faces;
    std::vector<W3dsUv> uvs;  // one per point
};

// Largest mapping coordinate a corner gets: 255/256 texels x 256 = 255.
constexpr float MESH_UV_MAX = 255.0f / 256.0f;

// A flat patch: corner + s*du + t*dv for s, t in 0..1, cut into nu x nv quads,
// facing du x dv. The texture spans the patch once.
MeshData mesh_patch(W3dsVec corner, W3dsVec du, W3dsVec dv, int nu, int nv);
// A box centred on the origin with half sizes hx, hy, hz; each side cut into
// n x n quads (walls and floors need small faces for the painter's sort).
MeshData mesh_box(float hx, float hy, float hz, int n);
// Sphere of radius r around the origin: slices around z, stacks pole to pole.
MeshData mesh_sphere(float r, int slices, int stacks);
// The same topology as mesh_sphere with the radius given per direction:
// radius(longitude, latitude), angles in radians. Shapes made with the same
// slices and stacks have equal point and face counts, so they can morph.
MeshData mesh_sphere_shaped(int slices, int stacks,
                            const std::function<float(float, float)>& radius);
// Torus around z: ring radius big_r, tube radius small_r.
MeshData mesh_torus(float big_r, float small_r, int segments, int sides);
// Closed cylinder along z from z0 to z1 (a cone when r0 or r1 is 0 is not
// supported: both radii must be positive).
MeshData mesh_cylinder(float r0, float r1, float z0, float z1, int segments, int rings);
// Height field over x in [-hx, hx], y in [-hy, hy] facing +z. The texture
// repeats once per tile when tiled, else spans the whole field.
MeshData mesh_terrain(float hx, float hy, int nx, int ny, bool tiled,
                      const std::function<float(float, float)>& height);

// A flat ring around the origin from radius r0 to r1 facing +z, with the
// height given per point. Each quad has its own four points and shows one
// part of the texture, so that the texture spans span x span quads (the
// texture must tile). An inner radius that matches an object standing in the
// middle keeps the ground from being sorted over that object's foot.
MeshData mesh_annulus(float r0, float r1, int rings, int segments, int span,
                      const std::function<float(float, float)>& height);

// Moves every point: p -> f(p).
void mesh_map(MeshData* mesh, const std::function<W3dsVec(W3dsVec)>& f);
void mesh_translate(MeshData* mesh, W3dsVec offset);
// Turns the mesh inside out (reverses every face), for rooms seen from within.
void mesh_flip(MeshData* mesh);
// Adds b's points and faces to a.
void mesh_append(MeshData* a, const MeshData& b);
// Six times the signed volume enclosed by a closed mesh: positive when every
// face is wound outwards.
double mesh_signed_volume6(const MeshData& mesh);
