// A small glTF 2.0 reader of the tests' own, independent of the exporter:
// it reads a .glb or a .gltf with its .bin, and evaluates the node tree and
// the first animation at a time, the way a viewer does (TRS nodes, LINEAR
// and STEP samplers, morph weights).
#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Column-major 4x4, as glTF writes matrices: m[col * 4 + row].
using GMat = std::array<double, 16>;

struct GNode {
    std::string name;
    int parent = -1;
    std::vector<int> children;
    int mesh = -1, camera = -1, light = -1;
    double t[3] = {0, 0, 0};
    double r[4] = {0, 0, 0, 1};  // x, y, z, w
    double s[3] = {1, 1, 1};
    std::vector<double> weights;  // the node's own, else the mesh's
};

struct GChannel {
    int node;          // -1 for a pointer channel
    std::string path;  // translation, rotation, scale, weights, pointer
    std::string pointer;  // KHR_animation_pointer's target
    bool step;
    std::vector<float> times;
    std::vector<float> values;
};

struct GPrimitive {
    std::vector<uint32_t> indices;
    int material = -1;
    bool has_uv = false;
};

struct GMesh {
    std::string name;
    std::vector<float> positions;             // x, y, z per vertex
    std::vector<std::vector<float>> targets;  // position deltas per target
    std::vector<float> normals;               // x, y, z per vertex; empty without NORMAL
    std::vector<std::vector<float>> normal_targets;  // normal deltas per target (empty: none)
    std::vector<float> uvs;
    std::vector<GPrimitive> primitives;
    std::vector<double> weights;
};

struct Gltf {
    nlohmann::json json;
    std::vector<uint8_t> bin;
    std::vector<GNode> nodes;
    std::vector<GMesh> meshes;
    std::vector<GChannel> channels;  // of the first animation
    std::vector<int> roots;

    // Index of the first node with this name, -1 when none.
    int find(const std::string& name) const;
    // Node TRS (and weights) with the animation applied at time t.
    std::vector<GNode> posed(double t) const;
    // The value a pointer channel gives at time t; `fallback` when no channel
    // animates that property.
    std::vector<double> pointer_at(const std::string& pointer, double t, std::vector<double> fallback) const;
};

// Reads a file; false with a reason.
bool gltf_read(const std::string& path, Gltf* out, std::string* error);

GMat gmat_identity();
GMat gmat_multiply(const GMat& a, const GMat& b);
GMat gmat_trs(const GNode& n);
// World matrices of all nodes of a pose.
std::vector<GMat> gltf_world(const Gltf& g, const std::vector<GNode>& pose);
std::array<double, 3> gmat_point(const GMat& m, const double* p);
std::array<double, 3> gmat_vector(const GMat& m, const double* v);
