// The 3DS writer: chunk tree, editor data, keyframer data.
#include "content/writer_3ds.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>

// ---------------------------------------------------------------------------
// Chunk tree

Chunk3ds w3ds_chunk(uint16_t id) {
    Chunk3ds chunk;
    chunk.id = id;
    return chunk;
}

void w3ds_put_u8(Chunk3ds* chunk, uint8_t value) { chunk->data.push_back(value); }

// Low byte first, so 0x1234 goes out as 34 12. Shifting the value instead of copying its memory
// gives the same bytes on a host of either byte order.
void w3ds_put_u16(Chunk3ds* chunk, uint16_t value) {
    chunk->data.push_back(static_cast<uint8_t>(value));
    chunk->data.push_back(static_cast<uint8_t>(value >> 8));
}

// The cast to unsigned keeps the two's complement bits, so the parent value -1 of a root node is
// stored as FF FF.
void w3ds_put_i16(Chunk3ds* chunk, int16_t value) {
    w3ds_put_u16(chunk, static_cast<uint16_t>(value));
}

void w3ds_put_u32(Chunk3ds* chunk, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        chunk->data.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Copies the bit pattern into an integer, because reading a float through an integer pointer would
// break the aliasing rules. 1.0f has the bits 0x3F800000 and is written as 00 00 80 3F.
void w3ds_put_float(Chunk3ds* chunk, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    w3ds_put_u32(chunk, bits);
}

// The text is written without a length, so the closing zero is the only mark of its end. A zero
// byte inside the text would be copied too and end the string early for a reader, which is why
// check_name refuses such names.
void w3ds_put_string(Chunk3ds* chunk, const std::string& text) {
    chunk->data.insert(chunk->data.end(), text.begin(), text.end());
    chunk->data.push_back(0);
}

// Counts the 6-byte header, the chunk's own data and, recursively, all children with their
// headers. A chunk holding two 32-bit values and no children is 6 + 8 = 14. The sum is 64-bit so
// that a tree too large for the 32-bit size field is noticed instead of wrapping.
uint64_t w3ds_chunk_size(const Chunk3ds& chunk) {
    uint64_t size = 6 + chunk.data.size();
    for (const Chunk3ds& child : chunk.children) {
        size += w3ds_chunk_size(child);
    }
    return size;
}

namespace {

// Writes a chunk depth first: header, own data, then children in the order they were added. Each
// level computes its size afresh by walking the subtree below it, which stays cheap as long as the
// tree is only a few levels deep.
void serialize_fitting(const Chunk3ds& chunk, std::vector<uint8_t>* out) {
    // The caller has checked the outermost size; every inner one is smaller.
    uint32_t size = static_cast<uint32_t>(w3ds_chunk_size(chunk));
    // Two bytes of id, then four bytes of size, both low byte first. The size includes these six
    // bytes, so a reader can skip a chunk by moving that far from its start.
    uint8_t header[6] = {
        static_cast<uint8_t>(chunk.id),         static_cast<uint8_t>(chunk.id >> 8),
        static_cast<uint8_t>(size),             static_cast<uint8_t>(size >> 8),
        static_cast<uint8_t>(size >> 16),       static_cast<uint8_t>(size >> 24),
    };
    out->insert(out->end(), header, header + 6);
    out->insert(out->end(), chunk.data.begin(), chunk.data.end());
    for (const Chunk3ds& child : chunk.children) {
        serialize_fitting(child, out);
    }
}

}  // namespace

// Appends to out without clearing it. The size is checked before the first byte is written, so on
// false out is unchanged.
bool w3ds_serialize(const Chunk3ds& chunk, std::vector<uint8_t>* out) {
    if (w3ds_chunk_size(chunk) > 0xFFFFFFFFu) return false;
    serialize_fitting(chunk, out);
    return true;
}

// ---------------------------------------------------------------------------
// Editor data

namespace {

void put_vec(Chunk3ds* chunk, const W3dsVec& v) {
    w3ds_put_float(chunk, v.x);
    w3ds_put_float(chunk, v.y);
    w3ds_put_float(chunk, v.z);
}

// The string becomes the chunk's own data, and data is serialised ahead of children. Callers can
// therefore add children to the result and the name still comes first in the file.
Chunk3ds leaf_with_string(uint16_t id, const std::string& text) {
    Chunk3ds chunk = w3ds_chunk(id);
    w3ds_put_string(&chunk, text);
    return chunk;
}

// A container holding one 24-bit colour chunk.
Chunk3ds colour_container(uint16_t id, const float rgb[3]) {
    // The components are clamped to [0, 1] before scaling, since a value outside it would not fit
    // the byte: 1.2 becomes 255 and -0.2 becomes 0. 0.5 gives 127.5, which lround takes up to 128.
    // A NaN ends up as 0, because fmax returns its other argument.
    Chunk3ds container = w3ds_chunk(id);
    Chunk3ds colour = w3ds_chunk(0x0011);
    for (int i = 0; i < 3; ++i) {
        float c = std::fmin(std::fmax(rgb[i], 0.0f), 1.0f);
        w3ds_put_u8(&colour, static_cast<uint8_t>(std::lround(c * 255.0f)));
    }
    container.children.push_back(colour);
    return container;
}

// The percentage sits in a child chunk of its own rather than in the container's data. The texture
// map below relies on this: it takes the container and adds its further settings as siblings of
// that child.
Chunk3ds percent_container(uint16_t id, uint16_t percent) {
    Chunk3ds container = w3ds_chunk(id);
    Chunk3ds value = w3ds_chunk(0x0030);
    w3ds_put_u16(&value, percent);
    container.children.push_back(value);
    return container;
}

// Builds one material entry. The name is what mesh material groups refer to, and check_scene has
// made sure that each such reference finds a material.
Chunk3ds material_chunk(const W3dsMaterial& material) {
    Chunk3ds entry = w3ds_chunk(0xAFFF);
    entry.children.push_back(leaf_with_string(0xA000, material.name));
    entry.children.push_back(colour_container(0xA010, material.ambient));
    entry.children.push_back(colour_container(0xA020, material.diffuse));
    entry.children.push_back(colour_container(0xA030, material.specular));
    entry.children.push_back(percent_container(0xA040, material.shininess));
    Chunk3ds shading = w3ds_chunk(0xA100);
    w3ds_put_u16(&shading, material.shading);
    entry.children.push_back(shading);
    // This property is carried by the presence of the chunk alone: a 6-byte header with no data
    // means two-sided, and leaving it out means one-sided.
    if (material.two_sided) {
        entry.children.push_back(w3ds_chunk(0xA081));
    }
    // An empty file name means the material has no texture, and then the whole map chunk is left
    // out. Otherwise the map is written at 100 percent with all its tiling and placement values,
    // even those at their defaults.
    if (!material.texture.file.empty()) {
        const W3dsMap& map = material.texture;
        Chunk3ds chunk = percent_container(0xA200, 100);
        chunk.children.push_back(leaf_with_string(0xA300, map.file));
        Chunk3ds tiling = w3ds_chunk(0xA351);
        w3ds_put_u16(&tiling, map.tiling);
        chunk.children.push_back(tiling);
        // ids and values are parallel arrays: entry i of one belongs to entry i of the other, so
        // they must be changed together.
        const uint16_t ids[5] = {0xA354, 0xA356, 0xA358, 0xA35A, 0xA35C};
        const float values[5] = {map.u_scale, map.v_scale, map.u_offset, map.v_offset, map.angle};
        for (int i = 0; i < 5; ++i) {
            Chunk3ds field = w3ds_chunk(ids[i]);
            w3ds_put_float(&field, values[i]);
            chunk.children.push_back(field);
        }
        entry.children.push_back(chunk);
    }
    return entry;
}

// Twelve floats, the axes first and the origin last, 48 bytes of data when mesh.axes holds three
// vectors.
Chunk3ds matrix_chunk(const W3dsMesh& mesh) {
    Chunk3ds matrix = w3ds_chunk(0x4160);
    for (const W3dsVec& axis : mesh.axes) {
        put_vec(&matrix, axis);
    }
    put_vec(&matrix, mesh.origin);
    return matrix;
}

// Nests the geometry in a named object: the name is the outer chunk's data and the trimesh its
// child. The counts are narrowed to 16 bits here, which loses nothing for points, coordinates and
// faces only because check_scene has already limited them to 65535.
Chunk3ds mesh_chunk(const W3dsMesh& mesh, const W3dsOrder& order) {
    Chunk3ds named = leaf_with_string(0x4000, mesh.name);
    Chunk3ds trimesh = w3ds_chunk(0x4100);
    // The matrix is written at most once, either here or after the mapping coordinates. The two
    // conditions differ only in the order flag, so they must stay exact opposites.
    if (mesh.has_matrix && order.matrix_before_points) {
        trimesh.children.push_back(matrix_chunk(mesh));
    }

    Chunk3ds points = w3ds_chunk(0x4110);
    w3ds_put_u16(&points, static_cast<uint16_t>(mesh.points.size()));
    for (const W3dsVec& p : mesh.points) {
        put_vec(&points, p);
    }
    trimesh.children.push_back(points);

    // Mapping coordinates are optional. When present they are matched to points by index, and
    // check_scene allows fewer of them than points but not more.
    if (!mesh.uvs.empty()) {
        Chunk3ds uvs = w3ds_chunk(0x4140);
        w3ds_put_u16(&uvs, static_cast<uint16_t>(mesh.uvs.size()));
        for (const W3dsUv& uv : mesh.uvs) {
            w3ds_put_float(&uvs, uv.u);
            w3ds_put_float(&uvs, uv.v);
        }
        trimesh.children.push_back(uvs);
    }

    if (mesh.has_matrix && !order.matrix_before_points) {
        trimesh.children.push_back(matrix_chunk(mesh));
    }

    Chunk3ds faces = w3ds_chunk(0x4120);
    w3ds_put_u16(&faces, static_cast<uint16_t>(mesh.faces.size()));
    for (const W3dsFace& f : mesh.faces) {
        w3ds_put_u16(&faces, f.a);
        w3ds_put_u16(&faces, f.b);
        w3ds_put_u16(&faces, f.c);
        w3ds_put_u16(&faces, f.flags);
    }
    // Material groups are children of the face chunk, so they follow its face list in the file.
    // Each one holds a material name and the indices of the faces that use it, counted from 0 in
    // the list just written.
    for (const W3dsMaterialGroup& group : mesh.groups) {
        Chunk3ds chunk = w3ds_chunk(0x4130);
        w3ds_put_string(&chunk, group.material);
        w3ds_put_u16(&chunk, static_cast<uint16_t>(group.faces.size()));
        for (uint16_t index : group.faces) {
            w3ds_put_u16(&chunk, index);
        }
        faces.children.push_back(chunk);
    }
    trimesh.children.push_back(faces);

    named.children.push_back(trimesh);
    return named;
}

// Shares the outer named-object chunk with meshes and lights; the kind of element is told by the
// id of the child inside.
Chunk3ds camera_chunk(const W3dsCamera& camera) {
    Chunk3ds named = leaf_with_string(0x4000, camera.name);
    Chunk3ds chunk = w3ds_chunk(0x4700);
    put_vec(&chunk, camera.position);
    put_vec(&chunk, camera.target);
    w3ds_put_float(&chunk, camera.roll);
    w3ds_put_float(&chunk, camera.lens);
    named.children.push_back(chunk);
    return named;
}

Chunk3ds light_chunk(const W3dsLight& light) {
    Chunk3ds named = leaf_with_string(0x4000, light.name);
    Chunk3ds chunk = w3ds_chunk(0x4600);
    put_vec(&chunk, light.position);
    // Unlike the material colours, light colours are stored as floats and are not clamped, so
    // intensities above 1 survive.
    Chunk3ds colour = w3ds_chunk(0x0010);
    for (float c : light.color) {
        w3ds_put_float(&colour, c);
    }
    chunk.children.push_back(colour);
    // A spotlight is an ordinary light with one more child for its target and cone. Without that
    // child the light is an omni light, and its target, hotspot and falloff are not written.
    if (light.spot) {
        Chunk3ds spot = w3ds_chunk(0x4610);
        put_vec(&spot, light.target);
        w3ds_put_float(&spot, light.hotspot);
        w3ds_put_float(&spot, light.falloff);
        chunk.children.push_back(spot);
    }
    named.children.push_back(chunk);
    return named;
}

// ---------------------------------------------------------------------------
// Keyframer data

enum class KeyValue { Vec3, Float, Rotation, Morph, Hide };

// Writes the frame, a flag word and then only the parameters that are not zero. With tension and
// bias set the flags are 1 + 4 = 5 and two floats follow, 14 bytes in all; a plain key takes 6.
void put_key_header(Chunk3ds* chunk, const W3dsKey& key) {
    w3ds_put_u32(chunk, key.frame);
    // Bit i announces parameter i: tension, continuity, bias, ease to, ease from.
    const float params[5] = {key.tension, key.continuity, key.bias, key.ease_to, key.ease_from};
    uint16_t flags = 0;
    for (int i = 0; i < 5; ++i) {
        if (params[i] != 0.0f) {
            flags |= static_cast<uint16_t>(1u << i);
        }
    }
    w3ds_put_u16(chunk, flags);
    // Must use the same test and the same order as the loop above, since a reader knows only from
    // the flag bits how many floats follow and which parameter each one is.
    for (int i = 0; i < 5; ++i) {
        if (params[i] != 0.0f) {
            w3ds_put_float(chunk, params[i]);
        }
    }
}

// A track is a 14-byte preamble (flags, eight zero bytes, key count) followed by the keys. Keys
// have no length of their own, so kind must match what a reader expects for this chunk id, or it
// would lose its place after the first key.
Chunk3ds track_chunk(uint16_t id, const W3dsTrack& track, KeyValue kind) {
    Chunk3ds chunk = w3ds_chunk(id);
    w3ds_put_u16(&chunk, track.flags);
    for (int i = 0; i < 8; ++i) {
        w3ds_put_u8(&chunk, 0);
    }
    w3ds_put_u32(&chunk, static_cast<uint32_t>(track.keys.size()));
    for (const W3dsKey& key : track.keys) {
        if (kind == KeyValue::Hide) {
            // Hide keys carry no parameters and no value: frame and a zero flag word.
            w3ds_put_u32(&chunk, key.frame);
            w3ds_put_u16(&chunk, 0);
            continue;
        }
        put_key_header(&chunk, key);
        switch (kind) {
            case KeyValue::Vec3:
                for (int i = 0; i < 3; ++i) w3ds_put_float(&chunk, key.value[i]);
                break;
            case KeyValue::Float:
                w3ds_put_float(&chunk, key.value[0]);
                break;
            // Four floats in the order w3ds_rotation_key stores them: the angle, then the axis.
            case KeyValue::Rotation:
                for (int i = 0; i < 4; ++i) w3ds_put_float(&chunk, key.value[i]);
                break;
            // The value is the name of the target mesh, so morph keys vary in length.
            case KeyValue::Morph:
                w3ds_put_string(&chunk, key.target);
                break;
            case KeyValue::Hide:
                break;
        }
    }
    return chunk;
}

// Builds a keyframer node. Its link to the editor data is the name, which check_scene has matched
// to an element of the right kind; its link to other nodes is the id, which children give as their
// parent.
Chunk3ds node_chunk(const W3dsNode& node) {
    Chunk3ds chunk = w3ds_chunk(node.chunk);
    Chunk3ds id = w3ds_chunk(0xB030);
    w3ds_put_u16(&id, node.id);
    chunk.children.push_back(id);

    Chunk3ds header = w3ds_chunk(0xB010);
    w3ds_put_string(&header, node.name);
    w3ds_put_u16(&header, node.flags);
    w3ds_put_u16(&header, 0);
    w3ds_put_i16(&header, node.parent);
    chunk.children.push_back(header);

    if (!node.instance.empty()) {
        chunk.children.push_back(leaf_with_string(0xB011, node.instance));
    }
    if (node.has_pivot) {
        Chunk3ds pivot = w3ds_chunk(0xB013);
        put_vec(&pivot, node.pivot);
        chunk.children.push_back(pivot);
    }
    // Pairs each track with its chunk id and value layout. A new kind of track needs a row here
    // and also an entry in the list check_scene uses, or its keys would be written unchecked.
    const struct {
        uint16_t id;
        const W3dsTrack* track;
        KeyValue kind;
    } tracks[] = {
        {0xB020, &node.position, KeyValue::Vec3}, {0xB021, &node.rotation, KeyValue::Rotation},
        {0xB022, &node.scale, KeyValue::Vec3},    {0xB023, &node.fov, KeyValue::Float},
        {0xB024, &node.roll, KeyValue::Float},    {0xB025, &node.color, KeyValue::Vec3},
        {0xB026, &node.morph, KeyValue::Morph},   {0xB029, &node.hide, KeyValue::Hide},
    };
    for (const auto& t : tracks) {
        // A track without keys is left out altogether rather than written with a count of zero.
        if (!t.track->keys.empty()) {
            chunk.children.push_back(track_chunk(t.id, *t.track, t.kind));
        }
    }
    return chunk;
}

// Always returns false, so a check can report and leave in one statement. A null error is allowed
// and drops the reason.
bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

// Equal frames on neighbouring keys are accepted; only a step backwards fails, so 0, 10, 10 passes
// and 0, 10, 5 does not. An empty track passes, as the loop starts from the second key.
bool check_track(const W3dsTrack& track, const std::string& node, std::string* error) {
    if (track.keys.size() > 0xFFFF) return fail(error, node + ": too many keys");
    for (size_t k = 1; k < track.keys.size(); ++k) {
        if (track.keys[k].frame < track.keys[k - 1].frame) {
            return fail(error, node + ": key frames decrease");
        }
    }
    for (const W3dsKey& key : track.keys) {
        if (key.frame > 0xFFFF) return fail(error, node + ": key frame above 65535");
    }
    return true;
}

// A string the readers take back unchanged: not empty, at most
// W3DS_NAME_MAX bytes, no zero byte inside.
bool check_name(const std::string& name, const std::string& what, std::string* error) {
    if (name.empty()) return fail(error, what + ": empty name");
    if (name.size() > W3DS_NAME_MAX) return fail(error, what + ": name longer than 63 bytes: " + name);
    if (name.find('\0') != std::string::npos) return fail(error, what + ": name holds a zero byte");
    return true;
}

// The element kinds a node's name must find, by node chunk.
bool node_names_its_element(const W3dsNode& node, const std::set<std::string>& meshes,
                            const std::set<std::string>& cameras,
                            const std::set<std::string>& lights) {
    // Dummy nodes have no mesh to find, so they are told apart by their instance name, which must
    // not be empty. A camera or light shares its name with its target node, so both look in the
    // same set. Any other node chunk id is refused.
    switch (node.chunk) {
        case W3DS_NODE_AMBIENT: return node.name == "$AMBIENT$";
        case W3DS_NODE_OBJECT: return node.name == "$$$DUMMY" ? !node.instance.empty()
                                                              : meshes.count(node.name) > 0;
        case W3DS_NODE_CAMERA:
        case W3DS_NODE_CAMERA_TARGET: return cameras.count(node.name) > 0;
        case W3DS_NODE_OMNI:
        case W3DS_NODE_SPOT:
        case W3DS_NODE_LIGHT_TARGET: return lights.count(node.name) > 0;
        default: return false;
    }
}

// Validates the whole scene before anything is built, stopping at the first problem. The order
// matters: material names are collected before the meshes that refer to them, and all elements
// before the nodes that name them.
bool check_scene(const W3dsScene& scene, std::string* error) {
    std::set<std::string> materials;
    for (const W3dsMaterial& m : scene.materials) {
        if (!check_name(m.name, "material", error)) return false;
        if (!m.texture.file.empty() && !check_name(m.texture.file, m.name + ": map", error))
            return false;
        materials.insert(m.name);
    }
    std::set<std::string> cameras, lights;
    for (const W3dsCamera& c : scene.cameras) {
        if (!check_name(c.name, "camera", error)) return false;
        cameras.insert(c.name);
    }
    for (const W3dsLight& l : scene.lights) {
        if (!check_name(l.name, "light", error)) return false;
        lights.insert(l.name);
    }
    std::set<std::string> meshes;
    std::map<std::string, std::pair<size_t, size_t>> counts;  // points, faces
    for (const W3dsMesh& mesh : scene.meshes) {
        const std::string& n = mesh.name;
        if (!check_name(n, "mesh", error)) return false;
        meshes.insert(n);
        counts.emplace(n, std::make_pair(mesh.points.size(), mesh.faces.size()));
        if (mesh.points.empty() || mesh.faces.empty()) {
            return fail(error, n + ": a mesh needs points and faces");
        }
        if (mesh.points.size() > 0xFFFF || mesh.faces.size() > 0xFFFF) {
            return fail(error, n + ": more than 65535 points or faces");
        }
        // Fewer coordinates than points is accepted, and so is none at all.
        if (mesh.uvs.size() > mesh.points.size()) {
            return fail(error, n + ": more mapping coordinates than points");
        }
        for (const W3dsFace& f : mesh.faces) {
            if (f.a >= mesh.points.size() || f.b >= mesh.points.size() ||
                f.c >= mesh.points.size()) {
                return fail(error, n + ": face index out of range");
            }
        }
        for (const W3dsMaterialGroup& g : mesh.groups) {
            if (!materials.count(g.material)) {
                return fail(error, n + ": material group names no material: " + g.material);
            }
            for (uint16_t index : g.faces) {
                if (index >= mesh.faces.size()) {
                    return fail(error, n + ": material group face out of range");
                }
            }
        }
    }
    // Also protects the length in the keyframer header, an unsigned difference that would wrap if
    // the end came before the start. A range of a single frame is valid and has length 0.
    if (scene.frame_end < scene.frame_start) return fail(error, "frame range reversed");
    std::set<int> ids;
    for (const W3dsNode& node : scene.nodes) {
        if (!check_name(node.name, "node", error)) return false;
        if (!node.instance.empty() && !check_name(node.instance, node.name, error)) return false;
        if (!node_names_its_element(node, meshes, cameras, lights)) {
            return fail(error, node.name + ": node names no element of its kind");
        }
        // A parent must have appeared earlier in the list; -1 marks a root. As the node's own id
        // is added only afterwards, a node cannot be its own parent, and cycles are impossible.
        // Ids 0 then 1 with parent 0 pass; the same two nodes swapped fail.
        if (node.parent != -1 && !ids.count(node.parent)) {
            return fail(error, node.name + ": parent node is not written before it");
        }
        // insert reports false in second when the id is already there, so the duplicate test and
        // the registration are one step.
        if (!ids.insert(node.id).second) return fail(error, node.name + ": node id used twice");
        const W3dsTrack* tracks[] = {&node.position, &node.rotation, &node.scale, &node.fov,
                                     &node.roll,     &node.color,    &node.morph, &node.hide};
        for (const W3dsTrack* t : tracks) {
            if (!check_track(*t, node.name, error)) return false;
        }
        // Each target is looked up among the meshes first, so the counts lookup below finds an
        // existing entry for it.
        for (const W3dsKey& key : node.morph.keys) {
            if (!meshes.count(key.target)) {
                return fail(error, node.name + ": morph key names no mesh: " + key.target);
            }
            // A morph blends point by point: every shape needs the morphing
            // mesh's point and face counts.
            if (!counts.count(node.name) || counts[key.target] != counts[node.name]) {
                return fail(error, node.name + ": morph shape " + key.target +
                                       " differs in points or faces");
            }
        }
    }
    return true;
}

}  // namespace

// Writes with the default chunk order; the overload below does all the work.
bool w3ds_write(const W3dsScene& scene, std::vector<uint8_t>* out, std::string* error) {
    return w3ds_write(scene, W3dsOrder{}, out, error);
}

// Checks the scene, builds the complete chunk tree in memory and serialises it last, because a
// chunk's size precedes its contents and is known only once its children are. If the check fails,
// out keeps its old contents; if the tree is too large, out is left empty.
bool w3ds_write(const W3dsScene& scene, const W3dsOrder& order, std::vector<uint8_t>* out,
                std::string* error) {
    if (!check_scene(scene, error)) return false;

    Chunk3ds main = w3ds_chunk(0x4D4D);
    Chunk3ds version = w3ds_chunk(0x0002);
    w3ds_put_u32(&version, 3);
    main.children.push_back(version);

    Chunk3ds editor = w3ds_chunk(0x3D3D);
    // Materials go to one of three places: here at the front, after the master scale by default,
    // or after the lights. The conditions exclude each other, so they are written exactly once; if
    // both order flags are set, materials_first wins.
    if (order.materials_first) {
        for (const W3dsMaterial& m : scene.materials) editor.children.push_back(material_chunk(m));
    }
    if (!order.no_mesh_version) {
        Chunk3ds mesh_version = w3ds_chunk(0x3D3E);
        w3ds_put_u32(&mesh_version, 3);
        editor.children.push_back(mesh_version);
    }
    Chunk3ds master_scale = w3ds_chunk(0x0100);
    w3ds_put_float(&master_scale, 1.0f);
    editor.children.push_back(master_scale);
    const bool materials_last = order.materials_last && !order.materials_first;
    if (!order.materials_first && !materials_last) {
        for (const W3dsMaterial& m : scene.materials) editor.children.push_back(material_chunk(m));
    }
    for (const W3dsMesh& m : scene.meshes) editor.children.push_back(mesh_chunk(m, order));
    for (const W3dsCamera& c : scene.cameras) editor.children.push_back(camera_chunk(c));
    for (const W3dsLight& l : scene.lights) editor.children.push_back(light_chunk(l));
    if (materials_last) {
        for (const W3dsMaterial& m : scene.materials) editor.children.push_back(material_chunk(m));
    }
    main.children.push_back(editor);

    Chunk3ds keyframer = w3ds_chunk(0xB000);
    Chunk3ds header = w3ds_chunk(0xB00A);
    w3ds_put_u16(&header, 5);
    w3ds_put_string(&header, "mode13");
    // The length is the distance between the first and last frame, not the number of frames: 10 to
    // 100 gives 90.
    w3ds_put_u32(&header, scene.frame_end - scene.frame_start);
    keyframer.children.push_back(header);
    Chunk3ds frames = w3ds_chunk(0xB008);
    w3ds_put_u32(&frames, scene.frame_start);
    w3ds_put_u32(&frames, scene.frame_end);
    keyframer.children.push_back(frames);
    // The current frame is set to the start of the range.
    Chunk3ds current = w3ds_chunk(0xB009);
    w3ds_put_u32(&current, scene.frame_start);
    keyframer.children.push_back(current);
    // Nodes keep the order of the scene, which check_scene has verified to put parents before
    // children. Sorting them here would break that.
    for (const W3dsNode& node : scene.nodes) keyframer.children.push_back(node_chunk(node));
    main.children.push_back(keyframer);

    out->clear();
    if (!w3ds_serialize(main, out)) return fail(error, "file larger than 4 GiB");
    return true;
}

// ---------------------------------------------------------------------------
// Key helpers

W3dsKey w3ds_key(uint32_t frame, float x, float y, float z, float w) {
    // Only the frame and the four value slots are set; the track kind decides later how many are
    // written. A position uses the first three and a float track just the first.
    W3dsKey key{};
    key.frame = frame;
    key.value[0] = x;
    key.value[1] = y;
    key.value[2] = z;
    key.value[3] = w;
    return key;
}

// The angle takes the first slot and the axis the other three, matching the order in which
// track_chunk writes a rotation.
W3dsKey w3ds_rotation_key(uint32_t frame, float angle, float ax, float ay, float az) {
    return w3ds_key(frame, angle, ax, ay, az);
}

W3dsKey w3ds_morph_key(uint32_t frame, const std::string& target) {
    W3dsKey key{};
    key.frame = frame;
    key.target = target;
    return key;
}

// Takes the key by value and returns the changed copy, so calls can be nested:
// w3ds_ease(w3ds_tcb(key, 1, 0, 0), 0.5f, 0) sets both groups of parameters. A parameter of 0 is
// the same as not setting it, since put_key_header leaves it out.
W3dsKey w3ds_tcb(W3dsKey key, float tension, float continuity, float bias) {
    key.tension = tension;
    key.continuity = continuity;
    key.bias = bias;
    return key;
}

W3dsKey w3ds_ease(W3dsKey key, float ease_to, float ease_from) {
    key.ease_to = ease_to;
    key.ease_from = ease_from;
    return key;
}
