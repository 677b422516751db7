// Corner normals by the smoothing groups, on small meshes, against normals
// worked out here corner by corner from the definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "scene/corner_normals.h"
#include "scene/scene.h"

namespace {

struct P {
    double x, y, z;
};

// A mesh held by the test: the engine's records over its own arrays.
struct TestMesh {
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<uint32_t> groups;  // empty: no smoothing chunk
    MeshObject object{};

    TestMesh(const std::vector<P>& points, const std::vector<std::array<int, 3>>& tris,
             std::vector<uint32_t> masks = {})
        : groups(std::move(masks)) {
        for (const P& p : points) {
            Vertex v{};
            v.position = Vec3{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
            vertices.push_back(v);
        }
        for (const auto& t : tris) {
            Face f{};
            f.a = t[0], f.b = t[1], f.c = t[2];
            faces.push_back(f);
        }
        for (Face& f : faces) f.va = &vertices[f.a], f.vb = &vertices[f.b], f.vc = &vertices[f.c];
        object.vertices = vertices.data();
        object.faces = faces.data();
        object.vertex_count = static_cast<int32_t>(vertices.size());
        object.face_count = static_cast<int32_t>(faces.size());
        object.smoothing = groups.empty() ? nullptr : groups.data();
    }
};

P sub(P a, P b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P cross(P a, P b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P unit(P a) {
    const double l = std::sqrt(dot(a, a));
    return l > 0 ? P{a.x / l, a.y / l, a.z / l} : P{0, 0, 0};
}
P at(const TestMesh& m, int i) {
    const Vec3& v = m.vertices[i].position;
    return {v.x, v.y, v.z};
}

// The face's unit normal the engine's way, (a - b) x (b - c).
P face_normal(const TestMesh& m, int f) {
    const Face& face = m.faces[f];
    return unit(cross(sub(at(m, face.a), at(m, face.b)), sub(at(m, face.b), at(m, face.c))));
}

// The rule, straight from its words: every face that names the corner's
// vertex and shares a group bit, weighted by its angle there.
P expected_corner(const TestMesh& m, int f, int k) {
    const int ids[3] = {m.faces[f].a, m.faces[f].b, m.faces[f].c};
    const int v = ids[k];
    if (m.groups.empty()) {
        P sum{0, 0, 0};
        for (size_t h = 0; h < m.faces.size(); ++h) {
            const Face& g = m.faces[h];
            if (g.a != v && g.b != v && g.c != v) continue;
            const P n = face_normal(m, static_cast<int>(h));
            sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
        }
        return unit(sum);
    }
    if (m.groups[f] == 0) return face_normal(m, f);
    P sum{0, 0, 0};
    for (size_t h = 0; h < m.faces.size(); ++h) {
        if ((m.groups[h] & m.groups[f]) == 0) continue;
        const int g[3] = {m.faces[h].a, m.faces[h].b, m.faces[h].c};
        for (int j = 0; j < 3; ++j) {
            if (g[j] != v) continue;
            const P e1 = unit(sub(at(m, g[(j + 1) % 3]), at(m, v)));
            const P e2 = unit(sub(at(m, g[(j + 2) % 3]), at(m, v)));
            const double angle = std::acos(std::max(-1.0, std::min(1.0, dot(e1, e2))));
            const P n = face_normal(m, static_cast<int>(h));
            sum = {sum.x + angle * n.x, sum.y + angle * n.y, sum.z + angle * n.z};
            break;
        }
    }
    return unit(sum);
}

void expect_rule(const TestMesh& m, const std::string& what) {
    const std::vector<Vec3> got = scn_object_corner_normals(&m.object);
    ASSERT_EQ(got.size(), 3 * m.faces.size()) << what;
    for (size_t f = 0; f < m.faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const P want = expected_corner(m, static_cast<int>(f), k);
            const Vec3& n = got[3 * f + k];
            EXPECT_NEAR(n.x, want.x, 1e-5) << what << " face " << f << " corner " << k;
            EXPECT_NEAR(n.y, want.y, 1e-5) << what << " face " << f << " corner " << k;
            EXPECT_NEAR(n.z, want.z, 1e-5) << what << " face " << f << " corner " << k;
        }
}

void expect_near(const Vec3& n, P want, const std::string& what) {
    want = unit(want);
    EXPECT_NEAR(n.x, want.x, 1e-5) << what;
    EXPECT_NEAR(n.y, want.y, 1e-5) << what;
    EXPECT_NEAR(n.z, want.z, 1e-5) << what;
}

// The corner of a cube at the origin: three sides, each a square split in
// two, sharing vertex 0. Sides: z = 0 (0, 2, 1 / 0, 3, 2 around), y = 0 and
// x = 0; each split so that vertex 0 has one triangle on the first side and
// two on the others. The faces' normals point out of the cube.
const std::vector<P> kCorner = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
std::vector<std::array<int, 3>> corner_faces() {
    return {
        // z = 0, split along 1-3: vertex 0 is in one triangle.
        {0, 3, 1}, {1, 3, 2},
        // y = 0, split along 0-5: vertex 0 in both.
        {0, 1, 5}, {0, 5, 4},
        // x = 0, split along 0-6: vertex 0 in both.
        {0, 4, 6}, {0, 6, 3},
    };
}

TEST(CornerNormals, TheRuleHoldsOnSmallMeshes) {
    struct Case {
        std::string what;
        std::vector<uint32_t> masks;
    };
    const Case cases[] = {
        {"group 0 everywhere: hard", {0, 0, 0, 0, 0, 0}},
        {"one group: smooth", {1, 1, 1, 1, 1, 1}},
        {"a group per side: hard between sides", {1, 1, 2, 2, 4, 4}},
        {"two groups meeting, one side in both", {1, 1, 2, 2, 3, 3}},
        {"one face in two groups", {1, 1, 2, 2, 1, 3}},
        {"no chunk: the engine's vertex normals", {}},
    };
    for (const Case& c : cases) expect_rule(TestMesh(kCorner, corner_faces(), c.masks), c.what);
}

TEST(CornerNormals, ASquareSplitInTwoWeighsAsOneSquare) {
    // At the cube's corner vertex 0 the z = 0 side has one triangle, the
    // other sides two; by the angles each side weighs a right angle, so the
    // normal is the cube's diagonal however the sides are split.
    const TestMesh m(kCorner, corner_faces(), {1, 1, 1, 1, 1, 1});
    const std::vector<Vec3> got = scn_object_corner_normals(&m.object);
    ASSERT_LT(face_normal(m, 0).z, -0.9);  // the z = 0 side's normal points to -z
    for (int f : {0, 2, 3, 4, 5}) expect_near(got[3 * f], {-1, -1, -1}, "corner of face " + std::to_string(f));
    // Without angles (no chunk) the two-triangle sides count twice.
    const TestMesh plain(kCorner, corner_faces());
    const std::vector<Vec3> averaged = scn_object_corner_normals(&plain.object);
    expect_near(averaged[0], {-2, -2, -1}, "no chunk");
}

TEST(CornerNormals, GroupZeroKeepsTheFaceNormalAndAddsToNoCorner) {
    // The z = 0 side in group 0 beside the two others in one group: its
    // corners are flat, and the others smooth without it.
    const TestMesh m(kCorner, corner_faces(), {0, 0, 1, 1, 1, 1});
    const std::vector<Vec3> got = scn_object_corner_normals(&m.object);
    for (int k = 0; k < 3; ++k) expect_near(got[k], {0, 0, -1}, "flat corner " + std::to_string(k));
    expect_near(got[3 * 2], {-1, -1, 0}, "the two others at vertex 0");
}

TEST(CornerNormals, OnePositionUnderTwoIndicesIsAHardEdge) {
    // Two faces folded along x = 0 in one group: sharing the edge's vertices
    // they smooth; with the edge's points written twice they do not.
    const std::vector<P> shared = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 1}};
    const TestMesh joined(shared, {{0, 1, 2}, {0, 3, 1}}, {1, 1});
    const std::vector<P> split = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {-1, 0, 1}};
    const TestMesh apart(split, {{0, 1, 2}, {3, 5, 4}}, {1, 1});
    expect_rule(joined, "joined");
    expect_rule(apart, "apart");
    const std::vector<Vec3> a = scn_object_corner_normals(&apart.object);
    const P n0 = face_normal(apart, 0), n1 = face_normal(apart, 1);
    for (int k = 0; k < 3; ++k) {
        expect_near(a[k], n0, "apart, first face");
        expect_near(a[3 + k], n1, "apart, second face");
    }
    const std::vector<Vec3> j = scn_object_corner_normals(&joined.object);
    EXPECT_LT(j[0].x * n0.x + j[0].y * n0.y + j[0].z * n0.z, 0.999);  // smoothed
}

TEST(CornerNormals, TheSamePlanServesOtherPositions) {
    // Positions of a morph shape or camera space: the plan is the faces',
    // the normals the positions'.
    TestMesh m(kCorner, corner_faces(), {1, 1, 2, 2, 3, 3});
    CornerNormalPlan plan;
    scn_corner_plan(&m.object, &plan);
    std::vector<Vec3> moved(m.vertices.size());
    for (size_t i = 0; i < moved.size(); ++i) {
        const Vec3& p = m.vertices[i].position;
        moved[i] = Vec3{2 * p.x + 1, p.y, 0.5f * p.z};
    }
    std::vector<Vec3> got(3 * m.faces.size());
    scn_corner_normals(plan, moved.data(), got.data());
    for (size_t i = 0; i < moved.size(); ++i) m.vertices[i].position = moved[i];
    const std::vector<Vec3> direct = scn_object_corner_normals(&m.object);
    for (size_t c = 0; c < got.size(); ++c) {
        EXPECT_FLOAT_EQ(got[c].x, direct[c].x);
        EXPECT_FLOAT_EQ(got[c].y, direct[c].y);
        EXPECT_FLOAT_EQ(got[c].z, direct[c].z);
    }
    expect_rule(m, "stretched");
}

TEST(CornerNormals, FacesWithoutAreaGiveNoNormalOfTheirOwn) {
    // A face with two corners at one point adds nothing; its corners take
    // the sum of the others in its group, or nothing when alone.
    const std::vector<P> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    const TestMesh m(points, {{0, 2, 1}, {0, 1, 3}, {0, 0, 2}}, {1, 1, 2});
    const std::vector<Vec3> got = scn_object_corner_normals(&m.object);
    expect_near(got[3], face_normal(m, 0), "flat face in the group takes its neighbour's");
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(got[6 + k].x, 0.0f);
        EXPECT_EQ(got[6 + k].y, 0.0f);
        EXPECT_EQ(got[6 + k].z, 0.0f);
    }
}

}  // namespace

namespace {

TEST(CornerNormals, FacesBackToBackKeepTheirOwnNormals) {
    // One triangle written twice, once each way round, in one group: the
    // sums cancel out, and each face keeps its own side.
    const std::vector<P> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const TestMesh m(points, {{0, 1, 2}, {0, 2, 1}}, {1, 1});
    const std::vector<Vec3> got = scn_object_corner_normals(&m.object);
    for (int k = 0; k < 3; ++k) {
        expect_near(got[k], face_normal(m, 0), "front corner " + std::to_string(k));
        expect_near(got[3 + k], face_normal(m, 1), "back corner " + std::to_string(k));
    }
}

}  // namespace
