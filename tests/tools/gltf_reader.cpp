/*
 * Turns a glTF file into plain structs and evaluates its first animation, so that tests can
 * compare positions and normals in world space. gltf_read loads the JSON and the binary buffer,
 * then fills nodes, meshes, channels and roots; meshes come after nodes because their default
 * weights are handed down to nodes already read. Numbers in the buffer are reached through
 * accessor, which gives an empty vector when the buffer is too short. Gltf::posed copies the nodes
 * and overwrites what the channels animate, and gltf_world multiplies such a pose into matrices
 * for gmat_point and gmat_vector.
 */
#include "tests/tools/gltf_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Failing to open is the one failure reported: an empty file gives true and an empty vector.
bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Little-endian, put together byte by byte so p needs no alignment: 01 02 00 00 gives 513. The top
// byte is cast first because shifting it as an int could run into the sign bit.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The elements of an accessor as doubles, `width` per element.
std::vector<double> accessor(const Gltf& g, int index, int* width) {
    const auto& a = g.json["accessors"][index];
    const auto& v = g.json["bufferViews"][a["bufferView"].get<int>()];
    // Whatever is not SCALAR, VEC2 or VEC3 counts as four wide, as VEC4 is.
    const std::string type = a["type"];
    *width = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
    const size_t count = a["count"];
    const int component = a["componentType"];
    // Floats (5126) and unsigned ints (5125) take four bytes, unsigned shorts (5123) two, the rest
    // one.
    const size_t size = component == 5126 || component == 5125 ? 4 : component == 5123 ? 2 : 1;
    // The view's start in the buffer plus the accessor's start in the view; glTF lets both be left
    // out, meaning 0.
    const size_t offset = v.value("byteOffset", 0) + a.value("byteOffset", 0);
    // Without byteStride the elements are packed: VEC3 floats step 12 bytes, so element 2 begins
    // 24 bytes after the offset.
    const size_t stride = v.value("byteStride", size * *width);
    std::vector<double> out;
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < *width; ++c) {
            const size_t at = offset + i * stride + c * size;
            // One component past the buffer's end drops everything read so far, so a caller gets
            // all the elements or none.
            if (at + size > g.bin.size()) return {};
            const uint8_t* p = g.bin.data() + at;
            if (component == 5126) {
                float f;
                // Copied rather than read through a cast pointer, since p may be unaligned.
                std::memcpy(&f, p, 4);
                out.push_back(f);
            } else if (component == 5125) {
                // A double holds every 32-bit integer exactly, so gltf_read can cast indices back
                // without loss.
                out.push_back(u32(p));
            } else if (component == 5123) {
                out.push_back(p[0] | p[1] << 8);
            } else {
                out.push_back(p[0]);
            }
        }
    }
    return out;
}

std::vector<float> floats(const Gltf& g, int index) {
    int width = 0;
    std::vector<double> d = accessor(g, index, &width);
    return std::vector<float>(d.begin(), d.end());
}

// Takes unit quaternions. The result is not brought back to unit length here; gmat_trs does that.
void slerp(const float* a, const float* b, double t, double* out) {
    double bb[4] = {b[0], b[1], b[2], b[3]};
    double dot = a[0] * bb[0] + a[1] * bb[1] + a[2] * bb[2] + a[3] * bb[3];
    // q and -q are the same rotation, so b is negated to go the short way round: a dot of -0.5
    // becomes 0.5, and the angle 60 degrees instead of 120.
    if (dot < 0) {
        for (double& v : bb) v = -v;
        dot = -dot;
    }
    double ka = 1 - t, kb = t;
    // Close to parallel, sin(angle) nears zero and the division breaks down, so the plain linear
    // weights stay. The test also keeps a dot that rounding pushed above 1 away from acos, which
    // would give NaN.
    if (dot < 0.9999) {
        const double angle = std::acos(dot);
        ka = std::sin((1 - t) * angle) / std::sin(angle);
        kb = std::sin(t * angle) / std::sin(angle);
    }
    for (int i = 0; i < 4; ++i) out[i] = ka * a[i] + kb * bb[i];
}

}  // namespace

// Appends to g's lists, so pass a fresh Gltf. On false, g may be partly filled; JSON that does not
// parse is reported by nlohmann::json's own exception instead.
bool gltf_read(const std::string& path, Gltf* g, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes)) {
        *error = path + ": cannot read";
        return false;
    }
    // A .glb has a 12-byte header, then the first chunk's length at 12, its type at 16 and its
    // data at 20. Anything else is parsed as a .gltf, whatever the file's extension.
    if (bytes.size() >= 20 && u32(bytes.data()) == 0x46546C67) {
        const uint32_t json_length = u32(bytes.data() + 12);
        if (u32(bytes.data() + 16) != 0x4E4F534A || 20 + json_length > bytes.size()) {
            *error = "bad glb";
            return false;
        }
        g->json = nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + json_length);
        const size_t bin_at = 20 + json_length;
        // The binary chunk is optional and has its own 8-byte header: with 100 bytes of JSON that
        // header is at 120 and the data at 128.
        if (bin_at + 8 <= bytes.size()) {
            const uint32_t bin_length = u32(bytes.data() + bin_at);
            g->bin.assign(bytes.begin() + bin_at + 8, bytes.begin() + bin_at + 8 + bin_length);
        }
    } else {
        g->json = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (g->json.contains("buffers")) {
            // The uri is relative to the .gltf, so its folder is kept with the slash:
            // "out/looks.gltf" gives "out/".
            const size_t slash = path.find_last_of('/');
            const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
            if (!read_file(folder + g->json["buffers"][0]["uri"].get<std::string>(), &g->bin)) {
                *error = "no .bin";
                return false;
            }
        }
    }
    const auto& j = g->json;
    if (j.contains("nodes")) {
        for (const auto& n : j["nodes"]) {
            GNode node;
            node.name = n.value("name", "");
            node.mesh = n.value("mesh", -1);
            node.camera = n.value("camera", -1);
            if (n.contains("extensions") && n["extensions"].contains("KHR_lights_punctual"))
                node.light = n["extensions"]["KHR_lights_punctual"]["light"];
            // A property the file leaves out keeps GNode's default, which together make the
            // identity transform.
            for (int i = 0; i < 3 && n.contains("translation"); ++i) node.t[i] = n["translation"][i];
            for (int i = 0; i < 4 && n.contains("rotation"); ++i) node.r[i] = n["rotation"][i];
            for (int i = 0; i < 3 && n.contains("scale"); ++i) node.s[i] = n["scale"][i];
            if (n.contains("children")) node.children = n["children"].get<std::vector<int>>();
            if (n.contains("weights")) node.weights = n["weights"].get<std::vector<double>>();
            g->nodes.push_back(node);
        }
        // A second pass, because a node may list children that come later in the array.
        for (size_t i = 0; i < g->nodes.size(); ++i)
            for (int c : g->nodes[i].children) g->nodes[c].parent = static_cast<int>(i);
    }
    if (j.contains("meshes")) {
        for (const auto& m : j["meshes"]) {
            GMesh mesh;
            mesh.name = m.value("name", "");
            if (m.contains("weights")) mesh.weights = m["weights"].get<std::vector<double>>();
            for (const auto& p : m["primitives"]) {
                GPrimitive prim;
                int width = 0;
                for (double v : accessor(*g, p["indices"], &width)) prim.indices.push_back(static_cast<uint32_t>(v));
                prim.material = p.value("material", -1);
                prim.has_uv = p["attributes"].contains("TEXCOORD_0");
                // Vertex data comes from the first primitive that gives positions; the indices of
                // the others are taken to point into the same vertices.
                if (mesh.positions.empty()) {
                    mesh.positions = floats(*g, p["attributes"]["POSITION"]);
                    if (prim.has_uv) mesh.uvs = floats(*g, p["attributes"]["TEXCOORD_0"]);
                    if (p["attributes"].contains("NORMAL")) mesh.normals = floats(*g, p["attributes"]["NORMAL"]);
                    if (p.contains("targets"))
                        for (const auto& t : p["targets"]) {
                            mesh.targets.push_back(floats(*g, t["POSITION"]));
                            // A target without normals still adds an empty vector, so
                            // normal_targets and targets keep the same numbering.
                            mesh.normal_targets.push_back(t.contains("NORMAL") ? floats(*g, t["NORMAL"]) : std::vector<float>());
                        }
                }
                if (prim.has_uv && mesh.uvs.empty()) mesh.uvs = floats(*g, p["attributes"]["TEXCOORD_0"]);
                mesh.primitives.push_back(prim);
            }
            g->meshes.push_back(mesh);
        }
        // Needs the meshes complete. A node without weights takes its mesh's, padded with zeros to
        // one per target: two targets and no weights give {0, 0}.
        for (GNode& n : g->nodes)
            if (n.mesh >= 0 && n.weights.empty()) {
                n.weights = g->meshes[n.mesh].weights;
                n.weights.resize(g->meshes[n.mesh].targets.size(), 0.0);
            }
    }
    if (j.contains("animations") && !j["animations"].empty()) {
        const auto& a = j["animations"][0];
        for (const auto& c : a["channels"]) {
            const auto& s = a["samplers"][c["sampler"].get<int>()];
            GChannel ch;
            // A pointer channel names no node; the -1 makes posed pass over it, and pointer_at
            // finds it by its path.
            ch.node = c["target"].value("node", -1);
            ch.path = c["target"]["path"];
            if (ch.path == "pointer") ch.pointer = c["target"]["extensions"]["KHR_animation_pointer"]["pointer"];
            ch.step = s.value("interpolation", "LINEAR") == "STEP";
            ch.times = floats(*g, s["input"]);
            ch.values = floats(*g, s["output"]);
            g->channels.push_back(ch);
        }
    }
    if (j.contains("scenes") && j["scenes"][j.value("scene", 0)].contains("nodes"))
        g->roots = j["scenes"][j.value("scene", 0)]["nodes"].get<std::vector<int>>();
    return true;
}

int Gltf::find(const std::string& name) const {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].name == name) return static_cast<int>(i);
    return -1;
}

namespace {

// A channel's value at time t: the last key at or before t, and the
// interpolation to the next.
std::vector<double> sample(const GChannel& c, double t) {
    // The channel must have at least one key, as n divides below; both callers check this first.
    const size_t n = c.times.size();
    // Taken from the data, so weights work for any number of targets: 3 keys and 12 values make 4
    // per key.
    const size_t width = c.values.size() / n;
    // Counts the keys at or before t. With keys at 0, 1, 2 and t = 1 it is 2, so i is 1. Before
    // the first key it is 0 and the first key is held.
    const size_t above = std::upper_bound(c.times.begin(), c.times.end(), t) - c.times.begin();
    const size_t i = above == 0 ? 0 : above - 1;
    double alpha = 0;
    // Stays 0 on a key, past the last key and for STEP. Between keys at 1 and 3, t = 1.5 gives
    // 0.25.
    if (t > c.times[i] && i + 1 < n && !c.step) alpha = (t - c.times[i]) / (c.times[i + 1] - c.times[i]);
    const float* a = &c.values[i * width];
    // At the last key b is the same key as a, which keeps the pointer inside the values.
    const float* b = &c.values[std::min(i + 1, n - 1) * width];
    std::vector<double> v(width);
    if (c.path == "rotation") {
        slerp(a, b, alpha, v.data());
    } else {
        for (size_t k = 0; k < width; ++k) v[k] = a[k] + alpha * (b[k] - a[k]);
    }
    return v;
}

}  // namespace

std::vector<double> Gltf::pointer_at(const std::string& pointer, double t, std::vector<double> fallback) const {
    for (const GChannel& c : channels)
        if (c.path == "pointer" && c.pointer == pointer && !c.times.empty()) return sample(c, t);
    return fallback;
}

// Works on a copy, so one Gltf can be posed at many times. Where two channels drive the same
// property of a node, the later one wins.
std::vector<GNode> Gltf::posed(double t) const {
    std::vector<GNode> pose = nodes;
    for (const GChannel& c : channels) {
        const size_t n = c.times.size();
        if (n == 0 || c.node < 0) continue;
        const std::vector<double> v = sample(c, t);
        GNode& node = pose[c.node];
        if (c.path == "translation") std::copy(v.begin(), v.end(), node.t);
        if (c.path == "rotation") std::copy(v.begin(), v.end(), node.r);
        if (c.path == "scale") std::copy(v.begin(), v.end(), node.s);
        if (c.path == "weights") node.weights = v;
    }
    return pose;
}

GMat gmat_identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// With column vectors, a * b applies b first; gltf_world relies on this by passing the parent as
// a.
GMat gmat_multiply(const GMat& a, const GMat& b) {
    GMat o{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            o[c * 4 + r] = s;
        }
    return o;
}

GMat gmat_trs(const GNode& n) {
    const double x = n.r[0], y = n.r[1], z = n.r[2], w = n.r[3];
    const double l = std::sqrt(x * x + y * y + z * z + w * w);
    // Interpolated or rounded quaternions are not quite unit length, and the matrix below holds
    // only for unit ones.
    const double qx = x / l, qy = y / l, qz = z / l, qw = w / l;
    // Three numbers per column. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives the first
    // column (0, 1, 0): x goes to y.
    const double rot[9] = {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw),     2 * (qx * qz - qy * qw),
                           2 * (qx * qy - qz * qw),     1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw),
                           2 * (qx * qz + qy * qw),     2 * (qy * qz - qx * qw),     1 - 2 * (qx * qx + qy * qy)};
    GMat m{};
    // Scaling whole columns means scale first, then rotation; the translation in the last column
    // comes after both.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[c * 4 + r] = rot[c * 3 + r] * n.s[c];
    m[12] = n.t[0], m[13] = n.t[1], m[14] = n.t[2], m[15] = 1;
    return m;
}

std::vector<GMat> gltf_world(const Gltf& g, const std::vector<GNode>& pose) {
    std::vector<GMat> world(pose.size(), gmat_identity());
    std::vector<bool> done(pose.size(), false);
    for (size_t i = 0; i < pose.size(); ++i) {
        // Walk up to the root, then down.
        std::vector<int> chain;
        // Stops at an ancestor already done, so each node is multiplied once. The parent links
        // must form a tree, as glTF demands: a loop among them would never end this walk.
        for (int k = static_cast<int>(i); k >= 0 && !done[k]; k = pose[k].parent) chain.push_back(k);
        // From the topmost node down, so a parent's matrix is ready before its child multiplies by
        // it.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const int k = *it;
            const GMat local = gmat_trs(pose[k]);
            world[k] = pose[k].parent >= 0 ? gmat_multiply(world[pose[k].parent], local) : local;
            done[k] = true;
        }
    }
    (void)g;
    return world;
}

std::array<double, 3> gmat_point(const GMat& m, const double* p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// Leaves the translation out, since a direction has no place. Under uneven scale normals need the
// inverse transpose instead.
std::array<double, 3> gmat_vector(const GMat& m, const double* v) {
    return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
            m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}
