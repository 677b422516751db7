// The real-file set (tests/support/real_files.h): every file loads with 0 or
// a documented error; every file that lib3ds loads, ours loads too, and the
// two agree on the meshes (names, vertex and face counts), the cameras
// (positions as loaded and at frame 0) and the world position of every vertex
// at frame 0. Skips when no real file is on this machine.
//
// What lib3ds 1.3 gives at frame 0, and what ours is compared with:
// - lib3ds_file_eval(file, 0) builds every node's matrix: the parent's
//   matrix times the node's position, rotation and scale at that frame. A
//   mesh drawn through its object node has its points moved into the local
//   axes by the inverse of the mesh matrix, then by minus the pivot, then by
//   the node's matrix. A mesh that no node names stays where the file has
//   its points.
// - lib3ds mirrors, as it loads them, the points of a mesh whose matrix has
//   a negative determinant (along the local x axis). The comparison mirrors
//   them back, so both sides start from the points the file holds.
// - Ours: the world and motion loaded with SCN_PLACE_STATIC, SCN_HIERARCHY
//   and SCN_TRANSFORM, no current camera, so the frame-0 update of the
//   motion load leaves world positions in the vertices' `transformed`
//   (engine axes: file x, z, y). Without SCN_MORPH an object that morphs is
//   drawn from its own points, as lib3ds draws it.
// - An object that nothing animates (scn_object_is_static: no node, or a
//   node whose position, rotation and scale tracks hold no keys) is placed
//   by its mesh matrix, that is where the file has its points; it is
//   compared with the file's points even where lib3ds has a node without
//   keys for it.
// Tolerance: 1e-4 of the scene's size (the diagonal of its vertices' box,
// leaving out stray vertices beyond 1e9), or of the vertex's distance from
// the origin where that is larger.
//
// Meshes left out of the vertex comparison, counted and listed:
// - a name that two meshes share while the file has object nodes (lib3ds
//   and ours both take the first mesh of a name for a node, so where the
//   other one goes is not defined);
// - a mesh that more than one object node names (instances: lib3ds draws it
//   once per node, ours moves the one mesh by the last);
// - a mesh whose node hangs below a camera node: our update moves only the
//   lights below a camera (by its position), lib3ds moves every child.
// Meshes whose mesh frame has axes that are not perpendicular (a sheared
// frame) are compared like all others; the ones animated through a node
// are counted, as they are the ones whose local points the full inverse
// of the frame decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "tests/scene/io/io_test_util.h"
#include "tests/support/real_files.h"

#ifdef MODE13_HAVE_LIB3DS
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#endif

namespace {

constexpr uint32_t WORLD_FLAGS = SCN_PLACE_STATIC | SCN_HIERARCHY | SCN_TRANSFORM;

TEST(RealFiles, EveryFileLoadsOrFailsWithADocumentedCode) {
    std::vector<std::string> files = real_3ds_files();
    if (files.empty()) GTEST_SKIP() << "no real .3ds files on this machine";
    int loaded = 0;
    for (const std::string& path : files) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform_read_file(path.c_str(), &bytes)) << path;
        LoadedScene s(bytes, "real.3ds", true, WORLD_FLAGS);
        // Only what cannot be read safely is refused, as a corrupted file
        // (the empty one); everything else loads, with notes.
        EXPECT_TRUE(s.world == SCN_OK || s.world == SCN_ERR_CORRUPT) << path << ": " << s.world;
        if (s.world != SCN_OK) {
            std::printf("  %s: world %d (%s)\n", path.c_str(), s.world, scn_error_text(s.world));
            continue;
        }
        EXPECT_TRUE(s.motion == SCN_OK || s.motion == SCN_ERR_CORRUPT) << path << ": motion " << s.motion;
        // A file that a writer wrote whole loads: the generated ones all do.
        if (real_3ds_source_of(path).find('(') != std::string::npos) {
            EXPECT_EQ(s.motion, SCN_OK) << path;
        }
        if (s.motion != SCN_OK) {
            std::printf("  %s: motion %d (%s)\n", path.c_str(), s.motion, scn_error_text(s.motion));
            continue;
        }
        ++loaded;
        // Static is what the motion list says: no object node with a key in
        // its position, scale or rotation track names the object.
        std::set<const void*> animated;
        for (const MotionNode* n = s.scene->motion_first; n; n = n->next) {
            if (n->type != KEY_OBJECT || !n->tracks) continue;
            for (int slot = 0; slot < 3; ++slot)
                if (n->tracks[slot] && n->tracks[slot]->key_count > 0) animated.insert(n->element);
        }
        for (MeshObject* m : s.all<MeshObject>(WORLD_OBJECT))
            EXPECT_EQ(scn_object_is_static(m), !animated.count(m)) << path << ": " << m->name;
    }
    std::printf("  %zu files, %d loaded with both halves\n", files.size(), loaded);
    for (const RealFileGroup& group : real_3ds_groups())
        if (!group.files.empty()) std::printf("    %zu from %s\n", group.files.size(), group.source.name.c_str());
}

#ifdef MODE13_HAVE_LIB3DS

struct P3 {
    double x, y, z;
};

// lib3ds keeps column-major matrices: m[column][row], translation in m[3].
P3 transform(const Lib3dsMatrix m, P3 p) {
    return {m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
            m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
            m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]};
}

// Engine axes to the file's.
P3 file_axes(const Vec3& v) { return {v.x, v.z, v.y}; }

double distance(P3 a, P3 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

double magnitude(P3 a) { return distance(a, {0, 0, 0}); }

void collect_nodes(Lib3dsNode* node, std::vector<Lib3dsNode*>* out) {
    for (; node; node = node->next) {
        out->push_back(node);
        collect_nodes(node->childs, out);
    }
}

// What lib3ds makes of one file at frame 0.
struct Peer {
    struct Mesh {
        std::string name;
        int points, faces;
        std::vector<P3> file_points;   // as the file holds them
        std::vector<P3> world;         // at frame 0, as lib3ds places them
        int nodes;                     // object nodes naming it
        bool under_camera;             // its node hangs below a camera node
        bool sheared;                  // its mesh frame's axes are not perpendicular
        bool animated;                 // placed through a node with keys
    };
    std::vector<Mesh> meshes;  // lib3ds order: sorted by name, stable
    // Camera name, position as loaded, position at frame 0.
    std::vector<std::tuple<std::string, P3, P3>> cameras;
    bool has_object_nodes = false;
    int mirrored = 0;  // meshes whose points lib3ds mirrored
};

std::string cut(const char* name) { return std::string(name).substr(0, 63); }

// lib3ds hangs on some files (a mesh with an empty list) and crashes on
// others: each file is first loaded by it in a child process, given a few
// seconds, eight files at a time. The paths it loads so.
std::set<std::string> lib3ds_loads_safely(const std::vector<std::string>& paths) {
    std::set<std::string> safe;
    std::map<pid_t, std::string> running;
    auto wait_one = [&] {
        int status = 0;
        pid_t done = wait(&status);
        if (done <= 0) return false;
        auto it = running.find(done);
        if (it == running.end()) return true;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) safe.insert(it->second);
        running.erase(it);
        return true;
    };
    for (const std::string& path : paths) {
        while (running.size() >= 8 && wait_one()) {
        }
        std::fflush(nullptr);
        pid_t child = fork();
        if (child < 0) break;
        if (child == 0) {
            alarm(3);
            Lib3dsFile* file = lib3ds_file_load(path.c_str());
            _exit(file ? 0 : 1);
        }
        running[child] = path;
    }
    while (!running.empty() && wait_one()) {
    }
    return safe;
}

bool load_peer(const std::string& path, Peer* out) {
    Lib3dsFile* file = lib3ds_file_load(path.c_str());
    if (!file) return false;
    lib3ds_file_eval(file, 0);
    std::vector<Lib3dsNode*> nodes;
    collect_nodes(file->nodes, &nodes);
    for (Lib3dsMesh* m = file->meshes; m; m = m->next) {
        // Faces naming a vertex the mesh lacks cannot be drawn: our reader
        // leaves them out (with a note), lib3ds keeps them.
        int drawable = 0;
        for (Lib3dsDword i = 0; i < m->faces; ++i) {
            const Lib3dsWord* v = m->faceL[i].points;
            drawable += v[0] < m->points && v[1] < m->points && v[2] < m->points;
        }
        Peer::Mesh mesh{cut(m->name), int(m->points), drawable, {}, {}, 0, false, false, false};
        Lib3dsNode* node = nullptr;
        for (Lib3dsNode* n : nodes) {
            if (n->type != LIB3DS_OBJECT_NODE || std::string(n->name) != m->name) continue;
            if (!node) node = n;
            ++mesh.nodes;
        }
        if (node) {
            for (Lib3dsNode* up = node->parent; up; up = up->parent)
                mesh.under_camera |= up->type == LIB3DS_CAMERA_NODE;
            const Lib3dsObjectData& d = node->data.object;
            mesh.animated = d.pos_track.keyL || d.rot_track.keyL || d.scl_track.keyL || d.morph_track.keyL ||
                            d.hide_track.keyL;
        }
        for (int a = 0; a < 3; ++a) {
            const float* u = m->matrix[a];
            const float* v = m->matrix[(a + 1) % 3];
            double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
            double lengths = std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            mesh.sheared |= std::fabs(dot) > 1e-5 * lengths;
        }
        Lib3dsMatrix inverse;
        lib3ds_matrix_copy(inverse, m->matrix);
        lib3ds_matrix_inv(inverse);
        // lib3ds mirrors the points of a mesh whose matrix has a negative
        // determinant along the local x axis as it loads them (M S M^-1,
        // S = scale by (-1, 1, 1)); mirroring again gives the file's points.
        Lib3dsMatrix unmirror;
        lib3ds_matrix_identity(unmirror);
        if (lib3ds_matrix_det(m->matrix) < 0) {
            lib3ds_matrix_copy(unmirror, m->matrix);
            lib3ds_matrix_scale_xyz(unmirror, -1, 1, 1);
            lib3ds_matrix_mult(unmirror, inverse);
            ++out->mirrored;
        }
        for (Lib3dsDword i = 0; i < m->points; ++i) {
            P3 p = transform(unmirror, {m->pointL[i].pos[0], m->pointL[i].pos[1], m->pointL[i].pos[2]});
            mesh.file_points.push_back(p);
            if (!node) {
                mesh.world.push_back(p);
                continue;
            }
            P3 local = transform(inverse, p);
            const float* pivot = node->data.object.pivot;
            local = {local.x - pivot[0], local.y - pivot[1], local.z - pivot[2]};
            mesh.world.push_back(transform(node->matrix, local));
        }
        out->meshes.push_back(std::move(mesh));
    }
    for (Lib3dsNode* n : nodes) out->has_object_nodes |= n->type == LIB3DS_OBJECT_NODE;
    for (Lib3dsCamera* c = file->cameras; c; c = c->next) {
        P3 loaded{c->position[0], c->position[1], c->position[2]};
        P3 now = loaded;
        for (Lib3dsNode* n : nodes) {
            if (n->type == LIB3DS_CAMERA_NODE && std::string(n->name) == c->name) {
                now = {n->matrix[3][0], n->matrix[3][1], n->matrix[3][2]};
                break;
            }
        }
        out->cameras.push_back({cut(c->name), loaded, now});
    }
    lib3ds_file_free(file);
    return true;
}

// A size of the scene for the tolerances: the diagonal of the box around
// the vertices, leaving out stray ones far away (real files hold vertices
// at 1e35), at least 1e-3.
double scene_size(const Peer& peer) {
    P3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const Peer::Mesh& m : peer.meshes)
        for (const P3& p : m.world) {
            if (std::fabs(p.x) > 1e9 || std::fabs(p.y) > 1e9 || std::fabs(p.z) > 1e9) continue;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
    return lo.x > hi.x ? 1e-3 : std::max(1e-3, distance(lo, hi));
}

// The k-th occurrence of each name: meshes and cameras are matched by name,
// in file order among equal names (lib3ds keeps equal names in file order).
template <typename Item, typename Name>
std::map<std::pair<std::string, int>, const Item*> by_name(const std::vector<Item>& items, Name name) {
    std::map<std::pair<std::string, int>, const Item*> out;
    std::map<std::string, int> seen;
    for (const Item& item : items) {
        std::string n = name(item);
        out[{n, seen[n]++}] = &item;
    }
    return out;
}

struct Tally {
    int files = 0, meshes = 0, vertices = 0, cameras = 0;
    int mirrored = 0;
    std::vector<std::string> left_out;
    std::vector<std::string> sheared;
};

void compare_file(const std::string& path, const std::vector<uint8_t>& bytes, const Peer& peer, Tally* tally) {
    // The names and counts as the world half loads them, before instance
    // names of the keyframer rename anything; then both halves at frame 0.
    LoadedScene world(bytes, "real.3ds", false, WORLD_FLAGS);
    ASSERT_EQ(world.world, SCN_OK) << path;
    std::vector<MeshObject*> world_objects;
    for (MeshObject* m : world.all<MeshObject>(WORLD_OBJECT))
        if (!(m->flags & OBJ_DUMMY)) world_objects.push_back(m);
    std::multiset<std::tuple<std::string, int, int>> ours, theirs;
    for (MeshObject* m : world_objects) ours.insert({m->name, m->vertex_count, m->face_count});
    for (const Peer::Mesh& m : peer.meshes) theirs.insert({m.name, m.points, m.faces});
    EXPECT_EQ(ours, theirs) << path << ": meshes";
    std::vector<std::pair<std::string, P3>> our_loaded_cameras;
    for (Camera* c : world.all<Camera>(WORLD_CAMERA)) our_loaded_cameras.push_back({c->name, file_axes(c->position)});
    std::vector<std::string> names;
    for (MeshObject* m : world_objects) names.push_back(m->name);

    LoadedScene full(bytes, "real.3ds", true, WORLD_FLAGS);
    ASSERT_EQ(full.motion, SCN_OK) << path << ": motion " << scn_error_text(full.motion);
    std::vector<MeshObject*> objects;
    for (MeshObject* m : full.all<MeshObject>(WORLD_OBJECT))
        if (!(m->flags & OBJ_DUMMY)) objects.push_back(m);
    ASSERT_EQ(objects.size(), world_objects.size()) << path;
    const double size = scene_size(peer);
    const double tolerance = 1e-4 * size;
    std::map<std::string, int> name_count;
    for (const std::string& n : names) ++name_count[n];
    std::map<std::string, int> seen;
    auto theirs_by_name = by_name(peer.meshes, [](const Peer::Mesh& m) { return m.name; });
    for (size_t k = 0; k < objects.size(); ++k) {
        const std::string& name = names[k];
        auto found = theirs_by_name.find({name, seen[name]++});
        if (found == theirs_by_name.end()) continue;  // the counts above already differ
        const Peer::Mesh& peer_mesh = *found->second;
        MeshObject* m = objects[k];
        if (name_count[name] > 1 && peer.has_object_nodes) {
            tally->left_out.push_back(path + ": " + name + " (name shared by meshes)");
            continue;
        }
        if (peer_mesh.nodes > 1) {
            tally->left_out.push_back(path + ": " + name + " (instanced by several nodes)");
            continue;
        }
        if (peer_mesh.under_camera) {
            tally->left_out.push_back(path + ": " + name + " (its node hangs below a camera)");
            continue;
        }
        if (m->vertex_count != peer_mesh.points) continue;
        bool placed_statically = scn_object_is_static(m);
        const std::vector<P3>& expected = placed_statically ? peer_mesh.file_points : peer_mesh.world;
        double worst = 0;
        int worst_at = 0;
        for (int i = 0; i < m->vertex_count; ++i) {
            P3 e = expected[size_t(i)];
            double off = distance(file_axes(m->vertices[i].transformed), e) / std::max(1.0, magnitude(e) / size);
            if (off > worst) worst = off, worst_at = i;
        }
        if (peer_mesh.sheared && !placed_statically) tally->sheared.push_back(path + ": " + name);
        EXPECT_LE(worst, tolerance) << path << ": mesh " << name << (placed_statically ? " (static)" : " (animated)")
                                    << ", vertex " << worst_at << " is " << worst << " away from lib3ds's";
        ++tally->meshes;
        tally->vertices += m->vertex_count;
    }

    // Cameras as loaded and at frame 0, in the file's axes.
    std::vector<std::pair<std::string, P3>> our_cameras;
    for (Camera* c : full.all<Camera>(WORLD_CAMERA)) our_cameras.push_back({c->name, file_axes(c->position)});
    ASSERT_EQ(our_cameras.size(), peer.cameras.size()) << path << ": cameras";
    auto theirs_cameras = by_name(peer.cameras, [](const auto& c) { return std::get<0>(c); });
    std::map<std::string, int> camera_seen;
    for (size_t k = 0; k < our_cameras.size(); ++k) {
        const std::string& name = our_loaded_cameras[k].first;
        auto found = theirs_cameras.find({name, camera_seen[name]++});
        ASSERT_NE(found, theirs_cameras.end()) << path << ": camera " << name;
        EXPECT_LE(distance(our_loaded_cameras[k].second, std::get<1>(*found->second)), tolerance)
            << path << ": camera " << name << " as loaded";
        EXPECT_LE(distance(our_cameras[k].second, std::get<2>(*found->second)), tolerance)
            << path << ": camera " << name << " at frame 0";
        ++tally->cameras;
    }
    tally->mirrored += peer.mirrored;
    ++tally->files;
}

TEST(RealFiles, AgreeWithLib3dsOnMeshesCamerasAndWorldPositionsAtFrameZero) {
    std::vector<std::string> files = real_3ds_files();
    if (files.empty()) GTEST_SKIP() << "no real .3ds files on this machine";
    Tally tally;
    std::vector<std::string> lib3ds_refuses;
    const std::set<std::string> safe = lib3ds_loads_safely(files);
    for (const std::string& path : files) {
        Peer peer;
        if (!safe.count(path) || !load_peer(path, &peer)) {
            lib3ds_refuses.push_back(path);
            continue;
        }
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform_read_file(path.c_str(), &bytes)) << path;
        SCOPED_TRACE(path);
        compare_file(path, bytes, peer, &tally);
    }
    for (const std::string& path : lib3ds_refuses) std::printf("  lib3ds does not load %s\n", path.c_str());
    for (const std::string& what : tally.left_out) std::printf("  left out: %s\n", what.c_str());
    for (const std::string& what : tally.sheared) std::printf("  animated in a sheared mesh frame: %s\n", what.c_str());
    std::printf("  %zu files, %d compared with lib3ds: %d meshes (%d mirrored by lib3ds), %d vertices, %d cameras; "
                "%zu meshes left out; %zu of the compared animated in sheared frames\n",
                files.size(), tally.files, tally.meshes, tally.mirrored, tally.vertices, tally.cameras,
                tally.left_out.size(), tally.sheared.size());
}

#endif

}  // namespace
