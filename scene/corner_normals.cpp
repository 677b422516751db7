#include "scene/corner_normals.h"

#include <cmath>

namespace {

struct D3 {
    double x, y, z;
};

D3 d3(const Vec3& v) { return {v.x, v.y, v.z}; }
D3 sub(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 cross(const D3& a, const D3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const D3& a) { return std::sqrt(dot(a, a)); }

// The unit vector along a, or false when a has no usable length.
bool unit(const D3& a, D3* out) {
    const double l = length(a);
    if (!(l > 0.0) || !std::isfinite(l)) return false;
    *out = {a.x / l, a.y / l, a.z / l};
    return std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->z);
}

// The angle between two edges; 0 when either has no length.
double angle_between(const D3& a, const D3& b) {
    const double s = length(cross(a, b)), c = dot(a, b);
    if (!std::isfinite(s) || !std::isfinite(c) || (s == 0.0 && c == 0.0)) return 0.0;
    return std::atan2(s, c);
}

}  // namespace

void scn_corner_plan(const MeshObject* object, CornerNormalPlan* out) {
    *out = CornerNormalPlan{};
    if (!object || !object->faces || !object->vertices || object->face_count <= 0 || object->vertex_count <= 0)
        return;
    const int32_t faces = object->face_count, vertices = object->vertex_count;
    out->vertex_count = vertices;
    out->face_count = faces;
    out->corners.assign(3 * static_cast<size_t>(faces), -1);
    out->corner_sum.assign(3 * static_cast<size_t>(faces), -1);
    out->by_angle = object->smoothing != nullptr;
    out->first.push_back(0);
    const uint32_t* groups = object->smoothing;

    // The faces that use each vertex, each face once, in face order.
    std::vector<int32_t> start(static_cast<size_t>(vertices) + 1, 0);
    auto valid = [&](int32_t f) {
        const Face& face = object->faces[f];
        return face.a >= 0 && face.a < vertices && face.b >= 0 && face.b < vertices && face.c >= 0 &&
               face.c < vertices;
    };
    for (int32_t f = 0; f < faces; ++f) {
        if (!valid(f)) continue;
        const Face& face = object->faces[f];
        const int32_t v[3] = {face.a, face.b, face.c};
        for (int k = 0; k < 3; ++k) out->corners[3 * f + k] = v[k];
        for (int k = 0; k < 3; ++k) {
            bool seen = false;
            for (int j = 0; j < k; ++j) seen = seen || v[j] == v[k];
            if (!seen) ++start[static_cast<size_t>(v[k]) + 1];
        }
    }
    for (int32_t i = 0; i < vertices; ++i) start[i + 1] += start[i];
    // Each entry 3 * face + the corner that is the vertex (the first one,
    // for a face that names the vertex twice).
    std::vector<int32_t> users(static_cast<size_t>(start[vertices]));
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (int32_t f = 0; f < faces; ++f) {
        if (out->corners[3 * f] < 0) continue;
        for (int k = 0; k < 3; ++k) {
            const int32_t v = out->corners[3 * f + k];
            bool seen = false;
            for (int j = 0; j < k; ++j) seen = seen || out->corners[3 * f + j] == v;
            if (!seen) users[fill[v]++] = 3 * f + k;
        }
    }

    if (!groups) {
        // One sum per used vertex: every face that uses it.
        std::vector<int32_t> sum_of(static_cast<size_t>(vertices), -1);
        for (int32_t v = 0; v < vertices; ++v) {
            if (start[v] == start[v + 1]) continue;
            sum_of[v] = static_cast<int32_t>(out->first.size() - 1);
            out->items.insert(out->items.end(), users.begin() + start[v], users.begin() + start[v + 1]);
            out->first.push_back(static_cast<int32_t>(out->items.size()));
        }
        for (size_t c = 0; c < out->corners.size(); ++c)
            if (out->corners[c] >= 0) out->corner_sum[c] = sum_of[out->corners[c]];
        return;
    }

    // One sum per vertex and distinct group mask among the faces that use
    // it: the faces that share a bit with that mask.
    std::vector<std::pair<uint32_t, int32_t>> sums_here;  // mask, sum
    for (int32_t v = 0; v < vertices; ++v) {
        sums_here.clear();
        for (int32_t k = start[v]; k < start[v + 1]; ++k) {
            const int32_t item = users[k];
            const uint32_t mask = groups[item / 3];
            if (mask == 0) continue;
            int32_t sum = -1;
            for (const auto& [m, s] : sums_here)
                if (m == mask) sum = s;
            if (sum < 0) {
                sum = static_cast<int32_t>(out->first.size() - 1);
                for (int32_t j = start[v]; j < start[v + 1]; ++j)
                    if (groups[users[j] / 3] & mask) out->items.push_back(users[j]);
                out->first.push_back(static_cast<int32_t>(out->items.size()));
                sums_here.push_back({mask, sum});
            }
            // Every corner of this face at this vertex (a face may name it twice).
            const int32_t f = item / 3;
            for (int c = 0; c < 3; ++c)
                if (out->corners[3 * f + c] == v) out->corner_sum[3 * f + c] = sum;
        }
    }
}

void scn_corner_normals(const CornerNormalPlan& plan, const Vec3* positions, Vec3* out) {
    const size_t faces = static_cast<size_t>(plan.face_count);
    // Each face's unit normal (zero for a face without area) and its angle
    // at each corner.
    std::vector<D3> normal(faces, D3{0, 0, 0});
    std::vector<double> angle(plan.by_angle ? 3 * faces : 0, 0.0);
    for (size_t f = 0; f < faces; ++f) {
        if (plan.corners[3 * f] < 0) continue;
        const D3 p[3] = {d3(positions[plan.corners[3 * f]]), d3(positions[plan.corners[3 * f + 1]]),
                         d3(positions[plan.corners[3 * f + 2]])};
        D3 n;
        if (unit(cross(sub(p[0], p[1]), sub(p[1], p[2])), &n)) normal[f] = n;
        if (plan.by_angle)
            for (int k = 0; k < 3; ++k)
                angle[3 * f + k] = angle_between(sub(p[(k + 1) % 3], p[k]), sub(p[(k + 2) % 3], p[k]));
    }
    const size_t sums = plan.first.empty() ? 0 : plan.first.size() - 1;
    std::vector<D3> sum(sums, D3{0, 0, 0});
    std::vector<bool> usable(sums, false);
    for (size_t s = 0; s < sums; ++s) {
        D3 total{0, 0, 0};
        double weight = 0.0;
        for (int32_t k = plan.first[s]; k < plan.first[s + 1]; ++k) {
            const int32_t item = plan.items[k];
            const D3& n = normal[item / 3];
            const double w = plan.by_angle ? angle[item] : 1.0;
            total = {total.x + w * n.x, total.y + w * n.y, total.z + w * n.z};
            weight += w * length(n);
        }
        // Faces that face each other across the vertex cancel out; what is
        // left of their sum is rounding, no direction.
        usable[s] = length(total) > CORNER_CANCELLED * weight && unit(total, &sum[s]);
    }
    for (size_t c = 0; c < 3 * faces; ++c) {
        const int32_t s = plan.corner_sum[c];
        const D3& n = (s >= 0 && usable[s]) ? sum[s] : normal[c / 3];
        out[c] = Vec3{static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
    }
}

std::vector<Vec3> scn_object_corner_normals(const MeshObject* object) {
    CornerNormalPlan plan;
    scn_corner_plan(object, &plan);
    std::vector<Vec3> out(3 * static_cast<size_t>(plan.face_count));
    if (plan.face_count == 0) return out;
    std::vector<Vec3> positions(static_cast<size_t>(plan.vertex_count));
    for (int32_t i = 0; i < plan.vertex_count; ++i) positions[i] = object->vertices[i].position;
    scn_corner_normals(plan, positions.data(), out.data());
    return out;
}
