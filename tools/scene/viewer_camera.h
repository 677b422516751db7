// The viewer's own cameras: one that frames a scene's faces, for files that
// bring no camera, and the orbit that play's controls move, around a point
// looked at, from a distance, at a turn about the vertical and a tilt.
//
// Engine axes: y is up (the file's z), the file's front view looks along +z.
#pragma once

#include <vector>

#include "scene/scene_types.h"

struct ViewerOrbit {
    Vec3 target;
    float distance;  // from the target, above 0
    float yaw;       // radians about the vertical; 0 looks along +z
    float pitch;     // radians above the horizontal, within +-1.5
    float fov;       // horizontal, degrees
};

constexpr float VIEWER_DEFAULT_FOV = 50.0f;
// The orbit's controls (play's, the converter page's): a dragged pixel
// turns the view by this many radians, a zoom step (a wheel step, a key
// press) changes the distance by this factor.
constexpr float VIEWER_DRAG_TURN = 0.008f;
constexpr float VIEWER_ZOOM_STEP = 1.15f;

// The box that holds the faces' vertices without their far strays: around
// the per-axis median, every point within 16 times the median point's
// distance from it. False when there are no finite points. (Real files hold
// vertices at 1e35 that no picture should be framed by.)
bool viewer_robust_box(const std::vector<Vec3>& points, Vec3* low, Vec3* high);

// The world-space positions of the corners of the faces of every mesh object
// that is shown (not hidden at the frame or in the file), as the last world
// update left them with no camera current; at most about `most` of them,
// evenly picked.
std::vector<Vec3> viewer_face_points(const Scene* scene, size_t most);

// An orbit that looks at the box from the front, to the right and above, far
// enough back for the whole box to fit the picture.
ViewerOrbit viewer_framing_orbit(Vec3 low, Vec3 high);

// Turns a framing orbit to the side from which the faces inside the box
// show most of their front area (the filler draws only faces turned to the
// viewer): the usual view from the front, right and above unless another
// of a few views shows more than twice as much, as for a flat sign facing away or a
// model whose faces are wound the other way. Uses the world positions the
// last update left with no camera current.
void viewer_turn_to_faces(const Scene* scene, Vec3 low, Vec3 high, ViewerOrbit* orbit);

// The orbit a camera stands at: around its target, from its position.
ViewerOrbit viewer_orbit_of(const Camera& camera);

// Writes the orbit's view into camera (position, target, fov, no roll, the
// show's picture values) and builds it.
void viewer_place_camera(const ViewerOrbit& orbit, Camera* camera);

// Orbit moves: turns and tilts by radians (the tilt kept short of the
// vertical), and zooms by a factor on the distance.
void viewer_orbit_turn(ViewerOrbit* orbit, float yaw, float pitch);
void viewer_orbit_zoom(ViewerOrbit* orbit, float factor);
