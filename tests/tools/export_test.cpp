// mode13-scene export: the glTF it writes, read back with the tests' own
// reader and compared with the engine frame by frame (vertices, morphs,
// hierarchies, hiding, cameras, lights); the Khronos validator over the
// content pack and the real files; and the command's failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "content/pack.h"
#include "content/writer_3ds.h"
#include "scene/scene.h"
#include "tests/support/chunk_builder.h"
#include "tests/support/image_files.h"
#include "tests/support/real_files.h"
#include "tests/tools/gltf_reader.h"
#include "gltf/document.h"
#include "gltf/images.h"
#include "tools/scene/scene_tool.h"

namespace {

// ---------------------------------------------------------------------------
// Fixtures

W3dsMesh box(const std::string& name, float size, W3dsVec at) {
    // `size` is half an edge and `at` the centre. The bits of a point's number choose its side:
    // point 6 (binary 110) of a box of size 10 at the origin is (-10, 10, 10). Boxes made here
    // share point numbers and faces, which lets one serve as the morph shape of another.
    W3dsMesh m{};
    m.name = name;
    for (int i = 0; i < 8; ++i)
        m.points.push_back({at.x + ((i & 1) ? size : -size), at.y + ((i & 2) ? size : -size),
                            at.z + ((i & 4) ? size : -size)});
    // Two triangles a side, wound so that the normals point outwards in the file's axes.
    const uint16_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) m.faces.push_back({f[0], f[1], f[2], 7});
    return m;
}

// Leaves all tracks empty, and the caller fills in those it needs. Nodes are tied together by
// `id`: a child gives its parent's id, and -1 puts it at the root.
W3dsNode node(uint16_t chunk, uint16_t id, int16_t parent, const std::string& name) {
    W3dsNode n{};
    n.chunk = chunk;
    n.id = id;
    n.parent = parent;
    n.name = name;
    return n;
}

// One key per track at frame 0: placed, not turned, scale 1. The node has its tracks, but nothing
// in it moves. This is not the same as a node without keys, such as Plank's below, which stays
// where the mesh puts it.
void still(W3dsNode* n, W3dsVec at) {
    n->position.keys = {w3ds_key(0, at.x, at.y, at.z)};
    n->rotation.keys = {w3ds_rotation_key(0, 0, 0, 0, 1)};
    n->scale.keys = {w3ds_key(0, 1, 1, 1)};
}

// A scene with every kind of motion the export carries: an object chain
// with splines, ease and a looping track, a hide track, a morph between two
// shapes hidden in the file, a dummy with a pivoted child, a camera under an
// object with an object and a light under the camera, a spot light with a
// target, and a name in Latin-1.
W3dsScene motion_scene(bool with_drifter = false) {
    W3dsScene s{};
    s.meshes = {box("Base", 10, {0, 0, 0}),   box("Child", 5, {30, 0, 0}),  box("UnderCam", 3, {0, 0, 0}),
                box("Blob", 8, {0, 0, 0}),    box("ShapeA", 8, {0, 0, 0}),  box("ShapeB", 8, {0, 0, 0}),
                box("Caf\xe9", 4, {-50, 0, 0}), box("Orbiter", 4, {60, 0, 0})};
    // Two objects that nothing animates, placed where the file puts them:
    // one with a turned mesh matrix and no node, one whose node under a
    // moving object has no keys.
    W3dsMesh statue = box("Statue", 6, {0, 80, 0});
    // The axes are a turn about z of some 53 degrees: (0.6, 0.8) has length 1, as 0.36 + 0.64 = 1,
    // and the second axis is at right angles to it.
    statue.has_matrix = true;
    statue.axes[0] = {0.6f, 0.8f, 0};
    statue.axes[1] = {-0.8f, 0.6f, 0};
    statue.axes[2] = {0, 0, 1};
    statue.origin = {0, 80, 0};
    s.meshes.push_back(statue);
    s.meshes.push_back(box("Plank", 5, {0, -40, 0}));
    // The indexes count in the list above: 4 is ShapeA, 5 ShapeB. Only points move, so both keep
    // Blob's point count and faces. Inserting a mesh before them shifts these numbers.
    for (auto& p : s.meshes[4].points) p.z *= 3;                      // tall
    for (auto& p : s.meshes[5].points) p = {p.x * 2, p.y * 2, p.z};   // wide
    s.cameras = {{"Camera01", {0, -200, 50}, {0, 0, 0}, 0, 35}, {"Drifter", {0, -300, 0}, {0, 0, 0}, 10, 50}};
    W3dsLight lamp{};
    lamp.name = "Lamp";
    lamp.position = {0, 0, 20};
    lamp.color[0] = 1, lamp.color[1] = 0.5f, lamp.color[2] = 0.25f;
    W3dsLight spot{};
    spot.name = "Spot";
    spot.position = {100, 100, 100};
    spot.target = {0, 0, 0};
    spot.spot = true;
    // Full angles of the cone in degrees; glTF wants half of each in radians, so the export gives
    // 15 and 22.5 degrees.
    spot.hotspot = 30, spot.falloff = 45;
    spot.color[0] = spot.color[1] = spot.color[2] = 1;
    s.lights = {lamp, spot};
    s.frame_start = 0;
    // The end is exclusive: frames_of plays 0 to 60, 61 frames, and the last keys below lie on
    // frame 60.
    s.frame_end = 61;

    W3dsNode base = node(W3DS_NODE_OBJECT, 0, -1, "Base");
    base.position.keys = {w3ds_key(0, 0, 0, 0), w3ds_tcb(w3ds_key(30, 100, 0, 0), 0.3f, -0.2f, 0.5f),
                          w3ds_key(60, 100, 50, 20)};
    // Each rotation key turns relative to the one before, so at frame 60 Base has turned 1.5 about
    // z and then 2.0 about x. Easing on the middle key makes the speed uneven.
    base.rotation.keys = {w3ds_rotation_key(0, 0, 0, 0, 1), w3ds_ease(w3ds_rotation_key(30, 1.5f, 0, 0, 1), 0.5f, 0),
                          w3ds_rotation_key(60, 2.0f, 1, 0, 0)};
    // Uneven scale on a parent that also turns: Child below inherits it, which a simple chain of
    // moves and turns would not test.
    base.scale.keys = {w3ds_key(0, 1, 1, 1), w3ds_key(60, 2, 1, 0.5f)};
    W3dsNode child = node(W3DS_NODE_OBJECT, 1, 0, "Child");
    child.position.keys = {w3ds_key(0, 30, 0, 0), w3ds_key(20, 30, 20, 0)};
    child.rotation.flags = W3DS_TRACK_LOOP;
    // The turns add up to 3.0 + 3.28 = 6.28, nearly a full circle, so the loop closes almost
    // without a jump. A single interval of more than half a turn also shows whether the long way
    // round is kept.
    child.rotation.keys = {w3ds_rotation_key(0, 0, 0, 1, 0), w3ds_rotation_key(10, 3.0f, 0, 1, 0),
                           w3ds_rotation_key(20, 3.28f, 0, 1, 0)};
    child.scale.keys = {w3ds_key(0, 1, 1, 1)};
    // The scene's one hide track. Its keys lie inside the 61 frames, so both hidden and shown
    // frames are compared.
    child.hide.keys = {w3ds_key(10, 0), w3ds_key(20, 0), w3ds_key(40, 0)};
    W3dsNode camera = node(W3DS_NODE_CAMERA, 2, 0, "Camera01");
    camera.position.keys = {w3ds_key(0, 0, -200, 50), w3ds_key(60, 50, -250, 80)};
    // The zoom starts at 60, not at the 35 the camera's own record holds.
    camera.fov.keys = {w3ds_key(0, 60), w3ds_key(60, 40)};  // a zoom
    camera.roll.keys = {w3ds_key(0, 0), w3ds_key(60, 45)};
    // The target is a node of its own with the camera's name, at the root, so Base moves the
    // camera but not the point it looks at.
    W3dsNode target = node(W3DS_NODE_CAMERA_TARGET, 3, -1, "Camera01");
    target.position.keys = {w3ds_key(0, 0, 0, 0), w3ds_key(60, 20, 10, 0)};
    // The parent is the camera, id 2. A glTF camera's node carries the view's turn, so the export
    // cannot simply hang this object under it.
    W3dsNode under_cam = node(W3DS_NODE_OBJECT, 4, 2, "UnderCam");
    under_cam.position.keys = {w3ds_key(0, 10, 0, 0), w3ds_key(60, 10, 10, 0)};
    under_cam.rotation.keys = {w3ds_rotation_key(0, 0, 0, 0, 1)};
    under_cam.scale.keys = {w3ds_key(0, 1, 1, 1)};
    W3dsNode lamp_node = node(W3DS_NODE_OMNI, 5, 2, "Lamp");
    lamp_node.position.keys = {w3ds_key(0, 0, 0, 20), w3ds_key(60, 0, 10, 20)};
    lamp_node.color.keys = {w3ds_key(0, 1, 0.5f, 0.25f), w3ds_key(60, 0.2f, 0.4f, 1)};
    W3dsNode blob = node(W3DS_NODE_OBJECT, 6, -1, "Blob");
    still(&blob, {0, 100, 0});
    // Shapes are named by their mesh. ShapeA comes first and last, yet the export needs two
    // targets, not three.
    blob.morph.keys = {w3ds_morph_key(0, "ShapeA"), w3ds_ease(w3ds_morph_key(30, "ShapeB"), 0.4f, 0.2f),
                       w3ds_morph_key(60, "ShapeA")};
    W3dsNode shape_a = node(W3DS_NODE_OBJECT, 7, -1, "ShapeA");
    shape_a.flags = W3DS_NODE_HIDDEN;
    still(&shape_a, {0, 0, 0});
    W3dsNode shape_b = node(W3DS_NODE_OBJECT, 8, -1, "ShapeB");
    shape_b.flags = W3DS_NODE_HIDDEN;
    still(&shape_b, {0, 0, 0});
    W3dsNode cafe = node(W3DS_NODE_OBJECT, 9, -1, "Caf\xe9");
    cafe.position.keys = {w3ds_key(0, -50, 0, 0), w3ds_key(60, -50, 0, 40)};
    cafe.rotation.keys = {w3ds_rotation_key(0, 0, 0, 0, 1)};
    cafe.scale.keys = {w3ds_key(0, 1, 1, 1)};
    W3dsNode spot_node = node(W3DS_NODE_SPOT, 10, -1, "Spot");
    spot_node.position.keys = {w3ds_key(0, 100, 100, 100), w3ds_key(60, -100, 100, 100)};
    // Has one key, so the spot's direction changes only through the light's own movement.
    W3dsNode spot_target = node(W3DS_NODE_LIGHT_TARGET, 11, -1, "Spot");
    spot_target.position.keys = {w3ds_key(0, 0, 0, 0)};
    W3dsNode pivot = node(W3DS_NODE_OBJECT, 12, -1, "$$$DUMMY");
    // The dummy's node name is the same for each dummy; the instance name is what the export
    // shows, "Pivot".
    pivot.instance = "Pivot";
    pivot.position.keys = {w3ds_key(0, 0, 0, 0)};
    pivot.rotation.keys = {w3ds_rotation_key(0, 0, 0, 0, 1), w3ds_rotation_key(60, 6.0f, 0, 0, 1)};
    pivot.scale.keys = {w3ds_key(0, 1, 1, 1)};
    W3dsNode orbiter = node(W3DS_NODE_OBJECT, 13, 12, "Orbiter");
    // The pivot is the centre of Orbiter's box, so the mesh sits centred on its node, 60 from the
    // dummy it circles.
    orbiter.has_pivot = true;
    orbiter.pivot = {60, 0, 0};
    still(&orbiter, {60, 0, 0});
    // A camera under a moving object with no position track of its own.
    W3dsNode drifter = node(W3DS_NODE_CAMERA, 14, 0, "Drifter");
    drifter.fov.keys = {w3ds_key(0, 50)};
    W3dsNode plank = node(W3DS_NODE_OBJECT, 15, 0, "Plank");
    // Parents go by id and not by place in this list: Plank has id 15 and Drifter 14, though
    // Drifter is appended last. The camera record of Drifter is in the scene either way, which is
    // why tests expect two cameras with or without its node.
    s.nodes = {base,  child,  camera, target, under_cam,   lamp_node, blob,    shape_a,
               shape_b, cafe, spot_node, spot_target, pivot, orbiter, plank};
    if (with_drifter) s.nodes.push_back(drifter);
    return s;
}

std::string write_scene_file(const TempFolder& folder, const std::string& name, const W3dsScene& scene) {
    // Uses EXPECT, because an ASSERT cannot leave a function that returns a value. When writing
    // fails, the path still comes back and the export that follows fails on it.
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w3ds_write(scene, &bytes, &error)) << error;
    const std::string path = folder.file(name);
    EXPECT_TRUE(write_bytes_file(path, bytes));
    return path;
}

// Exports a file as the command does; "" when it worked, else the reason.
std::string export_file(const std::string& file, const std::string& out, const ExportOptions& options = {}) {
    // Loads, builds and writes in the test's own process, without the command. The scene is
    // released on the failing paths too, and the document is gone by then, since its scope ends
    // first.
    ToolScene loaded = {};
    tool_load_scene(file.c_str(), export_engine_flags(), &loaded);
    // An error in the world part goes before one in the motion part, so one reason is reported.
    const SceneError load = loaded.world != SCN_OK ? loaded.world : loaded.motion;
    std::string error;
    if (load != SCN_OK) {
        error = scn_error_text(load);
    } else {
        ExportDocument document;
        // Writing is tried only after a build that succeeded; either step puts its reason in
        // `error`, which stays empty otherwise.
        if (export_build(loaded.scene, file, options, &document, &error)) export_write(&document, out, &error);
    }
    tool_release_scene(&loaded);
    return error;
}

// ---------------------------------------------------------------------------
// The engine beside the export

using V3 = std::array<double, 3>;

// From the engine's axes to glTF's: z changes sign, so (1, 2, 3) becomes (1, 2, -3). There is no
// offset, so it serves directions as well as points.
V3 gl(const Vec3& v) { return {v.x, v.y, -static_cast<double>(v.z)}; }
double length(const V3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
V3 minus(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// A vector of length 0 comes back unchanged. Dividing would give NaN, and a NaN never compares
// greater, so Comparison::note would pass over it.
V3 unit(const V3& v) {
    const double l = length(v);
    return l > 0 ? V3{v[0] / l, v[1] / l, v[2] / l} : v;
}

// How far apart two points are, relative to their size (at least 1).
double relative(const V3& engine, const V3& exported) {
    // Up to a distance of 1 from the origin the error counts as it is, beyond that in proportion:
    // 0.01 off at a distance of 200 gives 0.00005.
    return length(minus(engine, exported)) / std::max(1.0, length(engine));
}

// The largest error of a comparison with the place it occurred, and counts of what was compared.
// The counts matter because a worst error of 0 is also what comparing nothing gives; tests check
// them for that reason.
struct Comparison {
    int frames = 0, vertices = 0, cameras = 0, lights = 0, hidden = 0, morphed = 0;
    double worst = 0;
    std::string worst_at;
    void note(double error, const std::string& where) {
        // Only a larger error replaces the place, so the first of equal ones is named.
        if (error > worst) worst = error, worst_at = where;
    }
};

// The written corners of every face of an object, in the order written:
// face f's triangle. Faces are matched in the order the export writes them,
// grouped by material (the groups in the order their materials first
// appear), in face order within a group. Empty when the mesh does not hold
// the object's faces so.
std::vector<std::array<uint32_t, 3>> face_corners(const MeshObject* o, const GMesh& mesh) {
    // Groups are kept in the order of first use. Faces with materials A, B, A give the groups {0,
    // 2} and {1}, so the second triangle of primitive 0 is face 2.
    std::vector<const Material*> order;
    std::vector<std::vector<int>> faces_of;
    for (int32_t f = 0; f < o->face_count; ++f) {
        // Materials are told apart by pointer, so faces without one form a group too.
        size_t g = 0;
        while (g < order.size() && order[g] != o->faces[f].material) ++g;
        if (g == order.size()) order.push_back(o->faces[f].material), faces_of.emplace_back();
        faces_of[g].push_back(f);
    }
    // One primitive per material is expected; a different number means the triangles cannot be
    // matched, and the caller sees the empty result as a wrong count.
    if (order.size() != mesh.primitives.size()) return {};
    std::vector<std::array<uint32_t, 3>> out(static_cast<size_t>(o->face_count));
    for (size_t g = 0; g < order.size(); ++g) {
        const std::vector<uint32_t>& indices = mesh.primitives[g].indices;
        if (indices.size() != 3 * faces_of[g].size()) return {};
        for (size_t t = 0; t < faces_of[g].size(); ++t) {
            // Checks that all three coordinates of each corner exist before the comparison reads
            // them.
            for (int k = 0; k < 3; ++k)
                if (3 * static_cast<size_t>(indices[3 * t + k]) + 2 >= mesh.positions.size()) return {};
            // Stored under the face's own number, which undoes the grouping.
            out[faces_of[g][t]] = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
        }
    }
    return out;
}

// Reads the export back and compares it with the engine's own update at
// the given frames: every vertex of every shown object in world space, every
// camera's position, direction and up (its roll), every light's position.
Comparison compare(const std::string& file, const std::string& exported, const std::vector<int>& frames,
                   double fps = 30.0) {
    Comparison result;
    Gltf g;
    std::string error;
    EXPECT_TRUE(gltf_read(exported, &g, &error)) << error;
    ToolScene loaded = {};
    // export_file loads with export_engine_flags() alone. SCN_TRANSFORM is added here since the
    // comparison reads the vertices' transformed positions.
    tool_load_scene(file.c_str(), export_engine_flags() | SCN_TRANSFORM, &loaded);
    EXPECT_EQ(loaded.world, SCN_OK);
    Scene* scene = loaded.scene;
    // Time 0 of the export is the first whole frame: a start of 0.5 makes frame 1 time 0.
    const double first = std::ceil(scene->frame_start);
    // The k-th element of a name is the k-th node of that name: files may
    // name two objects alike.
    std::map<const void*, int> node_of;
    {
        std::map<std::string, int> seen;
        for (WorldNode* w = scene->world_first; w; w = w->next) {
            if (w->type != WORLD_OBJECT && w->type != WORLD_CAMERA && w->type != WORLD_LIGHT) continue;
            // Objects hidden in the file have no node in the export, so they must not use up a
            // number among those of the same name.
            if (w->type == WORLD_OBJECT && (static_cast<const MeshObject*>(w->element)->flags & OBJ_DISPLAY_HIDDEN))
                continue;
            // Names are compared as the export writes them, in UTF-8.
            const std::string name = tool_utf8_name(static_cast<const ElementHead*>(w->element)->name);
            // For the second element of a name k starts at 1: the first node of that name lowers
            // it to 0 and the second is taken. Without a match n stays -1, which the loop below
            // reports.
            int k = seen[name]++, n = -1;
            for (size_t i = 0; i < g.nodes.size() && n < 0; ++i)
                if (g.nodes[i].name == name && k-- == 0) n = static_cast<int>(i);
            node_of[w->element] = n;
        }
    }

    for (int frame : frames) {
        // A scene without motion has no frame to set, but still needs the update that computes its
        // positions.
        if (scene->motion_first) {
            EXPECT_EQ(scn_set_frame(static_cast<float>(frame)), SCN_OK) << frame;
        }
        scn_update();
        // The frame's time as a float, as the file holds its key times.
        const double exact = (frame - first) / fps;
        // Rounded down, never up: if the nearest float lies above the exact time, the one below is
        // taken. The sample must meet the key's own time, because a stepped track read a hair too
        // early would still give the state before the key.
        float time = static_cast<float>(exact);
        if (static_cast<double>(time) > exact) time = std::nextafter(time, 0.0f);
        // The pose holds local values at this time, and the matrices chain them down the tree.
        // Both are indexed like g.nodes.
        const std::vector<GNode> pose = g.posed(time);
        const std::vector<GMat> world = gltf_world(g, pose);
        ++result.frames;
        for (WorldNode* w = scene->world_first; w; w = w->next) {
            const std::string at = file + " frame " + std::to_string(frame) + " ";
            if (w->type == WORLD_OBJECT) {
                const MeshObject* o = static_cast<const MeshObject*>(w->element);
                // Dummies and objects without faces have no mesh to compare, and objects hidden in
                // the file have no node.
                if ((o->flags & (OBJ_DISPLAY_HIDDEN | OBJ_DUMMY)) || o->face_count == 0) continue;
                const int n = node_of[o];
                EXPECT_GE(n, 0) << at << o->name;
                // An ASSERT cannot be used in a function that returns a value, so it leaves by
                // hand before -1 is used as an index.
                if (n < 0) return result;
                // The mesh is on the object's node or on an unnamed node below it.
                int holder = n;
                // Follows unnamed children only, at most four levels down, so the mesh of a named
                // child object is never taken for this one's.
                for (int depth = 0; pose[holder].mesh < 0 && depth < 4; ++depth)
                    for (int c : pose[holder].children)
                        if (pose[c].name.empty()) {
                            // Leaves the inner loop at once, since the children it walks are those
                            // of the former holder.
                            holder = c;
                            break;
                        }
                EXPECT_GE(pose[holder].mesh, 0) << at << o->name;
                if (pose[holder].mesh < 0) return result;
                const GMesh& mesh = g.meshes[pose[holder].mesh];
                const GMat& m = world[holder];
                if (o->flags & OBJ_HIDDEN) {
                    // Hidden: the mesh is scaled to nothing.
                    double largest = 0;
                    // Only the 3x3 part is checked. The translation may keep a value, since a mesh
                    // scaled to nothing shows nowhere.
                    for (int k = 0; k < 12; ++k)
                        if (k % 4 != 3) largest = std::max(largest, std::fabs(m[k]));
                    // Exactly 0, with no tolerance: hiding is a step, and a value in between would
                    // show a shrunken object.
                    EXPECT_EQ(largest, 0.0) << at << o->name << " is hidden";
                    ++result.hidden;
                    continue;
                }
                const std::vector<double>& weights = pose[holder].weights;
                bool morphing = false;
                // Counted per object and frame, so a test can tell that some frame really lay
                // between shapes.
                for (double wgt : weights) morphing = morphing || wgt != 0;
                if (morphing) ++result.morphed;
                const std::vector<std::array<uint32_t, 3>> corners = face_corners(o, mesh);
                // face_corners gives nothing when the mesh does not fit. This reports it, and the
                // loop over the corners then has nothing to do.
                EXPECT_EQ(corners.size(), static_cast<size_t>(o->face_count)) << at << o->name;
                // The world position of a written vertex: its base plus each target's difference
                // times its weight, then the node's matrix. With a base x of 10, a difference of 4
                // and a weight of 0.5 the local x is 12.
                auto written = [&](uint32_t i) {
                    double p[3];
                    for (int c = 0; c < 3; ++c) {
                        p[c] = mesh.positions[3 * i + c];
                        for (size_t k = 0; k < weights.size() && k < mesh.targets.size(); ++k)
                            p[c] += weights[k] * mesh.targets[k][3 * i + c];
                    }
                    return gmat_point(m, p);
                };
                // Every face's corners, in either order after the first (a
                // mirrored node's faces are written turned round).
                for (size_t f = 0; f < corners.size(); ++f) {
                    const Face& face = o->faces[f];
                    const V3 x[3] = {written(corners[f][0]), written(corners[f][1]), written(corners[f][2])};
                    const V3 e[3] = {gl(face.va->transformed), gl(face.vb->transformed), gl(face.vc->transformed)};
                    // The maximum ties the two corners together: both must fit in the same order.
                    // The smaller of the two orders is then taken, while the first corner has to
                    // match in either case.
                    const double same = std::max(relative(e[1], x[1]), relative(e[2], x[2]));
                    const double turned = std::max(relative(e[1], x[2]), relative(e[2], x[1]));
                    result.note(std::max(relative(e[0], x[0]), std::min(same, turned)),
                                at + o->name + " face " + std::to_string(f));
                    result.vertices += 3;
                }
            } else if (w->type == WORLD_CAMERA) {
                const Camera* c = static_cast<const Camera*>(w->element);
                const int n = node_of[c];
                EXPECT_GE(n, 0) << at << c->name;
                if (n < 0) return result;
                // Works on a copy, because building the view writes into the camera, and the
                // scene's own is updated again for the next frame.
                Camera view = *c;
                scn_build_camera(&view);
                // In glTF a camera looks along -z of its node with +y up. Turned by the node's
                // world matrix these give its direction and its roll.
                const double origin[3] = {0, 0, 0}, back[3] = {0, 0, -1}, up[3] = {0, 1, 0};
                const V3 position = gmat_point(world[n], origin);
                const V3 direction = unit(gmat_vector(world[n], back));
                const V3 top = unit(gmat_vector(world[n], up));
                result.note(relative(gl(c->position), position), at + c->name + " position");
                // The engine aims by a target point and the export by a rotation, so only the
                // directions can be compared, not their lengths.
                Vec3 d;
                vec3_sub(&c->target, &c->position, &d);
                result.note(length(minus(unit(gl(d)), direction)), at + c->name + " direction");
                // The second row of the view matrix is the camera's up direction, with the roll in
                // it.
                const Vec3 engine_up = {view.matrix.m[1][0], view.matrix.m[1][1], view.matrix.m[1][2]};
                result.note(length(minus(unit(gl(engine_up)), top)), at + c->name + " up (roll)");
                // The field of view: vertical over the 4:3 picture.
                const int index = pose[n].camera;
                const std::string pointer = "/cameras/" + std::to_string(index) + "/perspective/yfov";
                // The field of view is animated through a pointer into the document. Without such
                // a channel the value written in the camera itself is the fallback.
                const double yfov = g.pointer_at(pointer, time, {g.json["cameras"][index]["perspective"]["yfov"].get<double>()})[0];
                // The engine's angle is horizontal and in degrees, hence 360 for half of it in
                // radians; 0.75 is the picture's height over its width. For 90 degrees: tan 45 is
                // 1, times 0.75, and twice the arc tangent gives about 73.7 degrees.
                const double expected = 2 * std::atan(std::tan(c->fov * M_PI / 360) * 0.75);
                result.note(std::fabs(yfov - expected) / expected, at + c->name + " field of view");
                ++result.cameras;
            } else if (w->type == WORLD_LIGHT) {
                const Light* l = static_cast<const Light*>(w->element);
                const int n = node_of[l];
                EXPECT_GE(n, 0) << at << l->name;
                if (n < 0) return result;
                const double origin[3] = {0, 0, 0};
                // Holds for both kinds of light; the direction is compared for spots only, as a
                // point light has none.
                result.note(relative(gl(l->position), gmat_point(world[n], origin)), at + l->name + " position");
                const int index = pose[n].light;
                const auto& light = g.json["extensions"]["KHR_lights_punctual"]["lights"][index];
                // Read like the field of view: the animated value, or the light's own colour where
                // no channel changes it.
                const std::vector<double> color = g.pointer_at(
                    "/extensions/KHR_lights_punctual/lights/" + std::to_string(index) + "/color", time,
                    light["color"].get<std::vector<double>>());
                const V3 engine_color = {l->color.x, l->color.y, l->color.z};
                result.note(length(minus(engine_color, {color[0], color[1], color[2]})), at + l->name + " colour");
                if (l->kind == LIGHT_SPOT) {
                    // A glTF spot light shines along -z of its node, the way a camera looks.
                    const double back[3] = {0, 0, -1};
                    Vec3 d;
                    vec3_sub(&l->target, &l->position, &d);
                    result.note(length(minus(unit(gl(d)), unit(gmat_vector(world[n], back)))),
                                at + l->name + " direction");
                }
                ++result.lights;
            }
        }
    }
    tool_release_scene(&loaded);
    return result;
}

// First, last, then every frame between in order. The export updates the
// scene once per frame from the first; this plays it another number of
// times, so nothing may depend on how often it was updated. (At exactly the
// frame of a key, a hide or morph track gives what playing forward gives.)
std::vector<int> frames_of(const std::string& file) {
    ToolScene loaded = {};
    tool_load_scene(file.c_str(), export_engine_flags(), &loaded);
    std::vector<int> frames;
    // Without motion one frame says it all.
    if (loaded.scene && loaded.scene->motion_first) {
        const int first = static_cast<int>(std::ceil(loaded.scene->frame_start));
        // The end is exclusive: 61 gives 60, and so does 60.5, whose last whole frame is 60.
        const int last = static_cast<int>(std::ceil(loaded.scene->frame_end)) - 1;
        // For 0 to 60 this gives 0, 60, 1, 2 and so on to 59, in all 61. A scene of one frame
        // lists it twice.
        frames = {first, last};
        for (int f = first + 1; f < last; ++f) frames.push_back(f);
    } else {
        frames = {0};
    }
    tool_release_scene(&loaded);
    return frames;
}

std::vector<std::string> real_files() { return real_3ds_files(); }

// Whether any track of the file's motion has two keys or more.
bool animated(const std::string& file) {
    ToolScene loaded = {};
    tool_load_scene(file.c_str(), export_engine_flags(), &loaded);
    bool moves = false;
    // A file whose motion does not load counts as not animated. Tracks with a single key hold one
    // value, so only two keys can move something.
    if (loaded.scene && loaded.motion == SCN_OK)
        for (const MotionNode* n = loaded.scene->motion_first; n; n = n->next)
            for (int i = 0; n->tracks && i < scn_track_slot_count(n->type); ++i)
                moves = moves || (n->tracks[i] && n->tracks[i]->key_count >= 2);
    tool_release_scene(&loaded);
    return moves;
}

// Declared ahead, with the two functions below, because tests use them before their definitions
// further down.
struct Validated {
    int code;
    std::vector<std::string> lines;
};
Validated validate(const std::vector<std::string>& files, const std::string& listing);
std::vector<std::string> listing(const std::string& path);

// Each test writes into a temporary folder of its own, so the listings below see that test's files
// alone.
class ExportTest : public ::testing::Test {
protected:
    TempFolder folder;
};

// Runs the full scene through both containers. The counts show that nothing was skipped: 61 frames
// with Camera01 and Drifter, Lamp and Spot in each, and at least one hidden and one morphing
// object. Drifter has no node here and stands still.
TEST_F(ExportTest, MotionOfEveryKindMatchesTheEngineAtEveryFrame) {
    const std::string file = write_scene_file(folder, "motion.3ds", motion_scene());
    for (const char* out : {"motion.glb", "motion.gltf"}) {
        ASSERT_EQ(export_file(file, folder.file(out)), "");
        const Comparison c = compare(file, folder.file(out), frames_of(file));
        EXPECT_LE(c.worst, 1e-4) << out << ": " << c.worst_at;
        EXPECT_EQ(c.frames, 61);
        EXPECT_GT(c.hidden, 0);
        EXPECT_GT(c.morphed, 0);
        EXPECT_EQ(c.cameras, 2 * 61);
        EXPECT_EQ(c.lights, 2 * 61);
    }
}

TEST_F(ExportTest, TheTreeIsTheHierarchyTheUpdateComposes) {
    const std::string file = write_scene_file(folder, "motion.3ds", motion_scene());
    ASSERT_EQ(export_file(file, folder.file("motion.glb")), "");
    Gltf g;
    std::string error;
    ASSERT_TRUE(gltf_read(folder.file("motion.glb"), &g, &error)) << error;
    // A missing node also gives "(root)", so the EXPECT is what tells it from a node that really
    // has no parent.
    auto parent_name = [&](const std::string& name) {
        const int n = g.find(name);
        EXPECT_GE(n, 0) << name;
        return n >= 0 && g.nodes[n].parent >= 0 ? g.nodes[g.nodes[n].parent].name : std::string("(root)");
    };
    // Objects under objects hang under them; a camera under an object, and
    // an object and a light under a camera, sit at the root with their world
    // motion.
    EXPECT_EQ(parent_name("Child"), "Base");
    EXPECT_EQ(parent_name("Orbiter"), "Pivot");
    EXPECT_EQ(parent_name("Camera01"), "(root)");
    EXPECT_EQ(parent_name("UnderCam"), "(root)");
    EXPECT_EQ(parent_name("Lamp"), "(root)");
    EXPECT_EQ(parent_name("Statue"), "(root)");
    EXPECT_EQ(parent_name("Plank"), "(root)");
    // The shapes of the morph are hidden in the file: no nodes of their own,
    // but the morphing mesh carries them as targets.
    EXPECT_LT(g.find("ShapeA"), 0);
    EXPECT_LT(g.find("ShapeB"), 0);
    const int blob = g.find("Blob");
    ASSERT_GE(blob, 0);
    ASSERT_GE(g.nodes[blob].mesh, 0);
    // ShapeA is used by two keys and still makes one target.
    EXPECT_EQ(g.meshes[g.nodes[blob].mesh].targets.size(), 2u);
    // Latin-1 bytes become UTF-8.
    EXPECT_GE(g.find("Caf\xc3\xa9"), 0);
    // Hiding steps the scale of an unnamed child that holds the mesh.
    const int child = g.find("Child");
    ASSERT_GE(child, 0);
    // Child's single child is the unnamed holder of the mesh. Were hiding put on Child itself, the
    // step would take the place of its own scale and reach the objects below it.
    ASSERT_EQ(g.nodes[child].children.size(), 1u);
    const int holder = g.nodes[child].children[0];
    EXPECT_GE(g.nodes[holder].mesh, 0);
    bool stepped = false;
    // Stepped, because blending between 1 and 0 would shrink the object over a whole frame.
    for (const GChannel& c : g.channels) stepped = stepped || (c.node == holder && c.path == "scale" && c.step);
    EXPECT_TRUE(stepped);
    // One animation named after the file; the camera's field of view.
    ASSERT_EQ(g.json["animations"].size(), 1u);
    // The file's name without its extension.
    EXPECT_EQ(g.json["animations"][0]["name"], "motion");
    const auto& camera = g.json["cameras"][g.nodes[g.find("Camera01")].camera]["perspective"];
    // The camera's static value is the zoom's first key, 60 degrees, and not the record's 35;
    // converted to the vertical angle it is about 0.817 radians.
    EXPECT_NEAR(camera["yfov"].get<double>(), 2 * std::atan(std::tan(60 * M_PI / 360) * 0.75), 1e-6);
    EXPECT_NEAR(camera["aspectRatio"].get<double>(), 4.0 / 3.0, 1e-9);
    // The zoom and the light's changing colour through KHR_animation_pointer.
    std::vector<std::string> pointers;
    // The exact list is compared: a pointer channel for something that does not change, such as
    // the spot's colour, would be an error.
    for (const GChannel& c : g.channels)
        if (c.path == "pointer") pointers.push_back(c.pointer);
    const int camera_index = g.nodes[g.find("Camera01")].camera, lamp_index = g.nodes[g.find("Lamp")].light;
    EXPECT_EQ(pointers, (std::vector<std::string>{
                            "/cameras/" + std::to_string(camera_index) + "/perspective/yfov",
                            "/extensions/KHR_lights_punctual/lights/" + std::to_string(lamp_index) + "/color"}));
    // Lights as KHR_lights_punctual.
    const auto& lights = g.json["extensions"]["KHR_lights_punctual"]["lights"];
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[g.nodes[g.find("Lamp")].light]["type"], "point");
    const auto& spot = lights[g.nodes[g.find("Spot")].light];
    EXPECT_EQ(spot["type"], "spot");
    // Half of the file's 45 degrees outside and half of its 30 inside.
    EXPECT_NEAR(spot["spot"]["outerConeAngle"].get<double>(), 22.5 * M_PI / 180, 1e-6);
    EXPECT_NEAR(spot["spot"]["innerConeAngle"].get<double>(), 15 * M_PI / 180, 1e-6);
}

TEST_F(ExportTest, TheContentPackMatchesTheEngineAtEveryFrame) {
    std::string error;
    ASSERT_TRUE(content_write_scenes(folder.path, &error)) << error;
    // The three scenes are compared at each of their frames, so this also covers what the
    // hand-made scene lacks.
    for (const char* name : {"temp", "shade", "home"}) {
        const std::string file = folder.file(std::string(name) + ".3ds");
        const std::string out = folder.file(std::string(name) + ".glb");
        ASSERT_EQ(export_file(file, out), "") << name;
        const Comparison c = compare(file, out, frames_of(file));
        EXPECT_LE(c.worst, 1e-4) << name << ": " << c.worst_at;
        EXPECT_GT(c.vertices, 0) << name;
        std::printf("%s: %d frames, %d vertex positions, worst relative error %.3g\n", name, c.frames, c.vertices,
                    c.worst);
    }
}

TEST_F(ExportTest, AnimatedRealFilesMatchTheEngine) {
    int compared = 0;
    for (const std::string& file : real_files()) {
        if (!animated(file)) continue;
        const std::string out = folder.file("real.glb");
        // Files that do not export are passed over here; the validator's test checks that this
        // happens only for a good reason.
        if (!export_file(file, out).empty()) continue;
        // Every frame of small files; first, last and some 60 between of large ones.
        std::vector<int> frames = frames_of(file);
        ToolScene loaded = {};
        tool_load_scene(file.c_str(), export_engine_flags(), &loaded);
        // 64 bits, as the product with the number of frames may be large. All objects count,
        // hidden ones too, which is good enough for an estimate of the work.
        int64_t vertices = 0;
        for (WorldNode* w = loaded.scene ? loaded.scene->world_first : nullptr; w; w = w->next)
            if (w->type == WORLD_OBJECT) vertices += static_cast<const MeshObject*>(w->element)->vertex_count;
        tool_release_scene(&loaded);
        if (vertices * static_cast<int64_t>(frames.size()) > 2000000 && frames.size() > 62) {
            // frames_of puts the first and the last frame in front, so both stay in the selection.
            std::vector<int> some = {frames[0], frames[1]};
            // With 1000 frames the step is 16 and 63 of the rest are taken, 65 in all.
            const size_t step = frames.size() / 60;
            for (size_t i = 2; i < frames.size(); i += step) some.push_back(frames[i]);
            frames = some;
        }
        const Comparison c = compare(file, out, frames);
        EXPECT_LE(c.worst, 1e-4) << file << ": " << c.worst_at;
        std::printf("%s: %d frames, %d vertex positions, %d camera poses, worst relative error %.3g\n", file.c_str(),
                    c.frames, c.vertices, c.cameras, c.worst);
        ++compared;
    }
    // Without real files at hand the test passes with nothing compared; with them, at least one
    // must have been animated and exported.
    if (!real_files().empty()) {
        EXPECT_GT(compared, 0);
    }
}

TEST_F(ExportTest, TheEnginesOwnFormatExportsAsWell) {
    const std::string file = folder.file("sample.scb");
    ASSERT_TRUE(write_bytes_file(file, fixture_scb::sample_scene()));
    ASSERT_EQ(export_file(file, folder.file("sample.glb")), "");
    const Comparison c = compare(file, folder.file("sample.glb"), frames_of(file));
    EXPECT_LE(c.worst, 1e-4) << c.worst_at;
    EXPECT_GT(c.vertices, 0);
    EXPECT_GT(c.cameras, 0);
    // One file, so the first line is its verdict: two counts of zero.
    const Validated v = validate({folder.file("sample.glb")}, folder.file("validator.txt"));
    ASSERT_FALSE(v.lines.empty());
    EXPECT_EQ(v.lines[0].rfind("0 0 ", 0), 0u) << v.lines[0];
}

TEST_F(ExportTest, TheFrameRateSetsTheTimes) {
    const std::string file = write_scene_file(folder, "motion.3ds", motion_scene());
    ExportOptions options;
    // A rate that is no whole number shows that it is not rounded on the way.
    options.fps = 12.5;
    ASSERT_EQ(export_file(file, folder.file("slow.glb"), options), "");
    Gltf g;
    std::string error;
    ASSERT_TRUE(gltf_read(folder.file("slow.glb"), &g, &error)) << error;
    ASSERT_FALSE(g.channels.empty());
    // The last key is on frame 60: 60 / 12.5 is 4.8 seconds, where the usual 30 frames a second
    // would give 2.
    EXPECT_FLOAT_EQ(g.channels[0].times.back(), 60 / 12.5f);
    // The rate has to be handed on here as well, since compare turns frames into times with it.
    const Comparison c = compare(file, folder.file("slow.glb"), {0, 17, 60}, 12.5);
    EXPECT_LE(c.worst, 1e-4) << c.worst_at;
}

TEST_F(ExportTest, ACameraUnderAMovingObjectDependsOnlyOnTheFrame) {
    // "Drifter" has no position track: each update starts it from its own
    // point and puts its parent's motion in front once.
    const std::string file = write_scene_file(folder, "drift.3ds", motion_scene(true));
    ASSERT_EQ(export_file(file, folder.file("drift.glb")), "");
    // The frames are played in another order than the export's, so a parent's motion that piled up
    // from one update to the next would show as an error.
    const Comparison c = compare(file, folder.file("drift.glb"), frames_of(file));
    EXPECT_LE(c.worst, 1e-4) << c.worst_at;
    EXPECT_EQ(c.cameras, 2 * 61);
}

// A material with a map beside the scene (named in another case), on an
// object with mapping coordinates and on one without.
TEST_F(ExportTest, MapsAreFoundBesideTheSceneAndTiledAsTheViewerTiles) {
    W3dsScene s{};
    W3dsMaterial brick{};
    brick.name = "Brick";
    brick.diffuse[0] = 0.8f, brick.diffuse[1] = 0.2f, brick.diffuse[2] = 0.1f;
    brick.shading = 2;
    brick.texture.file = "BRICK.PNG";
    // The map repeats twice in u and once in v, so a mix-up of the two axes shows.
    brick.texture.u_scale = 2, brick.texture.v_scale = 1;
    brick.texture.u_offset = 0.25f;
    s.materials = {brick};
    W3dsMesh mapped = box("Mapped", 10, {0, 0, 0});
    // The coordinates follow the point's number: point 1 has (1, 0) and point 2 has (0, 1), the
    // two the checks below look at.
    for (size_t i = 0; i < mapped.points.size(); ++i) mapped.uvs.push_back({(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f});
    W3dsMesh plain = box("Plain", 10, {40, 0, 0});
    for (W3dsMesh* m : {&mapped, &plain}) {
        W3dsMaterialGroup group{"Brick", {}};
        // All twelve faces get the material, so each mesh comes out as a single primitive.
        for (uint16_t f = 0; f < m->faces.size(); ++f) group.faces.push_back(f);
        m->groups = {group};
    }
    s.meshes = {mapped, plain};
    s.frame_start = 0;
    s.frame_end = 10;
    const std::string file = write_scene_file(folder, "maps.3ds", s);
    std::vector<uint8_t> pixels(4 * 4 * 3, 200), png;
    ASSERT_TRUE(export_png(pixels.data(), 4, 4, 3, &png));
    ASSERT_TRUE(write_bytes_file(folder.file("brick.png"), png));

    ASSERT_EQ(export_file(file, folder.file("maps.gltf")), "");
    Gltf g;
    std::string error;
    ASSERT_TRUE(gltf_read(folder.file("maps.gltf"), &g, &error)) << error;
    ASSERT_EQ(g.json["images"].size(), 1u);
    EXPECT_EQ(g.json["images"][0]["uri"], "maps_map0.png");
    // The full listing is compared: the picture is written once, under the output's name, and no
    // temporary file remains.
    EXPECT_EQ(listing(folder.path), (std::vector<std::string>{"brick.png", "maps.3ds", "maps.bin", "maps.gltf",
                                                              "maps_map0.png"}));
    const GMesh& m = g.meshes[g.nodes[g.find("Mapped")].mesh];
    ASSERT_TRUE(m.primitives[0].has_uv);
    const auto& textured = g.json["materials"][m.primitives[0].material];
    EXPECT_TRUE(textured["pbrMetallicRoughness"].contains("baseColorTexture"));
    EXPECT_EQ(textured["name"], "Brick");
    // The written vertex at a point of the file (glTF (x, z, -y)); the box
    // has no smoothing groups, so each corner of it is written once.
    auto uv_at = [&](float x, float y, float z) {
        // Exact comparison of floats works because the corners are whole numbers such as 10, which
        // nothing has rounded.
        std::vector<std::array<float, 2>> found;
        for (size_t i = 0; 3 * i + 2 < m.positions.size(); ++i)
            if (m.positions[3 * i] == x && m.positions[3 * i + 1] == z && m.positions[3 * i + 2] == -y)
                found.push_back({m.uvs[2 * i], m.uvs[2 * i + 1]});
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::array<float, 2>{-1, -1} : found[0];
    };
    // Two values for each of 8 vertices.
    ASSERT_EQ(m.uvs.size(), 16u);
    // Vertex 1 (u 1, v 0): u tiled twice and moved by a quarter; the
    // picture's row 0 is its top, so v = 0 is the image's bottom (1).
    EXPECT_FLOAT_EQ(uv_at(10, -10, -10)[0], 1 * 2 + 0.25f);
    EXPECT_FLOAT_EQ(uv_at(10, -10, -10)[1], 1.0f);
    EXPECT_FLOAT_EQ(uv_at(-10, 10, -10)[1], 0.0f);  // vertex 2: v = 1
    // The map is the picture itself, its bytes as they are.
    std::ifstream embedded_file(folder.file("maps_map0.png"), std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::vector<uint8_t> embedded((std::istreambuf_iterator<char>(embedded_file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(embedded, png);
    // Without mapping coordinates the faces keep the diffuse colour.
    const GMesh& p = g.meshes[g.nodes[g.find("Plain")].mesh];
    EXPECT_FALSE(p.primitives[0].has_uv);
    const auto& colour = g.json["materials"][p.primitives[0].material]["pbrMetallicRoughness"];
    EXPECT_FALSE(colour.contains("baseColorTexture"));
    EXPECT_NEAR(colour["baseColorFactor"][0].get<double>(), 0.8, 1e-6);
    const Validated v = validate({folder.file("maps.gltf")}, folder.file("validator.txt"));
    ASSERT_FALSE(v.lines.empty());
    EXPECT_EQ(v.lines[0].rfind("0 0 ", 0), 0u) << v.lines[0];
}

TEST_F(ExportTest, AStillSceneHasNoAnimation) {
    W3dsScene s{};
    s.meshes = {box("Lonely", 10, {5, 6, 7})};
    s.frame_start = 0;
    s.frame_end = 100;
    W3dsNode n = node(W3DS_NODE_OBJECT, 0, -1, "Lonely");
    // Tracks with one key each: the frame range of 0 to 100 alone must not bring an animation
    // about.
    still(&n, {0, 0, 0});
    s.nodes = {n};
    const std::string file = write_scene_file(folder, "still.3ds", s);
    ASSERT_EQ(export_file(file, folder.file("still.gltf")), "");
    Gltf g;
    std::string error;
    ASSERT_TRUE(gltf_read(folder.file("still.gltf"), &g, &error)) << error;
    EXPECT_FALSE(g.json.contains("animations"));
    // Without hiding, the mesh sits on the object's own node and no unnamed holder is needed.
    EXPECT_EQ(g.nodes.size(), 1u);
}

// ---------------------------------------------------------------------------
// The validator

Validated validate(const std::vector<std::string>& files, const std::string& listing) {
    // The names are quoted because some outputs hold a space, such as "temp textured.gltf". The
    // path of `listing` is not quoted.
    std::string command = std::string("node ") + MODE13_GLTF_VALIDATE + " " + MODE13_NODE_MODULES;
    for (const std::string& f : files) command += " '" + f + "'";
    command += " >" + listing + " 2>&1";
    const int status = std::system(command.c_str());
    Validated v{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) v.lines.push_back(line);
    return v;
}

TEST_F(ExportTest, TheValidatorFindsNoErrorOrWarningInThePackAndTheRealFiles) {
    std::string error;
    ASSERT_TRUE(content_write_scenes(folder.path, &error)) << error;
    // The pictures are needed for the textured exports further down.
    ASSERT_TRUE(content_write_pictures(folder.path, &error)) << error;
    std::vector<std::string> outputs;
    for (const char* name : {"temp", "shade", "home"}) {
        outputs.push_back(folder.file(std::string(name) + ".glb"));
        ASSERT_EQ(export_file(folder.file(std::string(name) + ".3ds"), outputs.back()), "") << name;
    }
    // With the show's textures, as .gltf with its images beside it.
    ExportOptions temp_textures;
    // Pairs of a number, as --texture takes it, and a raw picture. Numbers 2 to 13 share one
    // picture, so several entries point to the same file.
    temp_textures.textures = {{0, folder.file("temp2.raw")}, {1, folder.file("temp2.raw")}};
    for (int k = 2; k <= 13; ++k) temp_textures.textures.push_back({k, folder.file("temp3.raw")});
    outputs.push_back(folder.file("temp textured.gltf"));
    ASSERT_EQ(export_file(folder.file("temp.3ds"), outputs.back(), temp_textures), "");
    ExportOptions home_textures;
    // 70 numbers, 0 to 69, with the second picture for 8 to 26.
    for (int k = 0; k < 70; ++k)
        home_textures.textures.push_back({k, folder.file(k >= 8 && k <= 26 ? "home2.raw" : "home1.raw")});
    outputs.push_back(folder.file("home textured.glb"));
    ASSERT_EQ(export_file(folder.file("home.3ds"), outputs.back(), home_textures), "");

    int animated_count = 0;
    for (const std::string& file : real_files()) {
        // The count of outputs so far makes the name unique. After a refused file the number is
        // used again, since nothing was added.
        const std::string out = folder.file("real" + std::to_string(outputs.size()) + ".glb");
        const std::string result = export_file(file, out);
        if (!result.empty()) {
            // Only a file the reader refuses as unsafe to read is not exported.
            EXPECT_NE(result.find("corrupted file"), std::string::npos) << file << " does not export: " << result;
            EXPECT_FALSE(animated(file)) << file << " animates and does not export: " << result;
            continue;
        }
        outputs.push_back(out);
        if (animated(file)) ++animated_count;
    }
    // All files go through one run of node, which is why each output needed a name of its own.
    const Validated v = validate(outputs, folder.file("validator.txt"));
    // Stops here with the first line, before lines are taken for verdicts on files.
    ASSERT_NE(v.code, 2) << (v.lines.empty() ? "" : v.lines[0]);
    size_t checked = 0;
    std::string report;
    for (const std::string& line : v.lines) {
        // Indented detail lines go into the report too, so a failure shows the validator's own
        // words.
        report += line + "\n";
        if (line.empty() || line[0] == ' ') continue;
        ++checked;
        EXPECT_EQ(line.rfind("0 0 ", 0), 0u) << line;
    }
    std::printf("validated %zu exports (%d of them animated real files)\n", checked, animated_count);
    // One line at the margin for each file: a file the validator did not get to would show here.
    EXPECT_EQ(checked, outputs.size()) << report;
    EXPECT_EQ(v.code, 0) << report;
    if (!real_files().empty()) {
        EXPECT_GT(animated_count, 0);
    }
}

// ---------------------------------------------------------------------------
// The command

struct ToolRun {
    // The exit code, -1 when the shell did not exit normally, and standard error alone; standard
    // output is thrown away.
    int code;
    std::string err;
};

ToolRun run_tool(const std::string& arguments) {
    // The counter and the process id give each run its own file, also when several test processes
    // share the temporary folder.
    static int runs = 0;
    const std::string err_path = ::testing::TempDir() + "export_stderr_" + std::to_string(getpid()) + "_" +
                                 std::to_string(++runs) + ".txt";
    // The arguments go to the shell as they are, without quotes, so the paths in them must hold no
    // spaces.
    const std::string command = std::string(MODE13_SCENE_TOOL) + " " + arguments + " >/dev/null 2>" + err_path;
    const int status = std::system(command.c_str());
    std::ifstream in(err_path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(err_path.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

std::vector<std::string> listing(const std::string& path) {
    // Sorted at the end, since readdir gives no fixed order and tests compare whole lists. A
    // folder that cannot be opened gives an empty list.
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ExportTest, TheCommandWritesTheFileAndFailsWithOneLine) {
    const std::string file = write_scene_file(folder, "motion.3ds", motion_scene());
    const ToolRun ok = run_tool("export " + file + " --out " + folder.file("out.glb") + " --fps 24");
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(ok.err, "");
    Gltf g;
    std::string error;
    EXPECT_TRUE(gltf_read(folder.file("out.glb"), &g, &error)) << error;

    // Serves twice: as a scene the reader refuses and as a raw picture with too few bytes.
    std::vector<uint8_t> junk(100, 0x4D);
    ASSERT_TRUE(write_bytes_file(folder.file("bad.3ds"), junk));
    // A folder stands where the output should go, so putting the file in place has to fail.
    ASSERT_EQ(mkdir(folder.file("taken.glb").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("empty").c_str(), 0755), 0);
    ASSERT_TRUE(write_bytes_file(folder.file("short.raw"), junk));
    struct Case {
        std::string arguments, message;
    };
    // Most outputs point into "empty", so that its listing at the end shows whether a failed run
    // left something. The case with the short picture asks for a .gltf, whose parts are several
    // files.
    const std::vector<Case> cases = {
        {"export " + folder.file("none.3ds") + " --out " + folder.file("empty/a.glb"), "file not found"},
        {"export " + folder.file("bad.3ds") + " --out " + folder.file("empty/a.glb"), "corrupted file"},
        {"export " + file + " --out " + folder.file("empty/a.obj"), "must be a .glb or a .gltf"},
        {"export " + file + " --out " + folder.file("nowhere/a.glb"), "cannot write"},
        {"export " + file + " --out " + folder.file("taken.glb"), "cannot write"},
        {"export " + file + " --out " + folder.file("empty/a.gltf") + " --texture 3=" + folder.file("short.raw"),
         "too short"},
        {"export " + file + " --out " + folder.file("empty/a.glb") + " --fps 0", "--fps"},
        {"export " + file + " --out " + folder.file("empty/a.glb") + " --texture 100=x.raw", "--texture"},
        {"export " + file, "--out"},
        {"export --out " + folder.file("empty/a.glb"), "no scene file"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.code, 1) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
        // One newline: a single line with the tool's name in front and nothing after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("mode13-scene: ", 0), 0u) << run.err;
    }
    // Nothing half-written is left behind: no temporary files, no parts of
    // a .gltf.
    EXPECT_EQ(listing(folder.file("empty")), std::vector<std::string>{});
    // The failed write to taken.glb happened in this folder, so it is searched as well, by name,
    // since it rightly holds other files.
    for (const std::string& name : listing(folder.path)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

}  // namespace
