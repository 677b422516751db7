#include "tools/scene/viewer_camera.h"

#include <algorithm>
#include <cmath>

#include "scene/scene.h"

namespace {

constexpr float MOST_PITCH = 1.5f;  // radians, short of straight up or down
constexpr float LEAST_DISTANCE = 1e-4f;

bool finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

float axis(const Vec3& p, int a) { return a == 0 ? p.x : a == 1 ? p.y : p.z; }

}  // namespace

bool viewer_robust_box(const std::vector<Vec3>& points, Vec3* low, Vec3* high) {
    std::vector<Vec3> kept;
    kept.reserve(points.size());
    for (const Vec3& p : points)
        if (finite(p)) kept.push_back(p);
    if (kept.empty()) return false;
    float lo[3], hi[3];
    std::vector<float> values(kept.size());
    for (int a = 0; a < 3; ++a) {
        for (size_t i = 0; i < kept.size(); ++i) values[i] = axis(kept[i], a);
        const size_t n = values.size();
        const size_t i_lo = n / 100, i_hi = n - 1 - n / 100;
        std::nth_element(values.begin(), values.begin() + static_cast<long>(i_lo), values.end());
        lo[a] = values[i_lo];
        std::nth_element(values.begin(), values.begin() + static_cast<long>(i_hi), values.end());
        hi[a] = values[i_hi];
    }
    // The percentiles cut a real object's extremes too: take back every
    // point near the core box (within twice its size, and at least a little
    // when the core is flat), which strays far away are not.
    double reach[3], middle[3];
    double size = 0.0;
    for (int a = 0; a < 3; ++a) size = std::max(size, static_cast<double>(hi[a]) - lo[a]);
    for (int a = 0; a < 3; ++a) {
        middle[a] = 0.5 * (static_cast<double>(lo[a]) + hi[a]);
        reach[a] = std::max(2.0 * (static_cast<double>(hi[a]) - lo[a]), 0.5 * size) + 1e-6;
    }
    float out_lo[3] = {lo[0], lo[1], lo[2]}, out_hi[3] = {hi[0], hi[1], hi[2]};
    for (const Vec3& p : kept) {
        bool near = true;
        for (int a = 0; a < 3; ++a) near = near && std::fabs(axis(p, a) - middle[a]) <= reach[a];
        if (!near) continue;
        for (int a = 0; a < 3; ++a) {
            out_lo[a] = std::min(out_lo[a], axis(p, a));
            out_hi[a] = std::max(out_hi[a], axis(p, a));
        }
    }
    *low = {out_lo[0], out_lo[1], out_lo[2]};
    *high = {out_hi[0], out_hi[1], out_hi[2]};
    return true;
}

std::vector<Vec3> viewer_face_points(const Scene* scene, size_t most) {
    size_t corners = 0;
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        if (object->faces == nullptr || (object->flags & (OBJ_HIDDEN | OBJ_DISPLAY_HIDDEN)) != 0) continue;
        corners += 3 * static_cast<size_t>(std::max(object->face_count, 0));
    }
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
                if (k++ % step == 0 && v != nullptr) points.push_back(v->transformed);
            }
        }
    }
    return points;
}

ViewerOrbit viewer_framing_orbit(Vec3 low, Vec3 high) {
    ViewerOrbit orbit;
    orbit.target = {0.5f * (low.x + high.x), 0.5f * (low.y + high.y), 0.5f * (low.z + high.z)};
    const double radius = std::max(
        1e-3, 0.5 * std::hypot(static_cast<double>(high.x) - low.x, static_cast<double>(high.y) - low.y,
                               static_cast<double>(high.z) - low.z));
    orbit.fov = VIEWER_DEFAULT_FOV;
    // The picture's shorter half-angle (vertical: 100 rows over the vertical
    // scale of 133.3 / tan(fov / 2)) must hold the box's sphere.
    const double half_h = std::atan(0.75 * std::tan(orbit.fov * 0.5 * M_PI / 180.0));
    orbit.distance = static_cast<float>(radius / std::sin(half_h) * 0.95);
    // From the front (-z), to the right and above.
    orbit.yaw = static_cast<float>(M_PI - 0.5);
    orbit.pitch = 0.4f;
    return orbit;
}

ViewerOrbit viewer_orbit_of(const Camera& camera) {
    ViewerOrbit orbit;
    orbit.target = camera.target;
    const double dx = camera.position.x - camera.target.x;
    const double dy = camera.position.y - camera.target.y;
    const double dz = camera.position.z - camera.target.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    orbit.distance = static_cast<float>(std::isfinite(d) && d > LEAST_DISTANCE ? d : 1.0);
    orbit.yaw = static_cast<float>(d > 0 ? std::atan2(dx, dz) : 0.0);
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
    camera->roll = 0.0f;
    camera->screen_width = 320.0f;
    camera->screen_height = 200.0f;
    camera->aspect = 0.75f;
    scn_build_camera(camera);
}

void viewer_orbit_turn(ViewerOrbit* orbit, float yaw, float pitch) {
    orbit->yaw = static_cast<float>(std::remainder(static_cast<double>(orbit->yaw) + yaw, 2.0 * M_PI));
    orbit->pitch = std::clamp(orbit->pitch + pitch, -MOST_PITCH, MOST_PITCH);
}

void viewer_orbit_zoom(ViewerOrbit* orbit, float factor) {
    if (!(factor > 0.0f) || !std::isfinite(factor)) return;
    orbit->distance = std::clamp(orbit->distance * factor, LEAST_DISTANCE, 1e30f);
}
