// A mesh chunk described part by part, written as 3DS bytes, and what the
// reader must make of it by the plain rules, computed here one value at a
// time: every point list, mesh matrix and mapping list in file order, the
// box of the positions in order, the faces and their material groups. The
// reader reads these lists in one pass each, four lanes at a time; whatever
// path it takes, what it loads must be this, bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

namespace mesh_model {

using fixture3ds::Point;
using fixture3ds::Tri;

// A mesh matrix as the file gives it: the three axes row by row and the
// origin, file axes.
struct Frame {
    Point x, y, z, origin;
};

struct Uv {
    float u, v;
};

struct Group {
    std::string material;
    std::vector<uint16_t> faces;
};

// One chunk directly inside the mesh chunk.
struct Part {
    enum Kind { POINTS, MATRIX, MAPPING, FACES, OTHER } kind = OTHER;
    std::vector<Point> points;
    Frame frame{};
    std::vector<Uv> uv;
    std::vector<Tri> faces;
    std::vector<Group> groups;
    bool smoothing = false;  // a smoothing chunk before the groups
};

inline Part points(std::vector<Point> p) {
    Part part;
    part.kind = Part::POINTS;
    part.points = std::move(p);
    return part;
}
inline Part matrix(const Frame& f) {
    Part part;
    part.kind = Part::MATRIX;
    part.frame = f;
    return part;
}
inline Part mapping(std::vector<Uv> uv) {
    Part part;
    part.kind = Part::MAPPING;
    part.uv = std::move(uv);
    return part;
}
inline Part faces(std::vector<Tri> f, std::vector<Group> groups = {}, bool smoothing = false) {
    Part part;
    part.kind = Part::FACES;
    part.faces = std::move(f);
    part.groups = std::move(groups);
    part.smoothing = smoothing;
    return part;
}
// A chunk the reader does not know: skipped.
inline Part other() { return Part{}; }

inline void write_part(ChunkBuilder& b, const Part& part) {
    switch (part.kind) {
        case Part::POINTS:
            b.begin(0x4110).u16(static_cast<uint16_t>(part.points.size()));
            for (const Point& p : part.points) b.vec3(p.x, p.y, p.z);
            b.end();
            break;
        case Part::MATRIX: {
            const Frame& f = part.frame;
            b.begin(0x4160).vec3(f.x.x, f.x.y, f.x.z).vec3(f.y.x, f.y.y, f.y.z).vec3(f.z.x, f.z.y, f.z.z);
            b.vec3(f.origin.x, f.origin.y, f.origin.z).end();
            break;
        }
        case Part::MAPPING:
            b.begin(0x4140).u16(static_cast<uint16_t>(part.uv.size()));
            for (const Uv& t : part.uv) b.f32(t.u).f32(t.v);
            b.end();
            break;
        case Part::FACES:
            b.begin(0x4120).u16(static_cast<uint16_t>(part.faces.size()));
            for (const Tri& t : part.faces) b.u16(t.a).u16(t.b).u16(t.c).u16(t.flags);
            if (part.smoothing) {
                b.begin(0x4150);
                for (size_t i = 0; i < part.faces.size(); ++i) b.u32(1u << (i % 32));
                b.end();
            }
            for (const Group& g : part.groups) {
                b.begin(0x4130).str(g.material).u16(static_cast<uint16_t>(g.faces.size()));
                for (uint16_t face : g.faces) b.u16(face);
                b.end();
            }
            b.end();
            break;
        case Part::OTHER:
            b.begin(0x4181).u32(7).end();
            break;
    }
}

inline void write_mesh(ChunkBuilder& b, const std::string& name, const std::vector<Part>& parts) {
    b.begin(0x4000).str(name).begin(0x4100);
    for (const Part& part : parts) write_part(b, part);
    b.end().end();
}

// A point in engine axes moved by a frame: relative to the origin (float
// subtraction), then by the inverse of the axes (engine rows: the file's x,
// z and y axes, each with its y and z exchanged) as mat_inverse gives it,
// through mat_transform_point. Frames here have axes at right angles.
inline Vec3 moved(const Frame& f, const Vec3& p) {
    Matrix m;
    mat_identity(&m);
    const Point* rows[3] = {&f.x, &f.z, &f.y};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r]->x;
        m.m[r][1] = rows[r]->z;
        m.m[r][2] = rows[r]->y;
    }
    Matrix inverse;
    mat_inverse(&m, &inverse);
    const Vec3 relative{p.x - f.origin.x, p.y - f.origin.z, p.z - f.origin.y};
    Vec3 out;
    mat_transform_point(&inverse, &relative, &out);
    return out;
}

struct ExpectedFace {
    Tri tri;
    uint32_t wrap;
    const Material* material;
};

struct ExpectedMesh {
    std::vector<Vec3> positions;
    std::vector<Uv> uv;
    Vec3 box_min{}, box_max{};
    std::vector<ExpectedFace> faces;
};

// The box rule: it starts at the first position; each later one lowers the
// minimum and raises the maximum per component as p < min ? p : min does
// (NaN and the sign of zero included).
inline float lower(float p, float low) { return p < low ? p : low; }
inline float higher(float p, float high) { return p > high ? p : high; }

// What the mesh of `parts` must hold once loaded into `s` (materials are
// looked up there by name, wherever the file gives them). Only the first
// point list with points and the first face list count.
inline ExpectedMesh expected_mesh(const std::vector<Part>& parts, const LoadedScene& s) {
    ExpectedMesh e;
    std::vector<const Frame*> waiting;
    bool have_points = false, have_faces = false;
    for (const Part& part : parts) {
        switch (part.kind) {
            case Part::POINTS:
                if (have_points || part.points.empty()) break;
                have_points = true;
                for (const Point& p : part.points) e.positions.push_back(Vec3{p.x, p.z, p.y});
                e.uv.assign(e.positions.size(), Uv{0.0f, 0.0f});
                for (const Frame* f : waiting)
                    for (Vec3& q : e.positions) q = moved(*f, q);
                break;
            case Part::MATRIX:
                if (!have_points) {
                    waiting.push_back(&part.frame);
                    break;
                }
                for (Vec3& q : e.positions) q = moved(part.frame, q);
                break;
            case Part::MAPPING:
                for (size_t i = 0; i < part.uv.size() && i < e.positions.size(); ++i)
                    e.uv[i] = Uv{part.uv[i].u * 256.0f, part.uv[i].v * 256.0f};
                break;
            case Part::FACES: {
                if (have_faces || !have_points || part.faces.empty()) break;
                have_faces = true;
                const size_t count = e.positions.size();
                std::vector<int> place(part.faces.size(), -1);
                for (size_t i = 0; i < part.faces.size(); ++i) {
                    const Tri& t = part.faces[i];
                    if (t.a >= count || t.b >= count || t.c >= count) continue;
                    place[i] = static_cast<int>(e.faces.size());
                    const uint32_t wrap = ((t.flags & 0x08) ? FACE_WRAP_U : 0u) | ((t.flags & 0x10) ? FACE_WRAP_V : 0u);
                    e.faces.push_back(ExpectedFace{t, wrap, nullptr});
                }
                for (const Group& g : part.groups) {
                    const Material* m = s.named<Material>(WORLD_MATERIAL, g.material.c_str());
                    if (!m) continue;
                    for (uint16_t index : g.faces)
                        if (index < place.size() && place[index] >= 0) e.faces[size_t(place[index])].material = m;
                }
                break;
            }
            case Part::OTHER:
                break;
        }
    }
    if (!e.positions.empty()) {
        Vec3 lo = e.positions[0], hi = lo;
        for (size_t i = 1; i < e.positions.size(); ++i) {
            const Vec3& p = e.positions[i];
            lo = Vec3{lower(p.x, lo.x), lower(p.y, lo.y), lower(p.z, lo.z)};
            hi = Vec3{higher(p.x, hi.x), higher(p.y, hi.y), higher(p.z, hi.z)};
        }
        e.box_min = lo;
        e.box_max = hi;
    }
    return e;
}

template <typename T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
inline bool zero_bits(const Vec3& v) { return same_bits(v, Vec3{0.0f, 0.0f, 0.0f}); }

// The same float: the same bits, but for NaN, which is NaN on both sides.
// Which sign and payload a sum of two different NaNs keeps depends on the
// order of its operands, which the compiler may exchange from one inlined
// copy of mat_transform_point to the next.
inline bool same_float(float a, float b) { return (std::isnan(a) && std::isnan(b)) || same_bits(a, b); }
inline bool same_float(const Vec3& a, const Vec3& b) {
    return same_float(a.x, b.x) && same_float(a.y, b.y) && same_float(a.z, b.z);
}

inline std::string text(const Vec3& v) {
    char out[160];
    uint32_t bits[3];
    std::memcpy(bits, &v, sizeof bits);
    std::snprintf(out, sizeof out, "(%g, %g, %g | %08x %08x %08x)", double(v.x), double(v.y), double(v.z), bits[0],
                  bits[1], bits[2]);
    return out;
}

// Compares mesh `name` of `s` with the plain rules field by field; reports
// the first few differences and how many there were.
inline void expect_mesh(const LoadedScene& s, const char* name, const std::vector<Part>& parts) {
    const MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, name);
    ASSERT_NE(m, nullptr) << name;
    const ExpectedMesh e = expected_mesh(parts, s);
    ASSERT_EQ(m->vertex_count, static_cast<int32_t>(e.positions.size())) << name;
    int wrong = 0;
    auto report = [&](const std::string& what) {
        if (++wrong <= 4) ADD_FAILURE() << name << ": " << what;
    };
    for (size_t i = 0; i < e.positions.size(); ++i) {
        const Vertex& v = m->vertices[i];
        if (!same_float(v.position, e.positions[i]))
            report("vertex " + std::to_string(i) + " at " + text(v.position) + ", not " + text(e.positions[i]));
        if (!zero_bits(v.transformed) || !zero_bits(v.normal) || !zero_bits(v.transformed_normal))
            report("vertex " + std::to_string(i) + " has what the load does not set");
        if (!same_bits(v.u, e.uv[i].u) || !same_bits(v.v, e.uv[i].v))
            report("vertex " + std::to_string(i) + " mapped to (" + std::to_string(v.u) + ", " + std::to_string(v.v) +
                   "), not (" + std::to_string(e.uv[i].u) + ", " + std::to_string(e.uv[i].v) + ")");
    }
    if (!e.positions.empty()) {
        if (!same_float(m->box_min, e.box_min)) report("box min " + text(m->box_min) + ", not " + text(e.box_min));
        if (!same_float(m->box_max, e.box_max)) report("box max " + text(m->box_max) + ", not " + text(e.box_max));
    }
    ASSERT_EQ(m->face_count, static_cast<int32_t>(e.faces.size())) << name;
    for (size_t i = 0; i < e.faces.size(); ++i) {
        const Face& f = m->faces[i];
        const ExpectedFace& x = e.faces[i];
        const std::string at = "face " + std::to_string(i);
        if (f.a != x.tri.a || f.b != x.tri.b || f.c != x.tri.c || f.flags != x.wrap)
            report(at + " is (" + std::to_string(f.a) + ", " + std::to_string(f.b) + ", " + std::to_string(f.c) +
                   ", flags " + std::to_string(f.flags) + ")");
        if (f.va != &m->vertices[x.tri.a] || f.vb != &m->vertices[x.tri.b] || f.vc != &m->vertices[x.tri.c])
            report(at + " points at other vertices");
        if (f.material != x.material || f.material_id != (x.material ? x.material->id : 0))
            report(at + " has material " + (f.material ? f.material->name : "none") + " (id " +
                   std::to_string(f.material_id) + "), not " + (x.material ? x.material->name : "none"));
        if (!zero_bits(f.normal) || !zero_bits(f.transformed_normal)) report(at + " has a normal the load does not set");
    }
    if (wrong > 4) ADD_FAILURE() << name << ": " << wrong << " differences in all";
}

// Points that fill a box of every sign, each of the first seven also
// holding a value that rounding or a lane mix-up would change.
inline std::vector<Point> spread_points(size_t count, uint32_t seed = 1) {
    std::vector<Point> out(count);
    uint32_t state = seed;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state >> 9) % 40001 - 20000) / 37.0f;
    };
    for (Point& p : out) p = Point{next(), next(), next()};
    const Point special[] = {{1e-40f, -1e-40f, 0.1f},   {-0.0f, 0.0f, -0.0f}, {3e38f, -3e38f, 1.0f / 3},
                             {0.0f, -0.0f, 1e-30f},     {-1.5e-45f, 7e37f, -2.5f}, {16777217.0f, -0.3f, 1e-7f},
                             {65504.0f, -1e-38f, 0.0f}};
    for (size_t i = 0; i < count && i < 7; ++i) out[count - 1 - i] = special[i];
    return out;
}

// Faces that name every point in turn, with flag words that mix the wrap
// bits with others.
inline std::vector<Tri> chain_faces(size_t count, size_t points) {
    std::vector<Tri> out(count);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t a = static_cast<uint16_t>(i % points);
        out[i] = Tri{a, static_cast<uint16_t>((i + 1) % points), static_cast<uint16_t>((i * 7 + 2) % points),
                     static_cast<uint16_t>((i * 0x0B3) & 0xFFFF)};
    }
    return out;
}

inline std::vector<Uv> spread_uv(size_t count, float shift = 0) {
    std::vector<Uv> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = Uv{static_cast<float>(i % 97) / 96.0f + shift, 1.0f - static_cast<float>(i % 89) / 44.0f};
    if (count > 1) out[1] = Uv{-0.0f, 1e-40f};
    if (count > 2) out[2] = Uv{3e38f, -0.1f};
    return out;
}

}  // namespace mesh_model
