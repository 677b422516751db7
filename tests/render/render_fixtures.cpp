/*
 * Builds a small 3DS file in memory and, when asked, saves it where a test can open it. Chunks
 * nest through paired begin and end calls, so each end closes the chunk opened last and a missing
 * one would misplace whatever follows. The editor section comes first with meshes and cameras,
 * then the keyframe section, whose nodes refer back to those objects by name. The options switch
 * whole objects on or off, and where an object has nodes the same option guards both places.
 */
#include "tests/render/render_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/support/chunk_builder.h"

using fixture3ds::Point;

// A 20x20 textured quad facing the cameras, moving along x over frames
// 0..100. "rolli" looks at it from the left and above, "Camera01" straight on.
std::vector<uint8_t> scene_bytes(const SceneOptions& plan) {
    ChunkBuilder b;
    fixture3ds::begin_file(b);
    b.begin(0x4000).str("Quad");
    b.begin(0x4100);
    // The count written here has to match the four points that follow; the mapping below carries
    // the same count, one pair for each point.
    b.begin(0x4110).u16(4);
    b.vec3(-10, 0, -10).vec3(10, 0, -10).vec3(10, 0, 10).vec3(-10, 0, 10);
    b.end();
    // Mapping just short of 1: a coordinate of 256 texels would fold back to 0.
    b.begin(0x4140).u16(4).f32(0).f32(0).f32(0.99f).f32(0).f32(0.99f).f32(0.99f).f32(0).f32(0.99f).end();
    b.begin(0x4120).u16(2);
    // Three corner numbers and a flags word for each face; the two triangles share the diagonal
    // from corner 0 to corner 2.
    b.u16(0).u16(1).u16(2).u16(0);
    b.u16(0).u16(2).u16(3).u16(0);
    b.end();
    b.end();
    b.end();
    const float nan = std::nanf("");
    if (plan.strange_mesh) {
        // Corners at NaN, at +-1e30 and at Camera01's eye, in faces with
        // ordinary corners.
        fixture3ds::mesh(b, "Strange",
                         {{nan, 0, 0}, {1e30f, 0, 1e30f}, {-1e30f, -1e30f, 0}, {0, -50, 0}, {5, 0, 5}, {-5, 0, -5}},
                         {{0, 4, 5, 0}, {1, 4, 5, 0}, {2, 4, 5, 0}, {3, 4, 5, 0}, {1, 2, 3, 0}, {5, 4, 3, 0}});
    }
    if (plan.rolli) fixture3ds::camera(b, "rolli", {-30, -60, 20}, {0, 0, 0}, 0, 35);
    if (plan.camera01) fixture3ds::camera(b, "Camera01", {0, -50, 0}, {0, 0, 0}, 0, 35);
    // This option does not clear camera01: a caller who wants the mesh in place of the camera also
    // sets camera01 to false. The mesh gets no node in the keyframe section.
    if (plan.camera01_is_a_mesh) {
        fixture3ds::mesh(b, "Camera01", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2, 0}});
    }
    fixture3ds::end_editor(b);

    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();
    fixture3ds::begin_node(b, 0xB002, 0, "Quad", -1);
    // The second key also lifts the quad by 5 in z, so its path is slightly diagonal.
    fixture3ds::position_track(b, {{0, {0, 0, 0}}, {100, {15, 0, 5}}});
    b.begin(0xB022);
    fixture3ds::track_header(b, 0, 1);
    fixture3ds::key_header(b, 0);
    b.vec3(1, 1, 1);
    b.end();
    b.end();
    // Quad took number 0. A mesh uses one number and a camera two, so with everything on Strange
    // is 1, rolli 2 and 3, Camera01 4 and 5.
    int node = 1;
    if (plan.strange_mesh) {
        fixture3ds::begin_node(b, 0xB002, node++, "Strange", -1);
        fixture3ds::position_track(b, {{0, {0, 0, 0}}});
        b.begin(0xB022);
        fixture3ds::track_header(b, 0, 1);
        fixture3ds::key_header(b, 0);
        b.vec3(1, 1, 1);
        b.end();
        b.end();
    }
    // Writes a pair of nodes under one name: the first stands at the camera's position, the second
    // at the origin, the same point the cameras above are given to look at.
    auto camera_nodes = [&](const char* name, Point position) {
        fixture3ds::begin_node(b, 0xB003, node++, name, -1);
        fixture3ds::position_track(b, {{0, position}});
        b.begin(0xB023);
        fixture3ds::track_header(b, 0, 1);
        fixture3ds::key_header(b, 0);
        b.f32(60);
        b.end();
        b.end();
        fixture3ds::begin_node(b, 0xB004, node++, name, -1);
        fixture3ds::position_track(b, {{0, {0, 0, 0}}});
        b.end();
    };
    if (plan.rolli) camera_nodes("rolli", {-30, -60, 20});
    if (plan.camera01) camera_nodes("Camera01", {0, -50, 0});
    b.end();
    fixture3ds::end_file(b);
    return b.bytes();
}

std::string write_scene(const std::string& name, const SceneOptions& plan) {
    // The name is appended as it is, so the folder string has to bring its own trailing separator.
    const std::string path = ::testing::TempDir() + name;
    const std::vector<uint8_t> bytes = scene_bytes(plan);
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

