// The glTF document of a scene: what the world holds, and its motion sampled
// through scn_update at every whole frame, so that what a glTF viewer shows
// at a frame is what the engine computes there.
#include "gltf/document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <map>

#include "gltf/images.h"
#include "gltf/names.h"
#include "scene/corner_normals.h"
#include "scene/map_transform.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr double kPi = 3.14159265358979323846;

// glTF enumerations.
constexpr int GL_FLOAT = 5126;
constexpr int GL_UNSIGNED_SHORT = 5123;
constexpr int GL_UNSIGNED_INT = 5125;
constexpr int GL_ARRAY_BUFFER = 34962;
constexpr int GL_ELEMENT_ARRAY_BUFFER = 34963;
constexpr int GL_NEAREST = 9728;
constexpr int GL_LINEAR = 9729;
constexpr int GL_LINEAR_MIPMAP_LINEAR = 9987;
constexpr int GL_REPEAT = 10497;
constexpr int GL_CLAMP_TO_EDGE = 33071;
constexpr int GL_MIRRORED_REPEAT = 33648;

// ---------------------------------------------------------------------------
// Axes and rotations

// An engine point or direction in glTF axes.
Vec3 to_gltf(const Vec3& v) { return {v.x, v.y, -v.z}; }

// A unit quaternion (x, y, z, w) as glTF orders it.
struct Rot {
    double x, y, z, w;
};

Rot rot_identity() { return {0, 0, 0, 1}; }

// The rotation of an engine quaternion (w first), in glTF axes: mirroring z
// turns a rotation about (x, y, z) by a into one about (x, y, -z) by -a,
// which is the quaternion (w, -x, -y, z). A quaternion the update leaves at
// zero turns nothing, as its matrix shows.
Rot rot_from_engine(const Quat& q) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    if (!(length > 1e-12) || !std::isfinite(length)) return rot_identity();
    return {-x / length, -y / length, z / length, w / length};
}

// The rotation whose matrix has these columns (orthonormal, right-handed).
Rot rot_from_columns(const double c[3][3]) {
    // m[r][k] is row r of column k.
    auto m = [&](int r, int k) { return c[k][r]; };
    const double trace = m(0, 0) + m(1, 1) + m(2, 2);
    Rot q;
    if (trace > 0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {(m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s, 0.25 * s};
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2));
        q = {0.25 * s, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s, (m(2, 1) - m(1, 2)) / s};
    } else if (m(1, 1) > m(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2));
        q = {(m(0, 1) + m(1, 0)) / s, 0.25 * s, (m(1, 2) + m(2, 1)) / s, (m(0, 2) - m(2, 0)) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1));
        q = {(m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, 0.25 * s, (m(1, 0) - m(0, 1)) / s};
    }
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 1e-12) || !std::isfinite(length)) return rot_identity();
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// The glTF rotation of a view built the engine's way from an eye, a target
// and a roll: the engine's camera matrix has the view's right, up and
// forward directions as its rows; a glTF camera looks along its -Z axis.
Rot rot_of_view(const Vec3& position, const Vec3& target, float roll) {
    Camera view = {};
    view.position = position;
    view.target = target;
    view.roll = roll;
    view.fov = 60.0f;
    view.screen_width = 320.0f;
    view.screen_height = 200.0f;
    view.aspect = 0.75f;
    scn_build_camera(&view);
    double c[3][3];
    for (int k = 0; k < 3; ++k) {
        const Vec3 row = {view.matrix.m[k][0], view.matrix.m[k][1], view.matrix.m[k][2]};
        const Vec3 g = to_gltf(row);
        const double sign = k == 2 ? -1.0 : 1.0;
        c[k][0] = sign * g.x;
        c[k][1] = sign * g.y;
        c[k][2] = sign * g.z;
    }
    return rot_from_columns(c);
}

// A translation, rotation and scale in glTF axes.
struct Trs {
    double t[3];
    Rot r;
    double s[3];
};

// Splits the linear part and translation of an engine matrix into a
// translation, rotation and scale in glTF axes. False when the matrix holds
// a shear that no such triple gives.
bool trs_from_matrix(const Matrix& engine, Trs* out) {
    // The matrix in glTF axes: M' = C M C with C = diag(1, 1, -1).
    double a[3][3];  // a[r][k]
    const double flip[3] = {1, 1, -1};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) a[r][k] = flip[r] * flip[k] * engine.m[r][k];
    for (int r = 0; r < 3; ++r) out->t[r] = flip[r] * engine.m[r][3];

    double col[3][3];
    double length[3];
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < 3; ++r) col[k][r] = a[r][k];
        length[k] = std::sqrt(col[k][0] * col[k][0] + col[k][1] * col[k][1] + col[k][2] * col[k][2]);
    }
    const double largest = std::max({length[0], length[1], length[2]});
    if (!(largest > 0) || !std::isfinite(largest)) {
        out->r = rot_identity();
        for (double& s : out->s) s = 0;
        return largest == 0;
    }
    // Columns of no length take their direction from the others.
    const double tiny = largest * 1e-7;
    int zero_count = 0;
    for (int k = 0; k < 3; ++k) {
        if (length[k] > tiny) {
            for (double& v : col[k]) v /= length[k];
        } else {
            ++zero_count;
        }
    }
    auto cross = [](const double* p, const double* q, double* o) {
        o[0] = p[1] * q[2] - p[2] * q[1];
        o[1] = p[2] * q[0] - p[0] * q[2];
        o[2] = p[0] * q[1] - p[1] * q[0];
        const double l = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
        if (l > 0)
            for (int i = 0; i < 3; ++i) o[i] /= l;
    };
    if (zero_count >= 2) {
        // One direction known: any two perpendicular to it complete the frame.
        int known = length[0] > tiny ? 0 : length[1] > tiny ? 1 : 2;
        const double* d = col[known];
        double helper[3] = {1, 0, 0};
        if (std::fabs(d[0]) > 0.9) helper[0] = 0, helper[1] = 1;
        double e1[3], e2[3];
        cross(d, helper, e1);
        cross(d, e1, e2);
        const int next = (known + 1) % 3, after = (known + 2) % 3;
        std::copy(e1, e1 + 3, col[next]);
        std::copy(e2, e2 + 3, col[after]);
        // Right-handed: next x after = known.
        double check[3];
        cross(col[next], col[after], check);
        if (check[0] * d[0] + check[1] * d[1] + check[2] * d[2] < 0)
            for (double& v : col[after]) v = -v;
    } else if (zero_count == 1) {
        const int k = length[0] <= tiny ? 0 : length[1] <= tiny ? 1 : 2;
        cross(col[(k + 1) % 3], col[(k + 2) % 3], col[k]);
    }
    double det = col[0][0] * (col[1][1] * col[2][2] - col[1][2] * col[2][1]) -
                 col[1][0] * (col[0][1] * col[2][2] - col[0][2] * col[2][1]) +
                 col[2][0] * (col[0][1] * col[1][2] - col[0][2] * col[1][1]);
    double sign = 1.0;
    if (det < 0) {
        // A mirror: one negative scale, taken on x.
        sign = -1.0;
        for (double& v : col[0]) v = -v;
    }
    for (int k = 0; k < 3; ++k) out->s[k] = length[k] > tiny ? length[k] : 0.0;
    out->s[0] *= sign;
    // The columns must be perpendicular for a rotation to hold them.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const double dot = col[i][0] * col[j][0] + col[i][1] * col[j][1] + col[i][2] * col[j][2];
            if (std::fabs(dot) > 1e-4) return false;
        }
    out->r = rot_from_columns(col);
    return true;
}

// A float as glTF can hold it: not-a-number and infinities have no place in
// its data, so they become 0 and the largest finite values.
float finite(double v) {
    if (std::isnan(v)) return 0.0f;
    if (v > 3.4028234663852886e38) return 3.4028234663852886e38f;
    if (v < -3.4028234663852886e38) return -3.4028234663852886e38f;
    return static_cast<float>(v);
}

// ---------------------------------------------------------------------------
// Binary data and accessors

struct Builder {
    Json doc;
    std::vector<uint8_t> bin;

    Json& array(const char* key) {
        if (!doc.contains(key)) doc[key] = Json::array();
        return doc[key];
    }

    int view(const void* data, size_t bytes, int target) {
        while (bin.size() % 4 != 0) bin.push_back(0);
        const size_t offset = bin.size();
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bin.insert(bin.end(), p, p + bytes);
        Json v = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}};
        if (target) v["target"] = target;
        Json& views = array("bufferViews");
        views.push_back(v);
        return static_cast<int>(views.size() - 1);
    }

    int accessor(int view_index, int component, size_t count, const char* type) {
        Json a = {{"bufferView", view_index}, {"componentType", component}, {"count", count},
                  {"type", type}};
        Json& accessors = array("accessors");
        accessors.push_back(a);
        return static_cast<int>(accessors.size() - 1);
    }

    // Floats, `width` per element; with bounds, min and max per component
    // (as glTF wants for positions and animation inputs).
    int floats(const std::vector<float>& data, int width, bool bounds, int target) {
        static const char* kTypes[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
        const size_t count = data.size() / width;
        const int index =
            accessor(view(data.data(), data.size() * sizeof(float), target), GL_FLOAT, count, kTypes[width]);
        if (bounds && count > 0) {
            Json low = Json::array(), high = Json::array();
            for (int c = 0; c < width; ++c) {
                float lo = data[c], hi = data[c];
                for (size_t i = 1; i < count; ++i) {
                    lo = std::min(lo, data[i * width + c]);
                    hi = std::max(hi, data[i * width + c]);
                }
                low.push_back(lo);
                high.push_back(hi);
            }
            doc["accessors"][index]["min"] = low;
            doc["accessors"][index]["max"] = high;
        }
        return index;
    }

    int indices(const std::vector<uint32_t>& data, uint32_t vertex_count) {
        if (vertex_count <= 65535) {
            std::vector<uint16_t> small(data.begin(), data.end());
            return accessor(view(small.data(), small.size() * 2, GL_ELEMENT_ARRAY_BUFFER),
                            GL_UNSIGNED_SHORT, small.size(), "SCALAR");
        }
        return accessor(view(data.data(), data.size() * 4, GL_ELEMENT_ARRAY_BUFFER), GL_UNSIGNED_INT,
                        data.size(), "SCALAR");
    }
};

// ---------------------------------------------------------------------------
// What the export holds

// Samples of one animated property: `width` floats per frame.
struct Channel {
    explicit Channel(int w = 0) : width(w) {}
    int width;
    std::vector<float> values;
    void add(const float* v) { values.insert(values.end(), v, v + width); }
    bool constant() const {
        for (size_t i = width; i < values.size(); ++i)
            if (values[i] != values[i % width]) return false;
        return true;
    }
};

struct ObjectEntry {
    MeshObject* object = nullptr;
    const MotionNode* node = nullptr;  // the node whose tracks place it, if any
    int parent = -1;                   // entry it hangs under in the tree
    bool from_tracks = false;          // local motion from its tracks
    bool mesh = false;                 // gets a mesh (visible in the file, has faces)
    bool needed = false;               // gets a node
    bool hides = false;                // has a hide track: mesh on a child node
    bool morphs = false;               // has a morph track
    bool baked = false;                // a shear baked into the vertices
    Matrix bake = {};
    // The track results of every frame, for an object placed by its tracks.
    std::vector<Vec3> raw_t, raw_s;
    // The sign of the determinant of the object's world matrix, the first
    // time it is not 0: -1 where the node mirrors its mesh.
    int mirror = 0;
    std::vector<Quat> raw_q;
    // The local motion: translation, rotation and scale of the object's
    // node; with `split`, a rotation and scale of an inner node too (below).
    bool split = false;
    Channel t = Channel(3), r = Channel(4), s = Channel(3), hidden = Channel(3);
    Channel inner_r = Channel(4), inner_s = Channel(3);
    // Morph state per frame: shape ids and blend, -1 ids when none applies.
    std::vector<int32_t> morph_from, morph_to;
    std::vector<float> morph_alpha;
    int gltf_node = -1;
    int inner_node = -1;  // the node its children and its mesh hang under
    int mesh_node = -1;   // the node that holds the mesh
};

struct ViewEntry {
    void* element = nullptr;
    bool camera = false;
    Channel t = Channel(3), r = Channel(4);
    // A camera's vertical field of view, a light's colour, per frame.
    Channel yfov = Channel(1), color = Channel(3);
    int gltf_node = -1;
    int index = -1;  // in the document's cameras or lights
};

// The vertical field of view of the engine's horizontal one over the
// show's 4:3 picture.
float yfov_of(float fov_degrees) {
    const double fov = std::clamp(static_cast<double>(finite(fov_degrees)), 0.001, 179.9) * kPi / 180.0;
    return static_cast<float>(2.0 * std::atan(std::tan(fov / 2.0) * 3.0 / 4.0));
}

bool has_keys(const Track* track) { return track && track->key_count > 0 && track->first; }

Track* node_slot(const MotionNode* node, int index) {
    return node && node->tracks ? node->tracks[index] : nullptr;
}

// A morph shape the transform pass can blend with the object: an object
// with at least its vertices.
const MeshObject* usable_shape(const MeshObject* o, int32_t id) {
    WorldNode* node = nullptr;
    scn_find_by_id(id, &node);
    if (!node || node->type != WORLD_OBJECT || !node->element) return nullptr;
    const MeshObject* s = static_cast<const MeshObject*>(node->element);
    if (o->vertex_count > 0 && (!s->vertices || !o->vertices || s->vertex_count < o->vertex_count))
        return nullptr;
    return s;
}

// The file name without its folder and extension.
std::string file_stem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    return base;
}

// A name for the document: element names are the file's bytes read as
// Latin-1; a file name is kept when it is already UTF-8.
std::string utf8_file_name(const std::string& name) {
    size_t i = 0;
    while (i < name.size()) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && c < 0xC2) || i + extra >= name.size() + (extra == 0 ? 1 : 0)) break;
        bool ok = true;
        for (int k = 1; k <= extra; ++k)
            ok = ok && i + k < name.size() && (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (!ok) break;
        i += extra + 1;
    }
    if (i >= name.size()) return name;
    return gltf_utf8_name(name.c_str());
}

// ---------------------------------------------------------------------------
// Materials

// A colour component or factor as glTF takes it: finite, 0..1, written with
// the digits the file's float holds (0.4, not 0.4000000059604645).
double unit_value(double v) {
    const double clamped = std::clamp(static_cast<double>(finite(v)), 0.0, 1.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", clamped);
    return std::strtod(text, nullptr);
}

// What a material's face needs from its primitive: the map whose tiling its
// texture coordinates take (null: no texture coordinates).
struct FaceLook {
    int material = -1;
    const TextureMap* map = nullptr;
};

struct MaterialTable {
    Builder* builder;
    std::string scene_file;
    std::map<std::pair<const Material*, bool>, FaceLook> by_material;  // (material, mapped)
    std::map<int, int> by_slot;
    std::map<std::string, int> by_picture;  // a slot's PNG -> its material
    std::map<std::array<int, 3>, int> samplers;  // wrap s, wrap t, filter
    int neutral = -1;
    bool specular_used = false;
    std::vector<ExportImage>* images;
    std::map<int, ExportRaw>* slots;

    // A sampler: show slots keep their texels sharp (NEAREST); maps are
    // filtered, repeated unless the map is not tiled (clamped) or mirrored.
    int sampler_index(int wrap, bool sharp) {
        const std::array<int, 3> key = {wrap, wrap, sharp ? 1 : 0};
        auto found = samplers.find(key);
        if (found != samplers.end()) return found->second;
        Json sampler = {{"magFilter", sharp ? GL_NEAREST : GL_LINEAR}, {"minFilter", GL_LINEAR_MIPMAP_LINEAR}};
        if (wrap != GL_REPEAT) sampler["wrapS"] = wrap, sampler["wrapT"] = wrap;
        builder->array("samplers").push_back(sampler);
        const int index = static_cast<int>(builder->doc["samplers"].size() - 1);
        samplers[key] = index;
        return index;
    }

    int add_texture(ExportImage image, int sampler) {
        images->push_back(std::move(image));
        builder->array("images").push_back(Json::object());
        const int image_index = static_cast<int>(images->size() - 1);
        builder->array("textures").push_back({{"sampler", sampler}, {"source", image_index}});
        return static_cast<int>(builder->doc["textures"].size() - 1);
    }

    int add(Json material) {
        Json& materials = builder->array("materials");
        materials.push_back(std::move(material));
        return static_cast<int>(materials.size() - 1);
    }

    int neutral_index() {
        if (neutral < 0) {
            neutral = add({{"name", "(no material)"},
                           {"pbrMetallicRoughness",
                            {{"baseColorFactor", {0.6, 0.6, 0.6, 1.0}}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}});
        }
        return neutral;
    }

    // The base colour texture of a material on a face with mapping
    // coordinates: its map at its own size, with the opacity map as alpha.
    // -1 when neither can be read; `alpha` says how the picture's alpha reads.
    std::map<std::pair<std::string, std::string>, std::pair<int, ExportAlpha>> by_files;  // found paths
    int map_texture(const Material* m, ExportAlpha* alpha) {
        *alpha = EXPORT_OPAQUE;
        // Materials that share their pictures (and tiling flags) share one texture.
        auto find = [&](const char* name) { return name && *name ? map_find(scene_file, name) : std::string(); };
        const std::pair<std::string, std::string> files = {
            find(m->texture.file) + "\n" + std::to_string((m->texture.file && *m->texture.file ? m->texture : m->opacity).flags),
            find(m->opacity.file)};
        auto known = by_files.find(files);
        if (known != by_files.end()) {
            *alpha = known->second.second;
            return known->second.first;
        }
        const int index = load_map_texture(m, alpha);
        by_files[files] = {index, *alpha};
        return index;
    }

    int load_map_texture(const Material* m, ExportAlpha* alpha) {
        ExportMap texture, opacity;
        const bool has_texture = export_load_map(scene_file, m->texture.file, &texture);
        const bool has_opacity = export_load_map(scene_file, m->opacity.file, &opacity);
        if (!has_texture && !has_opacity) return -1;
        ExportImage image;
        image.name = "map" + std::to_string(images->size());
        if (has_opacity) {
            ExportMap combined;
            export_with_opacity(has_texture ? &texture.image : nullptr, opacity.image, &combined.image);
            *alpha = export_alpha_of(combined.image);
            if (!map_write_png(combined.image, &image.png)) return -1;
        } else {
            *alpha = export_alpha_of(texture.image);
            if (!export_map_picture(texture, &image)) return -1;
        }
        // The tiling flags of the map whose coordinates the faces take.
        const TextureMap& t = has_texture ? m->texture : m->opacity;
        const int wrap = (t.flags & MAP_NO_TILE) ? GL_CLAMP_TO_EDGE : (t.flags & MAP_MIRROR) ? GL_MIRRORED_REPEAT : GL_REPEAT;
        return add_texture(std::move(image), sampler_index(wrap, false));
    }

    // The material of a face of an object with mapping coordinates or
    // without: the file's colours and maps as a glTF client draws them.
    FaceLook for_face(const Material* m, bool mapped) {
        if (!m) return {neutral_index(), nullptr};
        const std::pair<const Material*, bool> key = {m, mapped};
        auto found = by_material.find(key);
        if (found != by_material.end()) return found->second;
        const double opacity = 1.0 - unit_value(m->transparency);
        Json pbr = {{"baseColorFactor", {unit_value(m->diffuse.x), unit_value(m->diffuse.y), unit_value(m->diffuse.z), opacity}},
                    {"metallicFactor", m->reflection.file && *m->reflection.file ? 1.0 : 0.0},
                    {"roughnessFactor", 1.0 - unit_value(m->shininess)}};
        // A map shows on objects that have mapping coordinates, as in the
        // viewer; on others the face keeps its diffuse colour.
        int texture = -1;
        ExportAlpha alpha = EXPORT_OPAQUE;
        const bool has_map = (m->texture.file && *m->texture.file) || (m->opacity.file && *m->opacity.file);
        if (mapped && has_map) texture = map_texture(m, &alpha);
        if (texture >= 0) {
            pbr["baseColorTexture"] = {{"index", texture}};
            // The map's colours replace the diffuse colour; an opacity map
            // alone keeps it.
            if (m->texture.file && *m->texture.file) pbr["baseColorFactor"] = {1.0, 1.0, 1.0, opacity};
        }
        Json material = {{"name", gltf_utf8_name(m->name ? m->name : "")}, {"pbrMetallicRoughness", pbr}};
        const double glow = unit_value(m->self_illumination);
        if (glow > 0) {
            material["emissiveFactor"] = {unit_value(m->diffuse.x) * glow, unit_value(m->diffuse.y) * glow,
                                          unit_value(m->diffuse.z) * glow};
        }
        // The highlight: none where the strength is 0, as 3D Studio draws it.
        material["extensions"]["KHR_materials_specular"] = {
            {"specularFactor", unit_value(m->shininess_strength)},
            {"specularColorFactor", {unit_value(m->specular.x), unit_value(m->specular.y), unit_value(m->specular.z)}}};
        specular_used = true;
        if (opacity < 1.0 || alpha == EXPORT_PARTIAL) {
            material["alphaMode"] = "BLEND";
        } else if (alpha == EXPORT_CUTOUT) {
            material["alphaMode"] = "MASK";
        }
        if (m->flags & MAT_TWOSIDED) material["doubleSided"] = true;
        const FaceLook look = {add(std::move(material)), texture >= 0 ? (m->texture.file && *m->texture.file ? &m->texture : &m->opacity) : nullptr};
        by_material[key] = look;
        return look;
    }

    // The material of every face of the object served by texture slot k.
    int for_slot(int k) {
        auto found = by_slot.find(k);
        if (found != by_slot.end()) return found->second;
        const ExportRaw& slot = slots->at(k);
        ExportImage image;
        image.name = "slot" + std::to_string(k);
        bool mask = false;
        export_slot_image(slot, &image.png, &mask);
        // Slots filled from one file (the show fills runs of them so) share
        // one image and one material.
        const std::string bytes(image.png.begin(), image.png.end());
        auto same = by_picture.find(bytes);
        if (same != by_picture.end()) {
            by_slot[k] = same->second;
            return same->second;
        }
        const int texture = add_texture(std::move(image), sampler_index(GL_REPEAT, true));
        Json material = {{"name", "slot " + std::to_string(k)},
                         {"pbrMetallicRoughness",
                          {{"baseColorTexture", {{"index", texture}}}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}};
        if (mask) material["alphaMode"] = "MASK";
        const int index = add(std::move(material));
        by_slot[k] = index;
        by_picture[bytes] = index;
        return index;
    }
};

// ---------------------------------------------------------------------------
// The export

struct Exporter {
    Scene* scene;
    std::string scene_file;
    ExportOptions options;
    Builder builder;
    std::vector<ObjectEntry> objects;
    std::vector<ViewEntry> views;  // cameras, then lights
    std::map<const MeshObject*, int> entry_of;
    std::vector<int> frames;
    std::map<int, ExportRaw> slots;
    std::vector<ExportImage> images;
    // Animated morph weights: the node that holds the mesh, and the samples.
    std::vector<std::pair<int, Channel>> weight_channels;
    // The middle of the box of the vertices the faces use, world space
    // (engine axes) at the first frame: what the lights' intensity is
    // measured to. Unset while sampling has not begun or there are none.
    bool centre_taken = false, have_centre = false;
    // The keyframer's ambient colour at the first frame.
    bool have_ambient = false;
    Vec3 first_ambient = {};
    Vec3 centre = {};
    void take_centre();

    bool collect(std::string* error);
    void sample_frame();
    void local_motion(ObjectEntry* e);
    void write_nodes();
    void write_mesh(ObjectEntry* e, MaterialTable* materials);
    void write_animation();
    bool load_textures(std::string* error);
};

bool Exporter::load_textures(std::string* error) {
    for (const ExportTexture& t : options.textures)
        if (!export_read_raw(t.file, &slots[t.slot], error)) return false;
    return true;
}

bool Exporter::collect(std::string* error) {
    // The node of each object: the last object node that animates it (the
    // track step leaves the last one's results in it).
    std::map<const MeshObject*, const MotionNode*> node_of;
    for (const MotionNode* n = scene->motion_first; n; n = n->next)
        if (n->type == KEY_OBJECT && n->element) node_of[static_cast<const MeshObject*>(n->element)] = n;

    for (WorldNode* w = scene->world_first; w; w = w->next) {
        if (w->type != WORLD_OBJECT || !w->element) continue;
        ObjectEntry e;
        e.object = static_cast<MeshObject*>(w->element);
        auto found = node_of.find(e.object);
        if (found != node_of.end()) e.node = found->second;
        // An object that nothing places is where the file puts it, with no
        // parent; every other one has the matrix of its tracks.
        e.from_tracks = !scn_object_is_static(e.object);
        e.mesh = !(e.object->flags & OBJ_DISPLAY_HIDDEN) && !(e.object->flags & OBJ_DUMMY) &&
                 e.object->vertices && e.object->faces && e.object->vertex_count > 0 &&
                 e.object->face_count > 0;
        e.needed = !(e.object->flags & OBJ_DISPLAY_HIDDEN);
        e.hides = e.mesh && has_keys(node_slot(e.node, 4));
        e.morphs = e.mesh && has_keys(node_slot(e.node, 3));
        entry_of[e.object] = static_cast<int>(objects.size());
        objects.push_back(e);
    }
    // The tree: an object hangs under the object of its node's parent, as the
    // hierarchy step composes the two.
    for (ObjectEntry& e : objects) {
        if (!e.from_tracks || !e.node || !e.node->parent) continue;
        const MotionNode* p = e.node->parent;
        if (p->type != KEY_OBJECT || !p->element) continue;
        auto parent = entry_of.find(static_cast<const MeshObject*>(p->element));
        // A parent whose last node is another one still composes through
        // this node; the tree follows the parent element either way.
        if (parent != entry_of.end() && &objects[parent->second] != &e) e.parent = parent->second;
    }
    // A hidden parent keeps its node (without a mesh) for its children.
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i].needed) continue;
        for (int p = objects[i].parent, guard = 0; p >= 0 && guard < static_cast<int>(objects.size());
             p = objects[p].parent, ++guard)
            objects[p].needed = true;
    }
    for (WorldNode* w = scene->world_first; w; w = w->next) {
        if (!w->element) continue;
        // A light the file switches off lights nothing and is left out.
        if (w->type == WORLD_LIGHT && (static_cast<const Light*>(w->element)->flags & LIGHT_OFF)) continue;
        if (w->type == WORLD_CAMERA || w->type == WORLD_LIGHT) {
            ViewEntry v;
            v.element = w->element;
            v.camera = w->type == WORLD_CAMERA;
            views.push_back(v);
        }
    }
    // Frames: every whole frame the engine accepts, from the first to the
    // last before the range's end.
    float start = 0, end = 0;
    if (scene->motion_first && scn_get_frames(&start, &end) == SCN_OK) {
        const double first = std::ceil(static_cast<double>(start));
        const double last = std::ceil(static_cast<double>(end)) - 1.0;
        if (first <= last && first >= 0) {
            if (last - first + 1 > static_cast<double>(EXPORT_MAX_FRAMES)) {
                *error = scene_file + ": " + std::to_string(static_cast<long long>(last - first + 1)) +
                         " frames, more than an export takes (" + std::to_string(EXPORT_MAX_FRAMES) + ")";
                return false;
            }
            for (double f = first; f <= last; f += 1.0) frames.push_back(static_cast<int>(f));
        }
    }
    return true;
}

// Appends a rotation to a channel on the same side as the one before it,
// so that the short way between neighbouring samples is the turn made.
void add_rotation(Channel* c, Rot r) {
    if (!c->values.empty()) {
        const float* prev = &c->values[c->values.size() - 4];
        if (prev[0] * r.x + prev[1] * r.y + prev[2] * r.z + prev[3] * r.w < 0) r = {-r.x, -r.y, -r.z, -r.w};
    }
    const float q[4] = {finite(r.x), finite(r.y), finite(r.z), finite(r.w)};
    c->add(q);
}

void add_vec(Channel* c, double x, double y, double z) {
    const float v[3] = {finite(x), finite(y), finite(z)};
    c->add(v);
}

// One object's state at the current frame.
void Exporter::local_motion(ObjectEntry* e) {
    const MeshObject* o = e->object;
    if (e->from_tracks) {
        // The update builds the object's own matrix from these three; the
        // hierarchy then puts its parent's in front.
        e->raw_t.push_back(o->translate);
        e->raw_q.push_back(o->rotation);
        e->raw_s.push_back(o->scale);
    } else {
        Trs trs;
        if (e->baked) {
            trs = {{0, 0, 0}, rot_identity(), {1, 1, 1}};
        } else if (!trs_from_matrix(o->matrix, &trs)) {
            // A placement with a shear goes into the mesh itself; a placement
            // that moves is always one of tracks, so this happens once.
            e->baked = true;
            e->bake = o->matrix;
            trs = {{0, 0, 0}, rot_identity(), {1, 1, 1}};
        }
        add_vec(&e->t, trs.t[0], trs.t[1], trs.t[2]);
        add_rotation(&e->r, trs.r);
        add_vec(&e->s, trs.s[0], trs.s[1], trs.s[2]);
    }
    if (e->mirror == 0 && !e->baked) {
        const Matrix& m = o->matrix;
        const double det = static_cast<double>(m.m[0][0]) * (static_cast<double>(m.m[1][1]) * m.m[2][2] - static_cast<double>(m.m[1][2]) * m.m[2][1]) -
                           static_cast<double>(m.m[0][1]) * (static_cast<double>(m.m[1][0]) * m.m[2][2] - static_cast<double>(m.m[1][2]) * m.m[2][0]) +
                           static_cast<double>(m.m[0][2]) * (static_cast<double>(m.m[1][0]) * m.m[2][1] - static_cast<double>(m.m[1][1]) * m.m[2][0]);
        if (det < 0) e->mirror = -1;
        if (det > 0) e->mirror = 1;
    }
    const float on = (o->flags & OBJ_HIDDEN) ? 0.0f : 1.0f;
    const float h[3] = {on, on, on};
    e->hidden.add(h);
    if (e->morphs) {
        const bool applies = (scn_engine.flags & SCN_MORPH) && (o->flags & OBJ_MORPH) &&
                             usable_shape(o, o->morph.from) && usable_shape(o, o->morph.to);
        e->morph_from.push_back(applies ? o->morph.from : -1);
        e->morph_to.push_back(applies ? o->morph.to : -1);
        e->morph_alpha.push_back(applies ? o->morph.alpha : 0.0f);
    }
}

// The local motion of an object placed by its tracks, from its samples.
//
// The update turns the rotation quaternion q into a matrix without
// normalising it, and the rotation spline does not keep q at unit length.
// With q = l * (unit quaternion of a turn by a about the axis u), that matrix
// is (1 - l^2) I + l^2 R(u, a): the identity along u, and in the plane across
// u the blend of the identity and the turn, which is a turn by b scaled by
// k, where k e^(ib) = (1 - l^2) + l^2 e^(ia). So the matrix is R(u, b) times
// a scale of k across u. When any frame has such a q, the object's node
// carries the translation, R(u, b) Q and the scale (1, k, k), and an inner
// node carries Q^-1 and the track's scale, with Q the turn that takes x to
// u: T R(u, b) Q diag(1, k, k) Q^-1 S is the engine's matrix.
void finish_from_tracks(ObjectEntry* e) {
    if (!e->from_tracks) return;
    for (const Quat& q : e->raw_q) {
        const double l2 = static_cast<double>(q.w) * q.w + static_cast<double>(q.x) * q.x +
                          static_cast<double>(q.y) * q.y + static_cast<double>(q.z) * q.z;
        if (std::fabs(l2 - 1.0) > 1e-6 && l2 > 1e-24) e->split = true;
    }
    double ux = 1, uy = 0, uz = 0;  // the axis of the frame before, for turns of none
    for (size_t i = 0; i < e->raw_q.size(); ++i) {
        const Vec3 t = to_gltf(e->raw_t[i]);
        add_vec(&e->t, t.x, t.y, t.z);
        const Quat& q = e->raw_q[i];
        if (!e->split) {
            add_rotation(&e->r, rot_from_engine(q));
            add_vec(&e->s, e->raw_s[i].x, e->raw_s[i].y, e->raw_s[i].z);
            continue;
        }
        double w = q.w, x = q.x, y = q.y, z = q.z;
        const double l2 = w * w + x * x + y * y + z * z;
        double k = 1, b = 0;
        if (l2 > 1e-24 && std::isfinite(l2)) {
            const double l = std::sqrt(l2);
            w /= l, x /= l, y /= l, z /= l;
            if (w < 0) w = -w, x = -x, y = -y, z = -z;
            const double v = std::sqrt(x * x + y * y + z * z);
            if (v > 1e-12) ux = x / v, uy = y / v, uz = z / v;
            const double a = 2.0 * std::atan2(v, w);
            const double re = (1.0 - l2) + l2 * std::cos(a), im = l2 * std::sin(a);
            k = std::hypot(re, im);
            b = k > 0 ? std::atan2(im, re) : 0.0;
        }
        // Q: the shortest turn from x to u.
        Quat turn;
        if (ux > -0.999999) {
            const double qw = 1.0 + ux, qy = -uz, qz = uy;
            const double ql = std::sqrt(qw * qw + qy * qy + qz * qz);
            turn = {static_cast<float>(qw / ql), 0.0f, static_cast<float>(qy / ql), static_cast<float>(qz / ql)};
        } else {
            turn = {0.0f, 0.0f, 1.0f, 0.0f};
        }
        const Quat around = {static_cast<float>(std::cos(b / 2)), static_cast<float>(std::sin(b / 2) * ux),
                             static_cast<float>(std::sin(b / 2) * uy), static_cast<float>(std::sin(b / 2) * uz)};
        Quat outer;
        quat_multiply(&around, &turn, &outer);
        const Quat back = {turn.w, -turn.x, -turn.y, -turn.z};
        add_rotation(&e->r, rot_from_engine(outer));
        add_vec(&e->s, 1.0, k, k);
        add_rotation(&e->inner_r, rot_from_engine(back));
        add_vec(&e->inner_s, e->raw_s[i].x, e->raw_s[i].y, e->raw_s[i].z);
    }
}

void Exporter::take_centre() {
    centre_taken = true;
    for (const WorldNode* w = scene->world_first; w; w = w->next)
        if (w->type == WORLD_AMBIENT && w->element && !have_ambient) {
            have_ambient = true;
            first_ambient = static_cast<const Ambient*>(w->element)->color;
        }
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const ObjectEntry& e : objects) {
        if (!e.mesh) continue;
        const MeshObject* o = e.object;
        for (int32_t j = 0; j < o->face_count; ++j) {
            const Face& f = o->faces[j];
            for (int32_t v : {f.a, f.b, f.c}) {
                if (v < 0 || v >= o->vertex_count) continue;
                Vec3 w;
                mat_transform_point(&o->matrix, &o->vertices[v].position, &w);
                const float c[3] = {w.x, w.y, w.z};
                bool usable = true;
                for (float x : c) usable = usable && std::isfinite(x) && std::fabs(x) < 1e15f;
                if (!usable) continue;
                for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], static_cast<double>(c[k])), high[k] = std::max(high[k], static_cast<double>(c[k]));
            }
        }
    }
    if (!(low[0] <= high[0])) return;
    have_centre = true;
    centre = Vec3{static_cast<float>((low[0] + high[0]) / 2), static_cast<float>((low[1] + high[1]) / 2),
                  static_cast<float>((low[2] + high[2]) / 2)};
}

void Exporter::sample_frame() {
    if (!centre_taken) take_centre();
    for (ObjectEntry& e : objects)
        if (e.needed) local_motion(&e);
    for (ViewEntry& v : views) {
        Vec3 position, target;
        float roll = 0;
        if (v.camera) {
            const Camera* c = static_cast<const Camera*>(v.element);
            position = c->position, target = c->target, roll = c->roll;
            const float y = yfov_of(c->fov);
            v.yfov.add(&y);
        } else {
            const Light* l = static_cast<const Light*>(v.element);
            position = l->position, target = l->target;
            const float color[3] = {std::clamp(finite(l->color.x), 0.0f, 1.0f), std::clamp(finite(l->color.y), 0.0f, 1.0f),
                                    std::clamp(finite(l->color.z), 0.0f, 1.0f)};
            v.color.add(color);
        }
        const Vec3 p = to_gltf(position);
        const float t[3] = {finite(p.x), finite(p.y), finite(p.z)};
        v.t.add(t);
        Rot r = rot_identity();
        const bool aims = v.camera || static_cast<const Light*>(v.element)->kind == LIGHT_SPOT;
        if (aims) r = rot_of_view(position, target, roll);
        if (!v.r.values.empty()) {
            const float* prev = &v.r.values[v.r.values.size() - 4];
            if (prev[0] * r.x + prev[1] * r.y + prev[2] * r.z + prev[3] * r.w < 0) r = {-r.x, -r.y, -r.z, -r.w};
        }
        const float q[4] = {finite(r.x), finite(r.y), finite(r.z), finite(r.w)};
        v.r.add(q);
    }
}

// The first sample of a channel as a node's value.
Json first_values(const Channel& c) {
    Json out = Json::array();
    for (int i = 0; i < c.width; ++i) out.push_back(c.values[i]);
    return out;
}

// A corner normal of the engine's rule (engine axes, the engine's face
// normal direction) as a glTF NORMAL: the engine's (a - b) x (b - c) points
// to the back of a face as the file gives it, and glTF mirrors z; `sign` -1
// turns it round once more for a mirrored node, whose corners are written
// in the other order. A corner without a normal gets one pointing up.
std::array<float, 3> gltf_normal(const Vec3& n, float sign) {
    if (!(n.x * n.x + n.y * n.y + n.z * n.z > 0.5f)) return {0.0f, 1.0f, 0.0f};
    return {-sign * n.x, -sign * n.y, sign * n.z};
}

void Exporter::write_mesh(ObjectEntry* e, MaterialTable* materials) {
    const MeshObject* o = e->object;
    const uint32_t count = static_cast<uint32_t>(o->vertex_count);
    // The positions as written (a shear baked in), engine and glTF axes.
    std::vector<Vec3> engine(count);
    std::vector<float> positions(static_cast<size_t>(count) * 3);
    for (uint32_t i = 0; i < count; ++i) {
        Vec3 p = o->vertices[i].position;
        if (e->baked) mat_transform_point(&e->bake, &p, &p);
        engine[i] = p;
        const Vec3 g = to_gltf(p);
        positions[3 * i] = finite(g.x);
        positions[3 * i + 1] = finite(g.y);
        positions[3 * i + 2] = finite(g.z);
    }
    // Corner normals by the smoothing groups (the engine's vertex normals
    // without them), from the positions as written. A mirrored node turns
    // its faces' corners round so that the front stays the file's front.
    CornerNormalPlan plan;
    scn_corner_plan(o, &plan);
    std::vector<Vec3> normals(3 * static_cast<size_t>(plan.face_count));
    if (plan.face_count > 0) scn_corner_normals(plan, engine.data(), normals.data());
    const float sign = e->mirror < 0 ? -1.0f : 1.0f;
    const int order[3] = {0, sign < 0 ? 2 : 1, sign < 0 ? 1 : 2};

    // Faces grouped by material, in the order the materials first appear.
    // Mapped faces read texture coordinates with their map's tiling, offset
    // and angle, as the viewer draws them.
    const bool slot_textured = slots.count(o->id) != 0;
    bool mapped = false;
    for (uint32_t i = 0; i < count && !mapped; ++i) mapped = o->vertices[i].u != 0.0f || o->vertices[i].v != 0.0f;
    struct Group {
        int material;
        const TextureMap* map;  // whose tiling the coordinates take; null: untextured
        bool slot;              // the slot's texture, coordinates as they are
        std::vector<uint32_t> indices;
    };
    std::vector<Group> groups;
    // The written vertices: one per vertex of the file and each distinct
    // normal and texture coordinate its corners have.
    struct Out {
        uint32_t vertex;
        uint32_t corner;  // the first corner it serves (3 * face + k)
        std::array<float, 3> normal;
        std::array<float, 2> uv;
        int32_t next;  // the next written vertex of the same file vertex, -1 for none
    };
    std::vector<Out> outs;
    outs.reserve(count);
    std::vector<int32_t> first_out(count, -1);
    bool any_uv = false;
    auto vertex_of = [&](uint32_t v, uint32_t corner, const std::array<float, 3>& n, const std::array<float, 2>& uv) {
        for (int32_t k = first_out[v]; k >= 0; k = outs[k].next)
            if (outs[k].normal == n && outs[k].uv == uv) return static_cast<uint32_t>(k);
        outs.push_back({v, corner, n, uv, first_out[v]});
        first_out[v] = static_cast<int32_t>(outs.size() - 1);
        return static_cast<uint32_t>(outs.size() - 1);
    };
    for (int32_t j = 0; j < o->face_count; ++j) {
        const Face& f = o->faces[j];
        if (f.a < 0 || f.b < 0 || f.c < 0 || static_cast<uint32_t>(f.a) >= count ||
            static_cast<uint32_t>(f.b) >= count || static_cast<uint32_t>(f.c) >= count)
            continue;
        const FaceLook look = slot_textured ? FaceLook{materials->for_slot(o->id), nullptr}
                                            : materials->for_face(f.material, mapped);
        size_t g = 0;
        while (g < groups.size() && groups[g].material != look.material) ++g;
        if (g == groups.size()) groups.push_back({look.material, look.map, slot_textured, {}});
        const Group& group = groups[g];
        const bool textured = group.map || group.slot;
        any_uv = any_uv || textured;
        const uint32_t corners[3] = {static_cast<uint32_t>(f.a), static_cast<uint32_t>(f.b), static_cast<uint32_t>(f.c)};
        for (int k : order) {
            const uint32_t v = corners[k];
            std::array<float, 2> uv = {0.0f, 0.0f};
            const float u0 = o->vertices[v].u, v0 = o->vertices[v].v;
            if (group.slot) {
                uv = {std::isfinite(u0) ? finite(u0 / 256.0) : 0.0f, std::isfinite(v0) ? finite(v0 / 256.0) : 0.0f};
            } else if (group.map) {
                // The picture's row 0 is its top; 3DS mapping has v up.
                double mu = 0, mv = 0;
                scn_map_point(*group.map, std::isfinite(u0) ? u0 / 256.0 : 0.0, std::isfinite(v0) ? v0 / 256.0 : 0.0, &mu, &mv);
                uv = {finite(mu), finite(1.0 - mv)};
            }
            const uint32_t corner = 3 * static_cast<uint32_t>(j) + static_cast<uint32_t>(k);
            const std::array<float, 3> n = gltf_normal(normals[corner], sign);
            groups[g].indices.push_back(vertex_of(v, corner, n, uv));
        }
    }
    if (groups.empty()) return;

    const uint32_t written = static_cast<uint32_t>(outs.size());
    std::vector<float> out_positions(static_cast<size_t>(written) * 3), out_normals(static_cast<size_t>(written) * 3),
        out_uvs(static_cast<size_t>(written) * 2);
    for (uint32_t i = 0; i < written; ++i) {
        const Out& w = outs[i];
        for (int c = 0; c < 3; ++c) out_positions[3 * i + c] = positions[3 * w.vertex + c];
        for (int c = 0; c < 3; ++c) out_normals[3 * i + c] = w.normal[c];
        for (int c = 0; c < 2; ++c) out_uvs[2 * i + c] = w.uv[c];
    }
    const int position_accessor = builder.floats(out_positions, 3, true, GL_ARRAY_BUFFER);
    const int normal_accessor = builder.floats(out_normals, 3, false, GL_ARRAY_BUFFER);
    const int uv_accessor = any_uv ? builder.floats(out_uvs, 2, false, GL_ARRAY_BUFFER) : -1;

    // Morph targets: the shapes the morph keys name, as position deltas and
    // the deltas of their corner normals.
    Json targets = Json::array();
    std::vector<int32_t> shapes;
    if (e->morphs) {
        for (size_t i = 0; i < e->morph_from.size(); ++i)
            for (int32_t id : {e->morph_from[i], e->morph_to[i]})
                if (id >= 0 && id != o->id && std::find(shapes.begin(), shapes.end(), id) == shapes.end())
                    shapes.push_back(id);
        std::vector<Vec3> shape_engine(count);
        std::vector<Vec3> shape_normals(normals.size());
        for (int32_t id : shapes) {
            const MeshObject* s = usable_shape(o, id);
            for (uint32_t i = 0; i < count; ++i) {
                Vec3 p = s->vertices[i].position;
                if (e->baked) mat_transform_point(&e->bake, &p, &p);
                shape_engine[i] = p;
            }
            if (plan.face_count > 0) scn_corner_normals(plan, shape_engine.data(), shape_normals.data());
            std::vector<float> delta(static_cast<size_t>(written) * 3), normal_delta(static_cast<size_t>(written) * 3);
            for (uint32_t i = 0; i < written; ++i) {
                const Out& w = outs[i];
                const Vec3 g = to_gltf(shape_engine[w.vertex]);
                delta[3 * i] = finite(static_cast<double>(g.x) - positions[3 * w.vertex]);
                delta[3 * i + 1] = finite(static_cast<double>(g.y) - positions[3 * w.vertex + 1]);
                delta[3 * i + 2] = finite(static_cast<double>(g.z) - positions[3 * w.vertex + 2]);
                const std::array<float, 3> n = gltf_normal(shape_normals[w.corner], sign);
                for (int c = 0; c < 3; ++c) normal_delta[3 * i + c] = finite(static_cast<double>(n[c]) - w.normal[c]);
            }
            targets.push_back({{"POSITION", builder.floats(delta, 3, true, GL_ARRAY_BUFFER)},
                               {"NORMAL", builder.floats(normal_delta, 3, false, GL_ARRAY_BUFFER)}});
        }
    }
    Json primitives = Json::array();
    for (const Group& g : groups) {
        Json attributes = {{"POSITION", position_accessor}, {"NORMAL", normal_accessor}};
        if (g.map || g.slot) attributes["TEXCOORD_0"] = uv_accessor;
        Json primitive = {{"attributes", attributes}, {"indices", builder.indices(g.indices, written)},
                          {"material", g.material}};
        if (!targets.empty()) primitive["targets"] = targets;
        primitives.push_back(primitive);
    }
    Json mesh = {{"name", gltf_utf8_name(o->name ? o->name : "")}, {"primitives", primitives}};
    Json& meshes = builder.array("meshes");
    meshes.push_back(mesh);
    const int mesh_index = static_cast<int>(meshes.size() - 1);
    builder.doc["nodes"][e->mesh_node]["mesh"] = mesh_index;

    if (!shapes.empty()) {
        // Weights per frame: the source shape gets 1 - alpha, the target
        // alpha; the object's own shape is the base, so that the sum is the
        // engine's blend of the two. The mesh's own weights are the first
        // frame's.
        Channel weights;
        weights.width = static_cast<int>(shapes.size());
        std::vector<float> w(shapes.size());
        for (size_t i = 0; i < e->morph_from.size(); ++i) {
            std::fill(w.begin(), w.end(), 0.0f);
            const float alpha = e->morph_alpha[i];
            for (size_t k = 0; k < shapes.size(); ++k) {
                double value = 0;
                if (shapes[k] == e->morph_from[i]) value += 1.0 - alpha;
                if (shapes[k] == e->morph_to[i]) value += alpha;
                w[k] = finite(value);
            }
            weights.add(w.data());
        }
        builder.doc["meshes"][mesh_index]["weights"] = first_values(weights);
        if (!weights.constant()) weight_channels.push_back({e->mesh_node, std::move(weights)});
    }
}

void Exporter::write_nodes() {
    // The document is an ordered map: a reference into it lasts only until
    // its next new key, so the node list is looked up each time.
    builder.array("nodes");
    auto nodes = [&]() -> Json& { return builder.doc["nodes"]; };
    auto add_node = [&](Json node) {
        nodes().push_back(std::move(node));
        return static_cast<int>(nodes().size() - 1);
    };
    for (ObjectEntry& e : objects) {
        if (!e.needed) continue;
        Json node = {{"name", gltf_utf8_name(e.object->name ? e.object->name : "")}};
        node["translation"] = first_values(e.t);
        node["rotation"] = first_values(e.r);
        node["scale"] = first_values(e.s);
        e.gltf_node = add_node(std::move(node));
        e.inner_node = e.gltf_node;
        if (e.split) {
            e.inner_node = add_node({{"rotation", first_values(e.inner_r)}, {"scale", first_values(e.inner_s)}});
            nodes()[e.gltf_node]["children"] = Json::array({e.inner_node});
        }
        e.mesh_node = e.inner_node;
        if (e.mesh && e.hides) {
            e.mesh_node = add_node({{"scale", first_values(e.hidden)}});
            nodes()[e.inner_node]["children"] = Json::array({e.mesh_node});
        }
    }
    for (const ObjectEntry& e : objects) {
        if (!e.needed || e.parent < 0) continue;
        Json& children = nodes()[objects[e.parent].inner_node]["children"];
        if (children.is_null()) children = Json::array();
        children.push_back(e.gltf_node);
    }

    // How far the scene reaches, for the cameras' near plane.
    double reach = 0;
    for (const ObjectEntry& e : objects) {
        if (!e.mesh) continue;
        for (int32_t i = 0; i < e.object->vertex_count; ++i) {
            const Vec3& p = e.object->vertices[i].position;
            for (float v : {p.x, p.y, p.z})
                if (std::isfinite(v) && std::fabs(v) < 1e15f) reach = std::max(reach, std::fabs(static_cast<double>(v)));
        }
        for (size_t i = 0; i < e.t.values.size(); ++i)
            if (std::fabs(e.t.values[i]) < 1e15f) reach = std::max(reach, std::fabs(static_cast<double>(e.t.values[i])));
    }
    const double znear = std::clamp(reach * 0.001, 1e-4, 10.0);

    bool lights = false;
    for (ViewEntry& v : views) {
        Json node;
        if (v.camera) {
            const Camera* c = static_cast<const Camera*>(v.element);
            Json camera = {{"name", gltf_utf8_name(c->name ? c->name : "")},
                           {"type", "perspective"},
                           {"perspective", {{"aspectRatio", 4.0 / 3.0}, {"yfov", v.yfov.values[0]}, {"znear", znear}}}};
            Json& cameras = builder.array("cameras");
            cameras.push_back(camera);
            v.index = static_cast<int>(cameras.size() - 1);
            node = {{"name", gltf_utf8_name(c->name ? c->name : "")}, {"camera", v.index}};
        } else {
            const Light* l = static_cast<const Light*>(v.element);
            // glTF lights fall off with the square of the distance; 3D
            // Studio's light the scene evenly. So the light is as bright at
            // the middle of the scene's faces as the file's light is there:
            // its multiplier times d^2 candela, d its distance there.
            double multiplier = (l->flags & LIGHT_MULTIPLIED) ? finite(l->multiplier) : 1.0;
            if (!(multiplier > 0)) multiplier = 0;
            double d2 = 1.0;
            if (have_centre) {
                const Vec3 c = to_gltf(centre);
                const double dx = v.t.values[0] - c.x, dy = v.t.values[1] - c.y, dz = v.t.values[2] - c.z;
                const double d = dx * dx + dy * dy + dz * dz;
                if (d > 0 && std::isfinite(d)) d2 = d;
            }
            Json light = {{"name", gltf_utf8_name(l->name ? l->name : "")},
                          {"color", first_values(v.color)},
                          {"intensity", finite(multiplier * d2)}};
            // Where the file turns attenuation on, the light ends at its
            // outer range.
            if ((l->flags & LIGHT_ATTENUATE) && finite(l->outer_range) > 0) light["range"] = finite(l->outer_range);
            if (l->kind == LIGHT_SPOT) {
                // The file's hotspot and falloff are whole cone angles in degrees.
                const double outer = std::clamp(finite(l->falloff) * 0.5 * kPi / 180.0, 1e-3, kPi / 2);
                const double inner = std::clamp(finite(l->hotspot) * 0.5 * kPi / 180.0, 0.0, outer * 0.999);
                light["type"] = "spot";
                light["spot"] = {{"innerConeAngle", inner}, {"outerConeAngle", outer}};
            } else {
                light["type"] = "point";
            }
            Json& list = builder.doc["extensions"]["KHR_lights_punctual"]["lights"];
            if (list.is_null()) list = Json::array();
            list.push_back(light);
            v.index = static_cast<int>(list.size() - 1);
            node = {{"name", gltf_utf8_name(l->name ? l->name : "")},
                    {"extensions", {{"KHR_lights_punctual", {{"light", v.index}}}}}};
            lights = true;
        }
        node["translation"] = first_values(v.t);
        node["rotation"] = first_values(v.r);
        v.gltf_node = add_node(std::move(node));
    }
    if (lights) {
        builder.doc["extensionsUsed"] = Json::array({"KHR_lights_punctual"});
    }

    Json roots = Json::array();
    for (const ObjectEntry& e : objects)
        if (e.needed && e.parent < 0) roots.push_back(e.gltf_node);
    for (const ViewEntry& v : views) roots.push_back(v.gltf_node);
    Json scene_json = {{"name", utf8_file_name(file_stem(scene_file))}};
    if (!roots.empty()) scene_json["nodes"] = roots;
    // The ambient light: the keyframer's at the first frame, else the
    // editor's.
    const Vec3* ambient = scene->has_editor_ambient ? &scene->editor_ambient : nullptr;
    if (have_ambient) ambient = &first_ambient;
    if (ambient)
        scene_json["extras"] = {{"ambient", {unit_value(ambient->x), unit_value(ambient->y), unit_value(ambient->z)}}};
    builder.doc["scenes"] = Json::array({scene_json});
    builder.doc["scene"] = 0;
    if (nodes().empty()) builder.doc.erase("nodes");
}

void Exporter::write_animation() {
    struct Out {
        int node;
        const char* path;
        const Channel* channel;
        bool step;
        std::string pointer = "";  // a property of the document (path "pointer")
    };
    std::vector<Out> outs;
    for (const ObjectEntry& e : objects) {
        if (!e.needed) continue;
        if (!e.t.constant()) outs.push_back({e.gltf_node, "translation", &e.t, false});
        if (!e.r.constant()) outs.push_back({e.gltf_node, "rotation", &e.r, false});
        if (!e.s.constant()) outs.push_back({e.gltf_node, "scale", &e.s, false});
        if (e.split && !e.inner_r.constant()) outs.push_back({e.inner_node, "rotation", &e.inner_r, false});
        if (e.split && !e.inner_s.constant()) outs.push_back({e.inner_node, "scale", &e.inner_s, false});
        if (e.mesh_node != e.gltf_node && !e.hidden.constant())
            outs.push_back({e.mesh_node, "scale", &e.hidden, true});
    }
    for (const auto& [node, channel] : weight_channels) outs.push_back({node, "weights", &channel, false});
    // A zoom and a changing light colour animate properties that only
    // KHR_animation_pointer reaches; a viewer without it shows the first
    // frame's.
    bool pointers = false;
    for (const ViewEntry& v : views) {
        if (!v.t.constant()) outs.push_back({v.gltf_node, "translation", &v.t, false});
        if (!v.r.constant()) outs.push_back({v.gltf_node, "rotation", &v.r, false});
        if (v.camera && !v.yfov.constant()) {
            outs.push_back({-1, "pointer", &v.yfov, false, "/cameras/" + std::to_string(v.index) + "/perspective/yfov"});
            pointers = true;
        }
        if (!v.camera && !v.color.constant()) {
            outs.push_back({-1, "pointer", &v.color, false,
                            "/extensions/KHR_lights_punctual/lights/" + std::to_string(v.index) + "/color"});
            pointers = true;
        }
    }
    if (outs.empty() || frames.size() < 2) return;

    // Each time as a float at or just below the exact time of its frame, so
    // that a viewer asked for the frame's time is at the frame's own sample
    // also where the value steps.
    std::vector<float> times(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const double exact = (frames[i] - frames[0]) / options.fps;
        float t = static_cast<float>(exact);
        if (static_cast<double>(t) > exact) t = std::nextafter(t, 0.0f);
        times[i] = t;
    }
    const int input = builder.floats(times, 1, true, 0);
    Json samplers = Json::array(), channels = Json::array();
    for (const Out& o : outs) {
        // Weights go out frame by frame, all targets of a frame together.
        const bool weights = std::strcmp(o.path, "weights") == 0;
        const int width = weights ? 1 : o.channel->width;
        const int output = builder.floats(o.channel->values, width, false, 0);
        samplers.push_back({{"input", input}, {"interpolation", o.step ? "STEP" : "LINEAR"}, {"output", output}});
        if (o.pointer.empty()) {
            channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", o.node}, {"path", o.path}}}});
        } else {
            channels.push_back({{"sampler", samplers.size() - 1},
                                {"target", {{"path", "pointer"},
                                            {"extensions", {{"KHR_animation_pointer", {{"pointer", o.pointer}}}}}}}});
        }
    }
    if (pointers) {
        Json& used = builder.doc["extensionsUsed"];
        if (used.is_null()) used = Json::array();
        used.push_back("KHR_animation_pointer");
    }
    builder.array("animations")
        .push_back({{"name", utf8_file_name(file_stem(scene_file))}, {"channels", channels}, {"samplers", samplers}});
}

}  // namespace

uint32_t export_engine_flags() { return SCN_HIERARCHY | SCN_MORPH | SCN_PLACE_STATIC; }

bool export_build(Scene* scene, const std::string& scene_file, const ExportOptions& options,
                  ExportDocument* out, std::string* error) {
    if (!scene) {
        *error = scene_file + ": " + scn_error_text(SCN_ERR_NULL);
        return false;
    }
    if (!(options.fps > 0) || !std::isfinite(options.fps)) {
        *error = "the frame rate must be above 0";
        return false;
    }
    scn_set_scene(scene);
    Exporter x;
    x.scene = scene;
    x.scene_file = scene_file;
    x.options = options;
    if (!x.load_textures(error) || !x.collect(error)) return false;

    if (x.frames.empty()) {
        // A still world, placed where the file puts it.
        scn_update();
        x.sample_frame();
    } else {
        for (int frame : x.frames) {
            scn_set_frame(static_cast<float>(frame));
            scn_update();
            x.sample_frame();
        }
    }

    for (ObjectEntry& e : x.objects)
        if (e.needed) finish_from_tracks(&e);
    x.builder.doc["asset"] = {{"version", "2.0"}, {"generator", "mode13-scene export"}};
    x.write_nodes();
    MaterialTable materials;
    materials.builder = &x.builder;
    materials.scene_file = scene_file;
    materials.images = &x.images;
    materials.slots = &x.slots;
    for (ObjectEntry& e : x.objects)
        if (e.needed && e.mesh) x.write_mesh(&e, &materials);
    if (materials.specular_used) {
        Json& used = x.builder.doc["extensionsUsed"];
        if (used.is_null()) used = Json::array();
        used.push_back("KHR_materials_specular");
    }
    x.write_animation();

    out->json = std::move(x.builder.doc);
    out->bin = std::move(x.builder.bin);
    out->images = std::move(x.images);
    return true;
}
