// Procedural meshes, wound counter-clockwise seen from outside.
#include "content/mesh.h"

#include <cmath>

namespace {

constexpr float TWO_PI = 6.28318530718f;
constexpr float HALF_PI = 1.57079632679f;

W3dsVec add(W3dsVec a, W3dsVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
W3dsVec mul(W3dsVec a, float s) { return {a.x * s, a.y * s, a.z * s}; }

float uv_of(float t) { return std::fmin(std::fmax(t, 0.0f), 1.0f) * MESH_UV_MAX; }

uint16_t index_of(size_t i) { return static_cast<uint16_t>(i); }

// Two triangles over the quad p00, p10, p11, p01, counter-clockwise in that
// order seen from the side the mesh shows. The 0x7 flags mark all three edges
// visible, as a modeller writes them.
void push_quad(MeshData* m, size_t p00, size_t p10, size_t p11, size_t p01) {
    m->faces.push_back({index_of(p00), index_of(p10), index_of(p11), 0x7});
    m->faces.push_back({index_of(p00), index_of(p11), index_of(p01), 0x7});
}

// A (cols+1) x (rows+1) lattice of points from f(s, t) with s, t in 0..1,
// quads wound so that +s then +t runs counter-clockwise. Quads whose corners
// collapse at a pole give one triangle instead of two.
MeshData lattice(int cols, int rows, const std::function<W3dsVec(float, float)>& f,
                 bool pole_at_start, bool pole_at_end) {
    MeshData m;
    for (int j = 0; j <= rows; ++j) {
        for (int i = 0; i <= cols; ++i) {
            float s = static_cast<float>(i) / cols;
            float t = static_cast<float>(j) / rows;
            m.points.push_back(f(s, t));
            m.uvs.push_back({uv_of(s), uv_of(t)});
        }
    }
    auto at = [cols](int i, int j) { return static_cast<size_t>(j * (cols + 1) + i); };
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            size_t p00 = at(i, j), p10 = at(i + 1, j), p11 = at(i + 1, j + 1), p01 = at(i, j + 1);
            if (pole_at_start && j == 0) {
                m.faces.push_back({index_of(p00), index_of(p11), index_of(p01), 0x7});
            } else if (pole_at_end && j == rows - 1) {
                m.faces.push_back({index_of(p00), index_of(p10), index_of(p11), 0x7});
            } else {
                push_quad(&m, p00, p10, p11, p01);
            }
        }
    }
    return m;
}

// A disc cap at height z: a centre point and a ring, facing +z when up.
MeshData cap(float r, float z, int segments, bool up) {
    MeshData m;
    m.points.push_back({0, 0, z});
    m.uvs.push_back({uv_of(0.5f), uv_of(0.5f)});
    for (int i = 0; i < segments; ++i) {
        float a = TWO_PI * i / segments;
        m.points.push_back({r * std::cos(a), r * std::sin(a), z});
        m.uvs.push_back({uv_of(0.5f + 0.5f * std::cos(a)), uv_of(0.5f + 0.5f * std::sin(a))});
    }
    for (int i = 0; i < segments; ++i) {
        uint16_t p = index_of(1 + i), q = index_of(1 + (i + 1) % segments);
        if (up) {
            m.faces.push_back({0, p, q, 0x7});
        } else {
            m.faces.push_back({0, q, p, 0x7});
        }
    }
    return m;
}

}  // namespace

MeshData mesh_patch(W3dsVec corner, W3dsVec du, W3dsVec dv, int nu, int nv) {
    return lattice(nu, nv,
                   [&](float s, float t) { return add(corner, add(mul(du, s), mul(dv, t))); },
                   false, false);
}

MeshData mesh_box(float hx, float hy, float hz, int n) {
    MeshData m;
    // Each side: a corner and two edges whose cross product points outwards.
    mesh_append(&m, mesh_patch({-hx, -hy, hz}, {2 * hx, 0, 0}, {0, 2 * hy, 0}, n, n));   // +z
    mesh_append(&m, mesh_patch({-hx, hy, -hz}, {2 * hx, 0, 0}, {0, -2 * hy, 0}, n, n));  // -z
    mesh_append(&m, mesh_patch({hx, -hy, -hz}, {0, 2 * hy, 0}, {0, 0, 2 * hz}, n, n));   // +x
    mesh_append(&m, mesh_patch({-hx, hy, -hz}, {0, -2 * hy, 0}, {0, 0, 2 * hz}, n, n));  // -x
    mesh_append(&m, mesh_patch({hx, hy, -hz}, {-2 * hx, 0, 0}, {0, 0, 2 * hz}, n, n));   // +y
    mesh_append(&m, mesh_patch({-hx, -hy, -hz}, {2 * hx, 0, 0}, {0, 0, 2 * hz}, n, n));  // -y
    return m;
}

MeshData mesh_sphere(float r, int slices, int stacks) {
    return mesh_sphere_shaped(slices, stacks, [r](float, float) { return r; });
}

MeshData mesh_sphere_shaped(int slices, int stacks,
                            const std::function<float(float, float)>& radius) {
    // Longitude runs with s (counter-clockwise seen from +z), latitude with t
    // from the south pole up: +s then +t is counter-clockwise from outside.
    return lattice(
        slices, stacks,
        [&](float s, float t) {
            float lon = TWO_PI * s;
            float lat = -HALF_PI + 2.0f * HALF_PI * t;
            float rr = radius(lon, lat);
            float c = std::cos(lat);
            // Exact zeros at the poles keep the seam and the pole points shared
            // in shape even where cos() leaves a tiny remainder.
            if (t == 0.0f || t == 1.0f) c = 0.0f;
            return W3dsVec{rr * c * std::cos(lon), rr * c * std::sin(lon), rr * std::sin(lat)};
        },
        true, true);
}

MeshData mesh_torus(float big_r, float small_r, int segments, int sides) {
    return lattice(segments, sides,
                   [&](float s, float t) {
                       float a = TWO_PI * s;
                       float b = TWO_PI * t;
                       float ring = big_r + small_r * std::cos(b);
                       return W3dsVec{ring * std::cos(a), ring * std::sin(a), small_r * std::sin(b)};
                   },
                   false, false);
}

MeshData mesh_cylinder(float r0, float r1, float z0, float z1, int segments, int rings) {
    MeshData m = lattice(segments, rings,
                         [&](float s, float t) {
                             float a = TWO_PI * s;
                             float r = r0 + (r1 - r0) * t;
                             return W3dsVec{r * std::cos(a), r * std::sin(a), z0 + (z1 - z0) * t};
                         },
                         false, false);
    mesh_append(&m, cap(r0, z0, segments, false));
    mesh_append(&m, cap(r1, z1, segments, true));
    return m;
}

MeshData mesh_terrain(float hx, float hy, int nx, int ny, bool tiled,
                      const std::function<float(float, float)>& height) {
    if (!tiled) {
        return lattice(nx, ny,
                       [&](float s, float t) {
                           float x = -hx + 2 * hx * s, y = -hy + 2 * hy * t;
                           return W3dsVec{x, y, height(x, y)};
                       },
                       false, false);
    }
    // Every tile its own four points, so each shows the whole texture.
    MeshData m;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            size_t base = m.points.size();
            for (int c = 0; c < 4; ++c) {
                int di = (c == 1 || c == 2) ? 1 : 0;
                int dj = (c >= 2) ? 1 : 0;
                float x = -hx + 2 * hx * static_cast<float>(i + di) / nx;
                float y = -hy + 2 * hy * static_cast<float>(j + dj) / ny;
                m.points.push_back({x, y, height(x, y)});
                m.uvs.push_back({uv_of(static_cast<float>(di)), uv_of(static_cast<float>(dj))});
            }
            push_quad(&m, base, base + 1, base + 2, base + 3);
        }
    }
    return m;
}

MeshData mesh_annulus(float r0, float r1, int rings, int segments, int span,
                      const std::function<float(float, float)>& height) {
    MeshData m;
    for (int j = 0; j < segments; ++j) {
        for (int i = 0; i < rings; ++i) {
            size_t base = m.points.size();
            // Corners in the order: inner, outer, outer further round, inner
            // further round; outwards then round counter-clockwise faces +z.
            const int di[4] = {0, 1, 1, 0};
            const int dj[4] = {0, 0, 1, 1};
            for (int c = 0; c < 4; ++c) {
                float r = r0 + (r1 - r0) * static_cast<float>(i + di[c]) / rings;
                float a = TWO_PI * static_cast<float>(j + dj[c]) / segments;
                float x = r * std::cos(a), y = r * std::sin(a);
                m.points.push_back({x, y, height(x, y)});
                float u = static_cast<float>(i % span + di[c]) / span;
                float v = static_cast<float>(j % span + dj[c]) / span;
                m.uvs.push_back({uv_of(u), uv_of(v)});
            }
            push_quad(&m, base, base + 1, base + 2, base + 3);
        }
    }
    return m;
}

void mesh_map(MeshData* mesh, const std::function<W3dsVec(W3dsVec)>& f) {
    for (W3dsVec& p : mesh->points) p = f(p);
}

void mesh_translate(MeshData* mesh, W3dsVec offset) {
    for (W3dsVec& p : mesh->points) p = add(p, offset);
}

void mesh_flip(MeshData* mesh) {
    for (W3dsFace& f : mesh->faces) std::swap(f.b, f.c);
}

void mesh_append(MeshData* a, const MeshData& b) {
    size_t base = a->points.size();
    a->points.insert(a->points.end(), b.points.begin(), b.points.end());
    a->uvs.insert(a->uvs.end(), b.uvs.begin(), b.uvs.end());
    for (W3dsFace f : b.faces) {
        f.a = index_of(f.a + base);
        f.b = index_of(f.b + base);
        f.c = index_of(f.c + base);
        a->faces.push_back(f);
    }
}

double mesh_signed_volume6(const MeshData& mesh) {
    double sum = 0;
    for (const W3dsFace& f : mesh.faces) {
        const W3dsVec& a = mesh.points[f.a];
        const W3dsVec& b = mesh.points[f.b];
        const W3dsVec& c = mesh.points[f.c];
        // a . (b x c): the tetrahedron from the origin to the face.
        sum += static_cast<double>(a.x) * (static_cast<double>(b.y) * c.z - static_cast<double>(b.z) * c.y) +
               static_cast<double>(a.y) * (static_cast<double>(b.z) * c.x - static_cast<double>(b.x) * c.z) +
               static_cast<double>(a.z) * (static_cast<double>(b.x) * c.y - static_cast<double>(b.y) * c.x);
    }
    return sum;
}
