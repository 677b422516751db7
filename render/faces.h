// Face preparation and ordering: once per frame every face of every mesh
// object of the current scene is gathered into one list, keyed by depth,
// sorted, and drawn from the farthest to the nearest (painter's algorithm, no
// depth buffer). Environment-mapped objects get camera-space normals first,
// from which their texel coordinates are taken.
#pragma once

#include <cstdint>
#include <vector>

#include "render/clip.h"
#include "scene/scene_types.h"

// The list holds at least this many faces; set-up sizes it to the scene.
constexpr int32_t FACE_LIST_CAPACITY = 10000;
constexpr double ENV_SCALE = 128.0;
constexpr double ENV_OFFSET = 127.0;

struct FaceEntry {
    int32_t face;        // index into the object's faces
    int32_t corners;     // index of the face's corners in face_state.corners
    MeshObject* object;  // borrowed
};

// A face's three corners in camera space with their texel coordinates, as
// gathered with the face, in the form the clipper takes them. The sort sends
// faces to random places in the list; drawing then reads one record per face
// instead of chasing the face and its three vertices through the scene.
struct FaceCorners {
    ClipVertex corner[3];
};

// For one mesh object, the faces that use each vertex, in face order: the
// faces of vertex i are faces[first[i]] .. faces[first[i + 1] - 1]. A face
// that names a vertex twice is listed once for it.
struct VertexFaceTable {
    const MeshObject* object;
    int32_t vertex_count;
    int32_t face_count;
    std::vector<int32_t> first;
    std::vector<int32_t> faces;
};

// Texel coordinates of one vertex for the current frame.
struct VertexTexel {
    float u, v;
};

// A key with the list position it came from, as the sort moves them.
struct SortItem {
    int32_t key;
    int32_t position;
};

// The renderer's face state: the list and its parallel keys (key k belongs
// to entry k), the entry count of the current frame, and one vertex-to-face
// table per mesh object of the scene, in world-list order. All of it is
// allocated by prepare_face_tables at set-up, never per frame.
struct FaceState {
    std::vector<FaceEntry> face_list;
    std::vector<int32_t> face_keys;
    std::vector<FaceCorners> corners;  // in gathering order
    // The page each face is filled from, in gathering order; only while a
    // program sets the looks itself (render/face_looks.h).
    std::vector<const uint8_t*> face_pages;
    // With program-set looks: each face's transparency dither (RenderFaceLook::clear16).
    std::vector<uint8_t> face_clear;
    std::vector<uint8_t> dither_frame;  // a transparent face's scratch picture, 320x200
    std::vector<SortItem> sort_items;     // the sort's scratch space
    std::vector<FaceEntry> sort_entries;
    int32_t count;
    std::vector<VertexFaceTable> tables;
    // Per-vertex texel coordinates of the object being gathered, sized to
    // the scene's largest object.
    std::vector<VertexTexel> vertex_texels;
};
extern FaceState face_state;

// Sizes the face list to the scene's face count (at least
// FACE_LIST_CAPACITY) and builds the vertex-to-face tables. A null scene
// leaves an empty list of the minimum size.
void prepare_face_tables(const Scene* scene);
// Releases what prepare_face_tables built.
void release_face_tables();

// Builds and sorts the face list for the current scene's current frame. The
// list is the one prepare_face_tables sized: faces beyond it are left out.
void prepare_faces();
// Camera-space face and vertex normals of one mesh object, written to the
// transformed_normal fields.
void compute_view_normals(MeshObject* object);
// Sorts entries lo..hi (inclusive) by key, ascending; equal keys come out in
// the order this quicksort leaves them, the same every time.
void sort_faces(int32_t lo, int32_t hi);
// Draws the sorted list, largest key first, into render_buffer, calling the
// poll hook (render_set_poll) after every face.
void draw_faces();

// Texel coordinate of one corner: value truncated towards zero and reduced to
// its low 8 bits (two's complement: -1 becomes 255), as a float. Values
// that are not finite give 0.
float texel_coordinate_slow(double value);
inline float texel_coordinate(double value) {
    if (value > -2147483648.0 && value < 2147483648.0) {
        return static_cast<float>(static_cast<int32_t>(value) & 255);
    }
    return texel_coordinate_slow(value);
}
// Depth key of a face: the sum of its corners' depths truncated towards zero;
// a sum that is not finite gives 0, one out of range saturates.
int32_t face_key(const Face& face);
