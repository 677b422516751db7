// View clipping and projection: one face in camera space, with texel
// coordinates at its corners, is cut against five planes (one in front of the
// camera, four through the eye along the picture's edges), projected onto the
// 320x200 picture, split into a fan of triangles and filled.
//
// Camera space: the camera at the origin, x to the right, y up, z along the
// viewing direction (points in front have z > 0).
#pragma once

#include <cstdint>

#include "scene/math/vec3.h"

constexpr float NEAR_THRESHOLD = -10.0f;
constexpr double PLANE_MARGIN = 0.0001;  // radians the view is narrowed by
constexpr int VIEW_PLANE_COUNT = 5;
// A face enters with 3 corners and each of the five passes adds at most one.
constexpr int MAX_CLIP_VERTICES = 8;
constexpr double SCREEN_CENTER_X = 160.0;
constexpr double SCREEN_CENTER_Y = 100.0;

struct ClipVertex {
    float x, y, z;  // camera space
    float u, v;     // texel coordinates
    float dist;     // value for the plane being applied (scratch)
};

// A point p is inside when normal . p >= threshold.
struct ViewPlane {
    Vec3 normal;
    float threshold;
};

// The renderer's clipping state: the planes of the current frame, in the
// order they are applied (near, right, bottom, top, left), and the two
// polygon buffers the passes read and write in turn.
struct ClipState {
    ViewPlane planes[VIEW_PLANE_COUNT];
    ClipVertex buffers[2][MAX_CLIP_VERTICES];
    // cos and sin of the half-angles the edge planes are made of, for the
    // quick test of a face against all five planes at once.
    float cos_alpha, sin_alpha, cos_beta, sin_beta;
};
extern ClipState clip_state;

// Rebuilds the five planes from the camera's projection scales; once per frame.
void build_view_planes(float scale_x, float scale_y);

// One Sutherland-Hodgman pass of the ring in[0..count-1] against the plane;
// returns the number of vertices written to out, which holds
// MAX_CLIP_VERTICES. A ring of more than MAX_CLIP_VERTICES, or one whose
// result would not fit (only rounding on a sliver or a NaN can cause that),
// gives 0.
int clip_polygon(const ViewPlane& plane, ClipVertex* in, int count, ClipVertex* out);

// Clips, projects and fills one face into render_buffer with the texels of
// texture_slots[object_id]. Faces of ids outside the slot table, faces cut
// away entirely and faces with a corner at or behind the eye are not drawn.
void draw_clipped_face(const ClipVertex corners[3], float scale_x, float scale_y,
                       int32_t object_id);

// The same into any frame and texture page: what draw_clipped_face does once
// it has chosen its target and texels.
void draw_clipped_face_into(const ClipVertex corners[3], float scale_x, float scale_y,
                            const uint8_t* page, uint8_t* frame);
