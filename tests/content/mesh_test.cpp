// The procedural meshes: closed shapes are wound outwards (their signed
// volume is positive and near the true one), open ones face the way they
// are meant to, and mapping coordinates stay on the texture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "content/mesh.h"

namespace {

constexpr double PI = 3.14159265358979;

// The cross product of the edges a to b and a to c, not normalised: its length is twice the
// triangle's area and its direction follows the winding. For (0,0,0), (1,0,0), (0,1,0) it is
// (0,0,1), so a face that looks counter-clockwise points at the viewer.
W3dsVec normal_of(const MeshData& m, const W3dsFace& f) {
    const W3dsVec& a = m.points[f.a];
    const W3dsVec& b = m.points[f.b];
    const W3dsVec& c = m.points[f.c];
    W3dsVec e1{b.x - a.x, b.y - a.y, b.z - a.z};
    W3dsVec e2{c.x - a.x, c.y - a.y, c.z - a.z};
    return {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
}

// The index checks are ASSERTs because normal_of reads the points through them. A failed ASSERT
// leaves only this helper, and the calling test carries on.
void expect_sane(const MeshData& m, const std::string& what) {
    ASSERT_EQ(m.uvs.size(), m.points.size()) << what;
    for (const W3dsFace& f : m.faces) {
        ASSERT_LT(f.a, m.points.size()) << what;
        ASSERT_LT(f.b, m.points.size()) << what;
        ASSERT_LT(f.c, m.points.size()) << what;
        W3dsVec n = normal_of(m, f);
        EXPECT_GT(n.x * n.x + n.y * n.y + n.z * n.z, 0.0f) << what << ": degenerate face";
    }
    for (const W3dsUv& uv : m.uvs) {
        EXPECT_GE(uv.u, 0.0f) << what;
        EXPECT_GE(uv.v, 0.0f) << what;
        // 256 x the coordinate must stay below 256, or the corner folds to 0.
        EXPECT_LT(uv.u * 256.0f, 256.0f) << what;
        EXPECT_LT(uv.v * 256.0f, 256.0f) << what;
    }
}

TEST(Mesh, ClosedShapesEncloseTheirVolumeWoundOutwards) {
    struct Case {
        const char* what;
        MeshData mesh;
        double volume;
        double tolerance;  // relative: faceting makes the shape a little smaller
    };
    // The box takes half extents, hence the factor 8. The torus volume is 2 pi² R r² with R = 20
    // and r = 5, and the tapered cylinder is a frustum, pi h / 3 (R² + R r + r²) with h = 9, R = 6
    // and r = 3.
    const Case cases[] = {
        {"box", mesh_box(2, 3, 4, 3), 8 * 2 * 3 * 4, 1e-5},
        {"sphere", mesh_sphere(10, 24, 16), 4.0 / 3.0 * PI * 1000, 0.05},
        {"torus", mesh_torus(20, 5, 32, 16), 2 * PI * PI * 20 * 25, 0.05},
        {"cylinder", mesh_cylinder(5, 5, -2, 8, 32, 3), PI * 25 * 10, 0.02},
        {"tapered cylinder", mesh_cylinder(6, 3, 0, 9, 40, 2), PI * 9 / 3 * (36 + 18 + 9), 0.02},
        {"shaped sphere", mesh_sphere_shaped(24, 16, [](float, float) { return 3.0f; }),
         4.0 / 3.0 * PI * 27, 0.05},
    };
    for (const Case& c : cases) {
        expect_sane(c.mesh, c.what);
        // mesh_signed_volume6 gives six times the volume, and inward winding would make it
        // negative.
        double v = mesh_signed_volume6(c.mesh) / 6.0;
        EXPECT_GT(v, 0.0) << c.what;
        EXPECT_NEAR(v, c.volume, c.volume * c.tolerance) << c.what;
        MeshData flipped = c.mesh;
        mesh_flip(&flipped);
        EXPECT_NEAR(mesh_signed_volume6(flipped) / 6.0, -v, std::fabs(v) * 1e-9) << c.what;
    }
}

TEST(Mesh, OpenSurfacesFaceTheirSide) {
    struct Case {
        const char* what;
        MeshData mesh;
        W3dsVec facing;
    };
    auto flat = [](float, float) { return 0.0f; };
    auto hilly = [](float x, float y) { return 0.1f * x + 0.05f * y; };
    // A patch is given a corner and two edges and faces along first edge x second edge, so
    // swapping x and y turns it from +z to -z. An open surface has no volume to test, so each
    // face's normal is compared with the wanted side instead.
    const Case cases[] = {
        {"patch x by y", mesh_patch({0, 0, 0}, {4, 0, 0}, {0, 2, 0}, 3, 2), {0, 0, 1}},
        {"patch y by x", mesh_patch({0, 0, 0}, {0, 2, 0}, {4, 0, 0}, 3, 2), {0, 0, -1}},
        {"patch y by z", mesh_patch({0, 0, 0}, {0, 5, 0}, {0, 0, 5}, 2, 2), {1, 0, 0}},
        {"terrain", mesh_terrain(10, 20, 4, 6, false, hilly), {0, 0, 1}},
        {"tiled terrain", mesh_terrain(10, 20, 4, 6, true, flat), {0, 0, 1}},
        {"annulus", mesh_annulus(3, 9, 4, 12, 2, hilly), {0, 0, 1}},
    };
    for (const Case& c : cases) {
        expect_sane(c.mesh, c.what);
        for (const W3dsFace& f : c.mesh.faces) {
            W3dsVec n = normal_of(c.mesh, f);
            EXPECT_GT(n.x * c.facing.x + n.y * c.facing.y + n.z * c.facing.z, 0.0f) << c.what;
        }
    }
}

TEST(Mesh, ShapesOfOneLatticeCanMorph) {
    MeshData round = mesh_sphere(10, 12, 8);
    // The radius swings between 7 and 9, yet the same 12 by 8 lattice must give the same faces.
    // Morphing can then move the points alone and keep one face list.
    MeshData spiky = mesh_sphere_shaped(12, 8, [](float lon, float) { return 8 + std::sin(5 * lon); });
    EXPECT_EQ(round.points.size(), spiky.points.size());
    ASSERT_EQ(round.faces.size(), spiky.faces.size());
    for (size_t i = 0; i < round.faces.size(); ++i) {
        EXPECT_EQ(round.faces[i].a, spiky.faces[i].a);
        EXPECT_EQ(round.faces[i].b, spiky.faces[i].b);
        EXPECT_EQ(round.faces[i].c, spiky.faces[i].c);
    }
}

TEST(Mesh, TiledSurfacesShowTheWholeTexturePerTile) {
    MeshData tiles = mesh_terrain(10, 10, 2, 2, true, [](float, float) { return 0.0f; });
    // Each of the 2 x 2 tiles has four points of its own, 16 in all. A shared grid would have 9,
    // and a shared point could not hold the right edge of one tile and the left edge of the next.
    ASSERT_EQ(tiles.points.size(), 16u);
    float lo = 1, hi = 0;
    for (const W3dsUv& uv : tiles.uvs) {
        lo = std::fmin(lo, uv.u);
        hi = std::fmax(hi, uv.u);
    }
    EXPECT_EQ(lo, 0.0f);
    // The far edge is MESH_UV_MAX and not 1, because expect_sane requires coordinates to stay
    // below 1.
    EXPECT_EQ(hi, MESH_UV_MAX);
}

TEST(Mesh, AppendKeepsFacesOnTheirOwnPoints) {
    MeshData a = mesh_box(1, 1, 1, 1);
    MeshData b = mesh_box(1, 1, 1, 1);
    mesh_translate(&b, {10, 0, 0});
    // Taken before the append, which grows a: this count is the index where the second box's
    // points begin.
    size_t points = a.points.size();
    mesh_append(&a, b);
    ASSERT_EQ(a.points.size(), 2 * points);
    // Both boxes' volumes add up: the second box's faces index its own points.
    EXPECT_NEAR(mesh_signed_volume6(a) / 6.0, 16.0, 1e-4);
    // Both boxes have equally many faces, so the second half of the list is the appended box.
    for (size_t i = a.faces.size() / 2; i < a.faces.size(); ++i) {
        EXPECT_GE(a.faces[i].a, points);
    }
}

}  // namespace
