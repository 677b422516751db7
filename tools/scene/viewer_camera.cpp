/*
 * Works out where a camera should stand to show a scene and writes that stand into camera fields.
 * Corner positions sampled from the shown faces are reduced to a box without strays, the box
 * becomes an orbit, and the orbit may then be turned to a side that shows more front area. An
 * existing camera can be read into an orbit too. Turning and zooming change just the orbit, so
 * viewer_place_camera has to run again before a camera follows. The face functions read the
 * vertices' transformed positions, so a world update must come first.
 */
#include "tools/scene/viewer_camera.h"

#include <algorithm>
#include <cmath>

#include "scene/scene.h"

namespace {

// At 1.5 the cosine is still about 0.07, so the camera keeps a small horizontal offset and yaw
// keeps its meaning.
constexpr float MOST_PITCH = 1.5f;  // radians, short of straight up or down
constexpr float LEAST_DISTANCE = 1e-4f;
// A point belongs to the framed scene when it lies within this many times
// the median point's distance from the middle: a model's long parts do, the
// far strays of broken files do not.
constexpr double FRAMING_REACH = 16.0;

// NaN has to go before the medians are taken: std::nth_element needs values that can be ordered.
bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

float axis(const Vec3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

}  // namespace

bool viewer_robust_box(const std::vector<Vec3>& points, Vec3* low, Vec3* high) {
    std::vector<Vec3> kept;
    kept.reserve(points.size());
    for (const Vec3& p : points)
        if (finite(p)) kept.push_back(p);
    if (kept.empty()) return false;
    // The middle: the median along each axis, which strays cannot move far.
    std::vector<double> values(kept.size());
    double middle[3];
    // For an even count this picks the upper of the two middle values: with 4 points, the third
    // smallest.
    const size_t half = kept.size() / 2;
    for (int a = 0; a < 3; ++a) {
        for (size_t i = 0; i < kept.size(); ++i) values[i] = axis(kept[i], a);
        std::nth_element(values.begin(), values.begin() + static_cast<long>(half), values.end());
        middle[a] = values[half];
    }
    // How far points lie from it (the largest axis distance), and the median
    // of that: the size of the scene's core.
    for (size_t i = 0; i < kept.size(); ++i) {
        double d = 0.0;
        for (int a = 0; a < 3; ++a) d = std::max(d, std::fabs(axis(kept[i], a) - middle[a]));
        values[i] = d;
    }
    // A copy in the order of `kept`, because nth_element shuffles `values` and the last loop needs
    // distances[i] to belong to kept[i].
    std::vector<double> distances = values;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(half), values.end());
    double core = values[half];
    if (!(core > 0.0)) {
        // More than half the points in one place: the nearest other point
        // gives the scale.
        core = 0.0;
        for (double d : distances)
            if (d > 0.0 && (core == 0.0 || d < core)) core = d;
    }
    // Points at x = 0, 1, 2, 3 and 1e35 have middle 2 and distances 2, 1, 0, 1 and 1e35; the
    // median is 1, the reach 16, and the box runs from 0 to 3. If all points coincide the reach is
    // 0 and the box is that one point.
    const double reach = FRAMING_REACH * core;
    bool any = false;
    Vec3 lo{}, hi{};
    for (size_t i = 0; i < kept.size(); ++i) {
        if (distances[i] > reach) continue;
        const Vec3& p = kept[i];
        if (!any) lo = hi = p;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        any = true;
    }
    *low = lo;
    *high = hi;
    return any;
}

std::vector<Vec3> viewer_face_points(const Scene* scene, size_t most) {
    size_t corners = 0;
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        if (object->faces == nullptr || (object->flags & (OBJ_HIDDEN | OBJ_DISPLAY_HIDDEN)) != 0) continue;
        corners += 3 * static_cast<size_t>(std::max(object->face_count, 0));
    }
    // Rounds down: 500000 corners with `most` 200000 give a step of 2 and up to 250000 points. The
    // inner max keeps a `most` of 0 from dividing by zero.
    const size_t step = std::max<size_t>(1, corners / std::max<size_t>(most, 1));
    std::vector<Vec3> points;
    points.reserve(corners / step + 3);
    size_t k = 0;
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        if (object->faces == nullptr || (object->flags & (OBJ_HIDDEN | OBJ_DISPLAY_HIDDEN)) != 0) continue;
        for (int32_t f = 0; f < object->face_count; ++f) {
            const Face& face = object->faces[f];
            for (const Vertex* v : {face.va, face.vb, face.vc}) {
                // k runs on across objects and counts null corners too, so the picks stay evenly
                // spaced over the whole scene.
                if (k++ % step == 0 && v != nullptr) points.push_back(v->transformed);
            }
        }
    }
    return points;
}

ViewerOrbit viewer_framing_orbit(Vec3 low, Vec3 high) {
    ViewerOrbit orbit;
    orbit.target = {0.5f * (low.x + high.x), 0.5f * (low.y + high.y), 0.5f * (low.z + high.z)};
    // Half the box's diagonal; the floor keeps the distance above 0 when the box is a single
    // point.
    const double radius = std::max(
        1e-3, 0.5 * std::hypot(static_cast<double>(high.x) - low.x, static_cast<double>(high.y) - low.y,
                               static_cast<double>(high.z) - low.z));
    orbit.fov = VIEWER_DEFAULT_FOV;
    // The picture's shorter half-angle (vertical: 100 rows over the vertical
    // scale of 133.3 / tan(fov / 2)) must hold the box's sphere.
    const double half_h = std::atan(0.75 * std::tan(orbit.fov * 0.5 * M_PI / 180.0));
    // With the default 50 degrees, half_h is about 19.3 degrees and the distance about 2.88 radii.
    // The 0.95 moves in slightly closer than an exact fit of the sphere.
    orbit.distance = static_cast<float>(radius / std::sin(half_h) * 0.95);
    // From the front (-z), to the right and above.
    orbit.yaw = static_cast<float>(M_PI - 0.5);
    orbit.pitch = 0.4f;
    return orbit;
}

void viewer_turn_to_faces(const Scene* scene, Vec3 low, Vec3 high, ViewerOrbit* orbit) {
    constexpr size_t MOST_FACES = 50000;
    struct View {
        double yaw, pitch;
    };
    const double pi = M_PI;
    // Entry 0 is the view passed in, which the choice at the end favours. The steepest pitches,
    // 1.45, stay within the orbit's limit of 1.5.
    const View views[] = {{orbit->yaw, orbit->pitch},
                          {pi + 0.5, 0.4}, {0.5, 0.4}, {-0.5, 0.4}, {pi - 0.5, -0.4}, {pi + 0.5, -0.4},
                          {0.5, -0.4}, {-0.5, -0.4}, {pi, 0.0}, {0.0, 0.0}, {pi / 2, 0.0}, {-pi / 2, 0.0},
                          {pi, 1.45}, {pi, -1.45}};
    constexpr int VIEW_COUNT = sizeof views / sizeof views[0];
    // Looking along d = -(offset of the camera from the target).
    double d[VIEW_COUNT][3];
    for (int k = 0; k < VIEW_COUNT; ++k) {
        // The unit offset of viewer_place_camera, negated; the two formulas must agree or the
        // scores belong to other views.
        d[k][0] = -std::cos(views[k].pitch) * std::sin(views[k].yaw);
        d[k][1] = -std::sin(views[k].pitch);
        d[k][2] = -std::cos(views[k].pitch) * std::cos(views[k].yaw);
    }
    double seen[VIEW_COUNT] = {};
    size_t faces = 0;
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        if (object->faces != nullptr && (object->flags & (OBJ_HIDDEN | OBJ_DISPLAY_HIDDEN)) == 0) faces += static_cast<size_t>(std::max(object->face_count, 0));
    }
    const size_t step = std::max<size_t>(1, faces / MOST_FACES);
    size_t k = 0;
    auto inside = [&](const Vec3& p) {
        return p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y && p.z >= low.z && p.z <= high.z;
    };
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        if (object->faces == nullptr || (object->flags & (OBJ_HIDDEN | OBJ_DISPLAY_HIDDEN)) != 0) continue;
        for (int32_t f = 0; f < object->face_count; ++f) {
            if (k++ % step != 0) continue;
            const Face& face = object->faces[f];
            if (!face.va || !face.vb || !face.vc) continue;
            const Vec3 a = face.va->transformed, b = face.vb->transformed, c = face.vc->transformed;
            // One stray corner would give a huge area and decide the vote alone. NaN corners fail
            // these comparisons and drop out as well.
            if (!inside(a) || !inside(b) || !inside(c)) continue;
            const double e1[3] = {static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y, static_cast<double>(b.z) - a.z};
            const double e2[3] = {static_cast<double>(c.x) - a.x, static_cast<double>(c.y) - a.y, static_cast<double>(c.z) - a.z};
            // Twice the face's area along its front normal: the front is
            // the side from which the corners run counter-clockwise on the
            // picture, where the camera looks along the normal.
            const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // Faces turned away add 0 instead of cancelling others. Faces hidden behind others
            // still count.
            for (int v = 0; v < VIEW_COUNT; ++v) seen[v] += std::max(0.0, n[0] * d[v][0] + n[1] * d[v][1] + n[2] * d[v][2]);
        }
    }
    int best = 0;
    for (int v = 1; v < VIEW_COUNT; ++v)
        if (seen[v] > seen[best]) best = v;
    // With a score of 10 for the usual view, 20 changes nothing and 21 turns the orbit. Target and
    // distance stay, since the distance was chosen for a sphere.
    if (best != 0 && seen[best] > 2.0 * seen[0]) {
        orbit->yaw = static_cast<float>(views[best].yaw);
        orbit->pitch = static_cast<float>(views[best].pitch);
    }
}

ViewerOrbit viewer_orbit_of(const Camera& camera) {
    ViewerOrbit orbit;
    orbit.target = camera.target;
    const double dx = camera.position.x - camera.target.x;
    const double dy = camera.position.y - camera.target.y;
    const double dz = camera.position.z - camera.target.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A camera standing on its target has no direction: it gets distance 1 and, below, yaw and
    // pitch 0.
    orbit.distance = static_cast<float>(std::isfinite(d) && d > LEAST_DISTANCE ? d : 1.0);
    orbit.yaw = static_cast<float>(d > 0 ? std::atan2(dx, dz) : 0.0);
    // The inner clamp keeps rounding from pushing asin outside its domain. A camera straight
    // above, at 1.571, comes back as 1.5, so its view shifts a little.
    orbit.pitch = static_cast<float>(d > 0 ? std::clamp(std::asin(std::clamp(dy / d, -1.0, 1.0)), -1.5, 1.5) : 0.0);
    orbit.fov = std::isfinite(camera.fov) && camera.fov > 0.5f && camera.fov < 179.0f ? camera.fov : VIEWER_DEFAULT_FOV;
    return orbit;
}

void viewer_place_camera(const ViewerOrbit& orbit, Camera* camera) {
    const double cp = std::cos(orbit.pitch), sp = std::sin(orbit.pitch);
    const double cy = std::cos(orbit.yaw), sy = std::sin(orbit.yaw);
    camera->target = orbit.target;
    camera->position = {static_cast<float>(orbit.target.x + orbit.distance * cp * sy),
                        static_cast<float>(orbit.target.y + orbit.distance * sp),
                        static_cast<float>(orbit.target.z + orbit.distance * cp * cy)};
    camera->fov = orbit.fov;
    // An orbit holds no roll, so a rolled file camera is levelled once its orbit is placed.
    camera->roll = 0.0f;
    camera->screen_width = 320.0f;
    camera->screen_height = 200.0f;
    camera->aspect = 0.75f;
    // Comes last so that the camera is built from the values just written.
    scn_build_camera(camera);
}

void viewer_orbit_turn(ViewerOrbit* orbit, float yaw, float pitch) {
    // Wraps the sum into -pi to pi, so long turning does not wear down float precision: 3.0 + 0.5
    // becomes about -2.78.
    orbit->yaw = static_cast<float>(std::remainder(static_cast<double>(orbit->yaw) + yaw, 2.0 * M_PI));
    orbit->pitch = std::clamp(orbit->pitch + pitch, -MOST_PITCH, MOST_PITCH);
}

void viewer_orbit_zoom(ViewerOrbit* orbit, float factor) {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0f) || !std::isfinite(factor)) return;
    // The floor matters because a distance of 0 could never be zoomed out again by multiplying; a
    // product that overflows to infinity ends at 1e30.
    orbit->distance = std::clamp(orbit->distance * factor, LEAST_DISTANCE, 1e30f);
}
