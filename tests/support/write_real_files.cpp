// Writes the generated part of the real-file set (real_files.h) into a folder:
//   pack-orders/ORDER/   the content pack's scenes in the chunk orders of
//                        other writers (mesh matrix before the points, no
//                        mesh version chunk, materials first, all three)
//   small/ORDER/         small scenes in the same orders and the pack's own:
//                        static objects placed by turned and scaled mesh
//                        frames, a hierarchy of animated objects with pivots,
//                        cameras and lights with their nodes, one object in
//                        many materials
//   lib3ds/              scenes built with lib3ds and saved by lib3ds_file_save
// Beside every scene lies the texture it names (checker.tga).
//   write_real_files FOLDER
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/scenes.h"
#include "content/writer_3ds.h"

#ifdef MODE13_HAVE_LIB3DS
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>
#endif

namespace {

namespace fs = std::filesystem;

// Makes missing parent folders first. An error there is not reported by itself: the open then
// fails, the write does nothing, and the stream's state turns the result false.
bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// An uncompressed 24-bit TGA of 64 x 64 texels: an orange and blue checker
// with a white corner, so that a picture shows which way up it lies.
std::vector<uint8_t> checker_tga() {
    const int size = 64;
    // The 18-byte TGA header: type 2 is uncompressed true colour, width and height are
    // little-endian pairs, and 24 is the bits per texel. The last byte, 0, means that rows run
    // from the bottom up, so y = 0 is the lowest row and the white corner lies at the bottom left.
    std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, size, 0, size, 0, 24, 0};
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            bool corner = x < 8 && y < 8;
            // Squares of 16 texels, four each way. Texel (20, 4) gives 1 + 0, which is odd and so
            // blue; texel (20, 20) gives 1 + 1 and is orange.
            bool odd = ((x / 16) + (y / 16)) % 2 != 0;
            uint8_t b = corner ? 255 : odd ? 200 : 20;
            uint8_t g = corner ? 255 : odd ? 90 : 140;
            uint8_t r = corner ? 255 : odd ? 30 : 250;
            // TGA stores a texel as blue, green, red.
            bytes.insert(bytes.end(), {b, g, r});
        }
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Small scenes through the content pack's writer

struct Frame {
    W3dsVec axes[3];  // the local axes in file space, scale included
    W3dsVec origin;
};

// Axes turned by `turn` degrees about z, then tilted by `tilt` about x, each
// scaled; the origin.
Frame make_frame(float turn, float tilt, W3dsVec scale, W3dsVec origin) {
    const float pi = 3.14159265f;
    float a = turn * pi / 180, b = tilt * pi / 180;
    // Rz(a) then Rx(b) applied to the unit axes.
    auto rotate = [&](W3dsVec v) {
        W3dsVec z{v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a), v.z};
        return W3dsVec{z.x, z.y * std::cos(b) - z.z * std::sin(b), z.y * std::sin(b) + z.z * std::cos(b)};
    };
    Frame f;
    W3dsVec x = rotate({1, 0, 0}), y = rotate({0, 1, 0}), z = rotate({0, 0, 1});
    // Scaling comes after the rotation and multiplies a whole axis by one factor, so it stretches
    // the shape along its own axes and keeps them at right angles. Scaling along the file's axes
    // would shear a turned box.
    f.axes[0] = {x.x * scale.x, x.y * scale.x, x.z * scale.x};
    f.axes[1] = {y.x * scale.y, y.y * scale.y, y.z * scale.y};
    f.axes[2] = {z.x * scale.z, z.y * scale.z, z.z * scale.z};
    f.origin = origin;
    return f;
}

// A point of the local frame as the file holds it: origin + the local
// coordinates along the frame's axes.
W3dsVec place(const Frame& f, W3dsVec p) {
    // With the frame of "Arm" in rig_scene, unturned and with its origin at (3, 0, 0), the local
    // corner (3, 0.5, 0.5) becomes (6, 0.5, 0.5).
    return {f.origin.x + p.x * f.axes[0].x + p.y * f.axes[1].x + p.z * f.axes[2].x,
            f.origin.y + p.x * f.axes[0].y + p.y * f.axes[1].y + p.z * f.axes[2].y,
            f.origin.z + p.x * f.axes[0].z + p.y * f.axes[1].z + p.z * f.axes[2].z};
}

// A box of half sizes (hx, hy, hz) around the local origin, four points and
// two faces per side so that every side carries the whole map, each face
// counter-clockwise seen from outside.
W3dsMesh box(const std::string& name, W3dsVec half, const Frame& frame) {
    W3dsMesh mesh{};
    mesh.name = name;
    // Per side: the axis of its normal with its sign, and two axes u, v
    // with u x v along the normal.
    const struct {
        int n;
        float sign;
        int u, v;
    } sides[6] = {{0, 1, 1, 2}, {0, -1, 2, 1}, {1, 1, 2, 0}, {1, -1, 0, 2}, {2, 1, 0, 1}, {2, -1, 1, 0}};
    const float h[3] = {half.x, half.y, half.z};
    for (int s = 0; s < 6; ++s) {
        // The corners run (-1, -1), (1, -1), (1, 1), (-1, 1) in u and v, counter-clockwise about u
        // x v. Side 0 of a unit box gives (1, -1, -1), (1, 1, -1), (1, 1, 1), (1, -1, 1), whose
        // normal points along +x. Sides with a negative sign have u and v swapped in the table to
        // keep this true.
        const float cu[4] = {-1, 1, 1, -1}, cv[4] = {-1, -1, 1, 1};
        for (int corner = 0; corner < 4; ++corner) {
            float local[3];
            local[sides[s].n] = sides[s].sign * h[sides[s].n];
            local[sides[s].u] = cu[corner] * h[sides[s].u];
            local[sides[s].v] = cv[corner] * h[sides[s].v];
            // A frame with an odd number of negative scale factors would mirror the box and turn
            // its faces inside out; the frames made here all have positive scales.
            mesh.points.push_back(place(frame, {local[0], local[1], local[2]}));
            // Maps -1..1 to 0..1, so each side spans the whole texture.
            mesh.uvs.push_back({(cu[corner] + 1) / 2, (cv[corner] + 1) / 2});
        }
        // Four points per side put side s at index 4 * s, so the last side uses 20..23. Its faces
        // are numbers 2 * s and 2 * s + 1, which groups_scene counts on when it gives each side a
        // material.
        uint16_t b = static_cast<uint16_t>(4 * s);
        mesh.faces.push_back({b, uint16_t(b + 1), uint16_t(b + 2), 0x7});
        mesh.faces.push_back({b, uint16_t(b + 2), uint16_t(b + 3), 0x7});
    }
    // The points were already placed in file space above. The frame goes along as the record of
    // how they were placed, so both must come from the same Frame.
    mesh.has_matrix = true;
    for (int i = 0; i < 3; ++i) mesh.axes[i] = frame.axes[i];
    mesh.origin = frame.origin;
    return mesh;
}

// Replaces whatever groups the mesh had with one group that lists every face. Call it once the
// faces exist and before the mesh is put into a scene's list, since the list holds copies. Face
// numbers are 16 bits wide, so a mesh may have at most 65536 faces.
void all_faces_in(W3dsMesh* mesh, const std::string& material) {
    W3dsMaterialGroup group{material, {}};
    for (size_t i = 0; i < mesh->faces.size(); ++i) group.faces.push_back(static_cast<uint16_t>(i));
    mesh->groups = {group};
}

W3dsMaterial material(const std::string& name, float r, float g, float b, const std::string& map = "") {
    W3dsMaterial m{};
    m.name = name;
    // Ambient is the diffuse colour at 30 percent: red 0.9 gives 0.27.
    m.ambient[0] = r * 0.3f, m.ambient[1] = g * 0.3f, m.ambient[2] = b * 0.3f;
    m.diffuse[0] = r, m.diffuse[1] = g, m.diffuse[2] = b;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.9f;
    m.shininess = 30;
    m.shading = 3;
    // With an empty map name the texture stays value-initialised.
    if (!map.empty()) m.texture = {map, 0, 1, 1, 0, 0, 0};
    return m;
}

// Also the starting point for a spot light: rig_scene takes one of these and sets spot, the target
// and the two cone angles on it.
W3dsLight omni(const std::string& name, W3dsVec at) {
    W3dsLight l{};
    l.name = name;
    l.position = at;
    l.color[0] = l.color[1] = l.color[2] = 1;
    return l;
}

// Sets only identity and place in the hierarchy. Tracks start without keys and has_pivot is false
// until the caller fills them in. A parent of -1 means none; otherwise it is the id of another
// node.
W3dsNode node(uint16_t chunk, uint16_t id, int16_t parent, const std::string& name) {
    W3dsNode n{};
    n.chunk = chunk;
    n.id = id;
    n.parent = parent;
    n.name = name;
    return n;
}

// Static objects in turned, tilted and scaled mesh frames, no keyframer
// nodes: a viewer places them by their frames.
W3dsScene frames_scene() {
    W3dsScene s{};
    s.materials = {material("Checker", 1, 1, 1, "checker.tga"), material("Red", 0.9f, 0.2f, 0.1f),
                   material("Green", 0.2f, 0.8f, 0.3f)};
    // The three boxes step up in difficulty: a turn alone, a turn with a tilt, then both with a
    // different scale on each axis. A reader that ignores the frame's scale or mixes up its axes
    // should differ on at least one of them.
    W3dsMesh a = box("Turned", {1, 2, 0.5f}, make_frame(30, 0, {1, 1, 1}, {-4, 0, 1}));
    W3dsMesh b = box("Tilted", {1.5f, 1, 1}, make_frame(-20, 40, {1, 1, 1}, {0, 2, 2}));
    W3dsMesh c = box("Scaled", {1, 1, 1}, make_frame(60, -25, {2, 0.5f, 1.5f}, {4, -1, 1.5f}));
    // Half height 0.1 around z = -0.1 puts the top of the floor at z = 0.
    W3dsMesh floor = box("Floor", {8, 8, 0.1f}, make_frame(0, 0, {1, 1, 1}, {0, 0, -0.1f}));
    all_faces_in(&a, "Checker");
    all_faces_in(&b, "Red");
    all_faces_in(&c, "Checker");
    all_faces_in(&floor, "Green");
    s.meshes = {a, b, c, floor};
    s.cameras = {{"Camera01", {6, -14, 8}, {0, 0, 1}, 0, 35}};
    s.lights = {omni("Omni01", {-5, -8, 10})};
    s.frame_start = 0;
    s.frame_end = 100;
    return s;
}

// A dummy that turns, two boxes below it (one with a pivot and its own
// spin and scale, one moved by the first), a camera and its target on
// tracks, an omni and a spot with their nodes. The mesh frames are moved,
// not turned.
W3dsScene rig_scene() {
    W3dsScene s{};
    s.materials = {material("Checker", 1, 1, 1, "checker.tga"), material("Blue", 0.2f, 0.3f, 0.9f)};
    // A half length of 3 around x = 3 makes the arm run from x = 0 to x = 6, where the centre of
    // the hand lies.
    W3dsMesh arm = box("Arm", {3, 0.5f, 0.5f}, make_frame(0, 0, {1, 1, 1}, {3, 0, 0}));
    W3dsMesh hand = box("Hand", {0.7f, 0.7f, 0.7f}, make_frame(0, 0, {1, 1, 1}, {6, 0, 0}));
    W3dsMesh base = box("Base", {2, 2, 0.3f}, make_frame(0, 0, {1, 1, 1}, {0, 0, -1}));
    all_faces_in(&arm, "Checker");
    all_faces_in(&hand, "Blue");
    all_faces_in(&base, "Checker");
    s.meshes = {arm, hand, base};
    s.cameras = {{"Camera01", {0, -16, 6}, {2, 0, 0}, 0, 28}};
    W3dsLight spot = omni("Spot01", {-6, -6, 8});
    spot.spot = true;
    spot.target = {0, 0, 0};
    spot.hotspot = 30;
    spot.falloff = 45;
    s.lights = {omni("Omni01", {4, -6, 6}), spot};
    s.frame_start = 0;
    s.frame_end = 60;

    // This node is the dummy itself, not a pivot point. No mesh has its name, and the instance
    // name tells it from other dummies. Its id 0 is the parent of "Arm", whose id 1 is in turn the
    // parent of "Hand".
    W3dsNode pivot = node(W3DS_NODE_OBJECT, 0, -1, "$$$DUMMY");
    pivot.instance = "Turntable";
    pivot.position.keys = {w3ds_key(0, 0.5f, 0.25f, 0)};
    pivot.rotation.keys = {w3ds_rotation_key(0, 0.4f, 0, 0, 1), w3ds_rotation_key(30, 1.5f, 0, 0, 1),
                           w3ds_rotation_key(60, 1.5f, 0, 0, 1)};
    pivot.scale.keys = {w3ds_key(0, 1, 1, 1)};
    W3dsNode arm_node = node(W3DS_NODE_OBJECT, 1, 0, "Arm");
    arm_node.has_pivot = true;
    // The pivots of the three mesh nodes repeat the origins given to make_frame, (3, 0, 0) for
    // this one. Change the two together to keep them equal.
    arm_node.pivot = {3, 0, 0};
    arm_node.position.keys = {w3ds_key(0, 1, 0, 0.5f), w3ds_key(60, 1, 0, 2)};
    arm_node.rotation.keys = {w3ds_rotation_key(0, 0.3f, 1, 0, 0), w3ds_rotation_key(60, 0.5f, 1, 0, 0)};
    arm_node.scale.keys = {w3ds_key(0, 1, 1.5f, 1), w3ds_key(60, 1, 1, 1)};
    W3dsNode hand_node = node(W3DS_NODE_OBJECT, 2, 1, "Hand");
    hand_node.has_pivot = true;
    hand_node.pivot = {6, 0, 0};
    hand_node.position.keys = {w3ds_key(0, 6, 0, 0)};
    hand_node.rotation.keys = {w3ds_rotation_key(0, 0.7f, 0, 1, 0)};
    hand_node.scale.keys = {w3ds_key(0, 2, 2, 2)};
    // Nodes 3 to 7 refer to the cameras and lights by name, and a target node repeats its owner's
    // name. Their position keys at frame 0 equal the positions and targets set above, so the
    // static and the animated reading agree at the start.
    W3dsNode camera = node(W3DS_NODE_CAMERA, 3, -1, "Camera01");
    camera.position.keys = {w3ds_key(0, 0, -16, 6), w3ds_key(60, 8, -12, 8)};
    camera.fov.keys = {w3ds_key(0, 60)};
    camera.roll.keys = {w3ds_key(0, 0)};
    W3dsNode target = node(W3DS_NODE_CAMERA_TARGET, 4, -1, "Camera01");
    target.position.keys = {w3ds_key(0, 2, 0, 0)};
    W3dsNode light = node(W3DS_NODE_OMNI, 5, -1, "Omni01");
    light.position.keys = {w3ds_key(0, 4, -6, 6)};
    light.color.keys = {w3ds_key(0, 1, 1, 1)};
    W3dsNode spot_node = node(W3DS_NODE_SPOT, 6, -1, "Spot01");
    spot_node.position.keys = {w3ds_key(0, -6, -6, 8)};
    W3dsNode spot_target = node(W3DS_NODE_LIGHT_TARGET, 7, -1, "Spot01");
    spot_target.position.keys = {w3ds_key(0, 0, 0, 0)};
    W3dsNode base_node = node(W3DS_NODE_OBJECT, 8, -1, "Base");
    base_node.has_pivot = true;
    base_node.pivot = {0, 0, -1};
    base_node.position.keys = {w3ds_key(0, 0, 0, -1)};
    base_node.rotation.keys = {w3ds_rotation_key(0, 0, 0, 0, 1)};
    base_node.scale.keys = {w3ds_key(0, 1, 1, 1)};
    // The list follows the ids 0 to 8, which puts each parent before its children.
    s.nodes = {pivot, arm_node, hand_node, camera, target, light, spot_node, spot_target, base_node};
    return s;
}

// One object whose faces lie in six materials (one per side, one with the
// map), beside an object of the same shape in one material.
W3dsScene groups_scene() {
    W3dsScene s{};
    const char* names[6] = {"Side0", "Side1", "Side2", "Side3", "Side4", "Side5"};
    const float colours[6][3] = {{1, 0.2f, 0.2f}, {0.2f, 1, 0.2f}, {0.2f, 0.2f, 1},
                                 {1, 1, 0.2f},    {0.2f, 1, 1},    {1, 0.2f, 1}};
    for (int i = 0; i < 6; ++i)
        s.materials.push_back(material(names[i], colours[i][0], colours[i][1], colours[i][2],
                                       i == 2 ? "checker.tga" : ""));
    // Tilted as well as turned, while the plain box beside it is only turned.
    W3dsMesh dice = box("Dice", {1, 1, 1}, make_frame(35, 20, {1, 1, 1}, {-1.5f, 0, 1}));
    // Relies on the face order of box(): side 2 owns faces 4 and 5, and its material is the one
    // with the map. The six groups together cover all 12 faces, each once.
    for (int i = 0; i < 6; ++i)
        dice.groups.push_back({names[i], {uint16_t(2 * i), uint16_t(2 * i + 1)}});
    W3dsMesh plain = box("Plain", {1, 1, 1}, make_frame(-35, 0, {1, 1, 1}, {1.5f, 0, 1}));
    all_faces_in(&plain, "Side3");
    s.meshes = {dice, plain};
    s.cameras = {{"Camera01", {0, -8, 4}, {0, 0, 1}, 0, 50}};
    s.lights = {omni("Omni01", {3, -5, 6})};
    s.frame_start = 0;
    s.frame_end = 10;
    return s;
}

// Pairs the flags handed to w3ds_write with the name of the folder that receives the scenes
// written that way.
struct Order {
    const char* folder;
    W3dsOrder order;
};

// The first three entries set one flag each, so that a reader's failure points at one difference;
// the last sets these three together. The fourth flag stays false throughout.
const Order ORDERS[] = {
    {"matrix-first", {true, false, false, false}},
    {"no-mesh-version", {false, true, false, false}},
    {"materials-first", {false, false, true, false}},
    {"all-three", {true, true, true, false}},
};

// A scene the writer rejects is reported with its path and leaves no new file, because the bytes
// are complete before write_file opens anything.
bool write_scene(const fs::path& path, const W3dsScene& scene, const W3dsOrder& order) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!w3ds_write(scene, order, &bytes, &error)) {
        std::fprintf(stderr, "write_real_files: %s: %s\n", path.string().c_str(), error.c_str());
        return false;
    }
    return write_file(path, bytes);
}

bool write_pack_orders(const fs::path& folder) {
    bool ok = true;
    for (const Order& o : ORDERS) {
        // The call stands before "&& ok" on purpose: the other way round, the first failure would
        // skip all later scenes. The same pattern is used in write_small and main.
        for (const ContentScene& scene : content_scene_list())
            ok = write_scene(folder / o.folder / scene.file, scene.build(), o.order) && ok;
    }
    return ok;
}

bool write_small(const fs::path& folder) {
    const struct {
        const char* file;
        W3dsScene (*build)();
    } scenes[] = {{"frames.3ds", frames_scene}, {"rig.3ds", rig_scene}, {"groups.3ds", groups_scene}};
    std::vector<Order> orders(std::begin(ORDERS), std::end(ORDERS));
    // Added here and not to ORDERS, so write_pack_orders does not write the pack's scenes a second
    // time in their own order.
    orders.push_back({"pack-order", {false, false, false, false}});
    bool ok = true;
    for (const Order& o : orders) {
        // Three scenes in five orders make 15 files. Each is built afresh by its function, so no
        // state passes from one order to the next.
        for (const auto& scene : scenes) ok = write_scene(folder / o.folder / scene.file, scene.build(), o.order) && ok;
        // Written once per order folder, since the scenes name the texture without a path.
        ok = write_file(folder / o.folder / "checker.tga", checker_tga()) && ok;
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Scenes saved by lib3ds

#ifdef MODE13_HAVE_LIB3DS

void copy_name(char* to, const std::string& name) {
    // strncpy adds no terminator when the name has 63 characters or more, hence the explicit zero.
    // The destination must hold 64 bytes; longer names are cut to 63.
    std::strncpy(to, name.c_str(), 63);
    to[63] = 0;
}

// A lib3ds mesh of the box of the content writer (same points, faces and
// mapping), its frame as the mesh matrix: lib3ds keeps column-major
// matrices, the axes in columns 0..2 and the origin in column 3.
Lib3dsMesh* lib3ds_box(const std::string& name, W3dsVec half, const Frame& frame, const std::string& material) {
    // Reusing box() keeps both writers on one geometry, so differences between their files come
    // from the format and not from the shape.
    W3dsMesh shape = box(name, half, frame);
    Lib3dsMesh* mesh = lib3ds_mesh_new(name.c_str());
    // The lists must be allocated before the loops index them. Each point has one texel, so the
    // two have the same length and share an index.
    lib3ds_mesh_new_point_list(mesh, static_cast<Lib3dsDword>(shape.points.size()));
    lib3ds_mesh_new_texel_list(mesh, static_cast<Lib3dsDword>(shape.uvs.size()));
    for (size_t i = 0; i < shape.points.size(); ++i) {
        mesh->pointL[i].pos[0] = shape.points[i].x;
        mesh->pointL[i].pos[1] = shape.points[i].y;
        mesh->pointL[i].pos[2] = shape.points[i].z;
        mesh->texelL[i][0] = shape.uvs[i].u;
        mesh->texelL[i][1] = shape.uvs[i].v;
    }
    lib3ds_mesh_new_face_list(mesh, static_cast<Lib3dsDword>(shape.faces.size()));
    for (size_t i = 0; i < shape.faces.size(); ++i) {
        Lib3dsFace* f = &mesh->faceL[i];
        f->points[0] = shape.faces[i].a;
        f->points[1] = shape.faces[i].b;
        f->points[2] = shape.faces[i].c;
        f->flags = shape.faces[i].flags;
        f->smoothing = 1;
        copy_name(f->material, material);
    }
    // The loop and the origin below set three numbers in each column; the identity supplies the
    // fourth ones, 0, 0, 0 and 1. The first index is the column, so an origin of (3.5, 1.2, 0.6)
    // goes to matrix[3][0..2].
    lib3ds_matrix_identity(mesh->matrix);
    for (int i = 0; i < 3; ++i) {
        mesh->matrix[i][0] = frame.axes[i].x;
        mesh->matrix[i][1] = frame.axes[i].y;
        mesh->matrix[i][2] = frame.axes[i].z;
    }
    mesh->matrix[3][0] = frame.origin.x;
    mesh->matrix[3][1] = frame.origin.y;
    mesh->matrix[3][2] = frame.origin.z;
    return mesh;
}

Lib3dsMaterial* lib3ds_material(const std::string& name, float r, float g, float b, const char* map) {
    Lib3dsMaterial* m = lib3ds_material_new();
    copy_name(m->name, name);
    const float rgb[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        m->ambient[i] = rgb[i] * 0.3f;
        m->diffuse[i] = rgb[i];
        m->specular[i] = 0.9f;
    }
    // lib3ds colours have four components; the loop above set three of them.
    m->ambient[3] = m->diffuse[3] = m->specular[3] = 1;
    // lib3ds takes a fraction here, where material() above gives 30 to the content writer. The
    // map's percent below is a fraction as well, so 1 is full strength.
    m->shininess = 0.3f;
    m->shading = 3;
    if (map) {
        copy_name(m->texture1_map.name, map);
        m->texture1_map.percent = 1;
        m->texture1_map.scale[0] = m->texture1_map.scale[1] = 1;
    }
    return m;
}

// Builds a key and hands it to the track, which owns it from then on. Parameters not set here keep
// the library's defaults. It serves position, scale and colour tracks alike.
void lin3_key(Lib3dsLin3Track* track, int frame, float x, float y, float z) {
    Lib3dsLin3Key* k = lib3ds_lin3_key_new();
    k->tcb.frame = frame;
    k->value[0] = x, k->value[1] = y, k->value[2] = z;
    lib3ds_lin3_track_insert(track, k);
}

void lin1_key(Lib3dsLin1Track* track, int frame, float value) {
    Lib3dsLin1Key* k = lib3ds_lin1_key_new();
    k->tcb.frame = frame;
    k->value = value;
    lib3ds_lin1_track_insert(track, k);
}

// A rotation key: the turn relative to the previous key, angle in radians.
void quat_key(Lib3dsQuatTrack* track, int frame, float angle, float x, float y, float z) {
    Lib3dsQuatKey* k = lib3ds_quat_key_new();
    k->tcb.frame = frame;
    k->angle = angle;
    k->axis[0] = x, k->axis[1] = y, k->axis[2] = z;
    lib3ds_quat_track_insert(track, k);
}

// Name, id and parent are set before the node goes into the file. The file keeps this same node
// and not a copy, so callers can fill its tracks through the returned pointer afterwards. A
// negative parent means none.
Lib3dsNode* object_node(Lib3dsFile* file, int id, int parent, const std::string& name, W3dsVec pivot) {
    Lib3dsNode* n = lib3ds_node_new_object();
    n->node_id = static_cast<Lib3dsWord>(id);
    n->parent_id = parent < 0 ? LIB3DS_NO_PARENT : static_cast<Lib3dsWord>(parent);
    copy_name(n->name, name);
    n->data.object.pivot[0] = pivot.x, n->data.object.pivot[1] = pivot.y, n->data.object.pivot[2] = pivot.z;
    lib3ds_file_insert_node(file, n);
    return n;
}

Lib3dsFile* lib3ds_scene(bool animated) {
    Lib3dsFile* file = lib3ds_file_new();
    // The animated length matches the last keys below, at frame 80; the segment covers the whole
    // range in both variants.
    file->frames = animated ? 80 : 10;
    file->segment_from = 0;
    file->segment_to = file->frames;
    lib3ds_file_insert_material(file, lib3ds_material("Checker", 1, 1, 1, "checker.tga"));
    lib3ds_file_insert_material(file, lib3ds_material("Amber", 1, 0.6f, 0.1f, nullptr));
    lib3ds_file_insert_material(file, lib3ds_material("Slate", 0.3f, 0.35f, 0.45f, nullptr));

    // Static meshes in turned frames; in the animated scene also objects
    // whose frames are moved only, under nodes with tracks.
    lib3ds_file_insert_mesh(file, lib3ds_box("Ground", {9, 9, 0.2f}, make_frame(0, 0, {1, 1, 1}, {0, 0, -0.2f}), "Slate"));
    // Half height 1 around z = 1 stands the crate on z = 0, which is also the top of "Ground"
    // (centre -0.2, half height 0.2).
    lib3ds_file_insert_mesh(file, lib3ds_box("Crate", {1, 1, 1}, make_frame(25, 0, {1, 1, 1}, {-5, 3, 1}), "Checker"));
    lib3ds_file_insert_mesh(file, lib3ds_box("Leaning", {0.5f, 0.5f, 2}, make_frame(10, 20, {1, 1, 1}, {-5, -3, 2}), "Amber"));
    if (animated) {
        lib3ds_file_insert_mesh(file, lib3ds_box("Body", {2, 1, 0.7f}, make_frame(0, 0, {1, 1, 1}, {2, 0, 1}), "Checker"));
        lib3ds_file_insert_mesh(file, lib3ds_box("Wheel", {0.6f, 0.2f, 0.6f}, make_frame(0, 0, {1, 1, 1}, {3.5f, 1.2f, 0.6f}), "Amber"));
        lib3ds_file_insert_mesh(file, lib3ds_box("Mast", {0.2f, 0.2f, 1.5f}, make_frame(0, 0, {1, 1, 1}, {2, 0, 3.2f}), "Slate"));
    }

    Lib3dsCamera* camera = lib3ds_camera_new("Camera01");
    camera->position[0] = 8, camera->position[1] = -15, camera->position[2] = 9;
    camera->target[0] = 0, camera->target[1] = 0, camera->target[2] = 1;
    camera->fov = 45;
    lib3ds_file_insert_camera(file, camera);
    Lib3dsLight* light = lib3ds_light_new("Omni01");
    light->position[0] = -6, light->position[1] = -9, light->position[2] = 12;
    light->color[0] = light->color[1] = light->color[2] = 1;
    lib3ds_file_insert_light(file, light);
    Lib3dsLight* spot = lib3ds_light_new("Spot01");
    spot->spot_light = LIB3DS_TRUE;
    spot->position[0] = 6, spot->position[1] = 6, spot->position[2] = 10;
    spot->color[0] = 1, spot->color[1] = 0.9f, spot->color[2] = 0.7f;
    spot->hot_spot = 25;
    spot->fall_off = 40;
    lib3ds_file_insert_light(file, spot);

    if (animated) {
        // Both other mesh nodes name this one's id, 0, as their parent, so it goes in first.
        Lib3dsNode* body = object_node(file, 0, -1, "Body", {2, 0, 1});
        lin3_key(&body->data.object.pos_track, 0, 1, 0.5f, 1);
        lin3_key(&body->data.object.pos_track, 80, -3, 2, 1);
        quat_key(&body->data.object.rot_track, 0, 0.35f, 0, 0, 1);
        // Relative to the key before it, so the body has turned 0.35 + 1.2 = 1.55 radians at frame
        // 40, where its last rotation key lies.
        quat_key(&body->data.object.rot_track, 40, 1.2f, 0, 0, 1);
        lin3_key(&body->data.object.scl_track, 0, 1, 1, 1);
        Lib3dsNode* wheel = object_node(file, 1, 0, "Wheel", {3.5f, 1.2f, 0.6f});
        // The offset from the parent's pivot: (3.5, 1.2, 0.6) minus the body's (2, 0, 1) is (1.5,
        // 1.2, -0.4).
        lin3_key(&wheel->data.object.pos_track, 0, 1.5f, 1.2f, -0.4f);
        quat_key(&wheel->data.object.rot_track, 0, 0.8f, 0, 1, 0);
        quat_key(&wheel->data.object.rot_track, 80, 6, 0, 1, 0);
        lin3_key(&wheel->data.object.scl_track, 0, 1, 1.5f, 1);
        // This pivot is not the mesh origin but the foot of the mast: centre 3.2 minus half height
        // 1.5 is 1.7. Less the body's 1 in z, that gives the 0.7 of the position key.
        Lib3dsNode* mast = object_node(file, 2, 0, "Mast", {2, 0, 1.7f});
        lin3_key(&mast->data.object.pos_track, 0, 0, 0, 0.7f);
        quat_key(&mast->data.object.rot_track, 0, 0.2f, 1, 0, 0);
        lin3_key(&mast->data.object.scl_track, 0, 1, 1, 1.3f);

        Lib3dsNode* cam = lib3ds_node_new_camera();
        cam->node_id = 3;
        cam->parent_id = LIB3DS_NO_PARENT;
        copy_name(cam->name, "Camera01");
        // The first keys of the camera, its target and the omni light repeat the static values set
        // above. "Spot01" gets no node and so has its static values alone.
        lin3_key(&cam->data.camera.pos_track, 0, 8, -15, 9);
        lin3_key(&cam->data.camera.pos_track, 80, -10, -12, 7);
        lin1_key(&cam->data.camera.fov_track, 0, 45);
        lin1_key(&cam->data.camera.roll_track, 0, 0);
        lib3ds_file_insert_node(file, cam);
        Lib3dsNode* aim = lib3ds_node_new_target();
        // The target shares the name "Camera01" with the camera's own node, so the type is what
        // tells the two apart.
        aim->type = LIB3DS_TARGET_NODE;
        aim->node_id = 4;
        aim->parent_id = LIB3DS_NO_PARENT;
        copy_name(aim->name, "Camera01");
        lin3_key(&aim->data.target.pos_track, 0, 0, 0, 1);
        lib3ds_file_insert_node(file, aim);
        Lib3dsNode* lamp = lib3ds_node_new_light();
        lamp->node_id = 5;
        lamp->parent_id = LIB3DS_NO_PARENT;
        copy_name(lamp->name, "Omni01");
        lin3_key(&lamp->data.light.pos_track, 0, -6, -9, 12);
        lin3_key(&lamp->data.light.col_track, 0, 1, 1, 1);
        lib3ds_file_insert_node(file, lamp);
    }
    return file;
}

bool write_lib3ds(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    bool ok = write_file(folder / "checker.tga", checker_tga());
    // Both variants go into one folder beside a single texture.
    for (bool animated : {false, true}) {
        Lib3dsFile* file = lib3ds_scene(animated);
        fs::path path = folder / (animated ? "lib3ds_animated.3ds" : "lib3ds_static.3ds");
        if (!lib3ds_file_save(file, path.string().c_str())) {
            std::fprintf(stderr, "write_real_files: lib3ds cannot save %s\n", path.string().c_str());
            // A failed save is remembered but does not stop the loop, and the scene is freed below
            // in either case.
            ok = false;
        }
        // Releases the meshes, materials, nodes and tracks too, as each was handed over to the
        // file when it was inserted.
        lib3ds_file_free(file);
    }
    return ok;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_real_files FOLDER\n");
        return 1;
    }
    fs::path folder = argv[1];
    bool ok = write_pack_orders(folder / "pack-orders");
    // Every set is tried even when an earlier one failed. The exit code then tells the build that
    // something is missing, while the files that were written stay in place.
    ok = write_small(folder / "small") && ok;
#ifdef MODE13_HAVE_LIB3DS
    // Without the library this set is left out, and that alone does not make the run fail.
    ok = write_lib3ds(folder / "lib3ds") && ok;
#endif
    return ok ? 0 : 1;
}
