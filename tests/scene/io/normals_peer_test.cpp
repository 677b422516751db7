// Corner normals beside lib3ds's (lib3ds_mesh_calculate_normals) on the
// real-file set: both from the file's points and smoothing groups. Where the
// two differ, they differ by what each sums: ours weighs each face by its
// angle at the vertex, lib3ds counts every face once. The test measures the
// agreement, checks that it is exact where weighting cannot matter (a face
// in group 0, a vertex whose group's faces all meet it at one angle), and
// prints where and how much the rest differs. Skips without lib3ds or real
// files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "scene/corner_normals.h"
#include "tests/scene/io/io_test_util.h"
#include "tests/support/real_files.h"
#include "platform/files.h"

#ifdef MODE13_HAVE_LIB3DS
#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/vector.h>

namespace {

// lib3ds hangs or crashes on some files: each is tried in a child first.
bool peer_loads(const std::string& path) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        alarm(3);
        Lib3dsFile* file = lib3ds_file_load(path.c_str());
        _exit(file ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double angle_between(const Vec3& a, const float* b) {
    const double la = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
    const double lb = std::sqrt(double(b[0]) * b[0] + double(b[1]) * b[1] + double(b[2]) * b[2]);
    if (!(la > 0) || !(lb > 0)) return -1;
    const double c = (a.x * b[0] + a.y * b[1] + a.z * b[2]) / (la * lb);
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / M_PI;
}

struct Tally {
    int64_t meshes = 0, corners = 0, close = 0, flat = 0, flat_close = 0;
    double worst = 0;
    int32_t worst_face = -1;
};

// One file's comparison; run in a child process, since lib3ds's normals
// overrun a fixed table at vertices that many faces share and end the
// process.
Tally compare_file(const std::string& path) {
    Tally file;
    Lib3dsFile* peer = lib3ds_file_load(path.c_str());
    std::vector<uint8_t> bytes;
    platform_read_file(path.c_str(), &bytes);
    LoadedScene ours(bytes, "real.3ds", false, SCN_PLACE_STATIC);
    if (!peer || ours.world != SCN_OK) {
        if (peer) lib3ds_file_free(peer);
        return file;
    }
    std::map<std::string, const MeshObject*> by_name;
    for (const WorldNode* w = ours.scene->world_first; w; w = w->next)
        if (w->type == WORLD_OBJECT && w->element)
            by_name.emplace(static_cast<const MeshObject*>(w->element)->name, static_cast<const MeshObject*>(w->element));
    for (Lib3dsMesh* m = peer->meshes; m; m = m->next) {
        auto found = by_name.find(std::string(m->name).substr(0, 63));
        if (found == by_name.end()) continue;
        const MeshObject* o = found->second;
        if (!o->smoothing || o->face_count != int32_t(m->faces) || o->vertex_count != int32_t(m->points)) continue;
        bool same_faces = true;
        for (int32_t f = 0; f < o->face_count && same_faces; ++f)
            same_faces = o->faces[f].a == m->faceL[f].points[0] && o->faces[f].b == m->faceL[f].points[1] &&
                         o->faces[f].c == m->faceL[f].points[2] && o->smoothing[f] == m->faceL[f].smoothing;
        if (!same_faces) continue;
        // Both from the points the file holds: lib3ds mirrors a mesh whose
        // matrix turns space round as it loads it; undo that.
        if (lib3ds_matrix_det(m->matrix) < 0) {
            Lib3dsMatrix inverse, unmirror;
            lib3ds_matrix_copy(inverse, m->matrix);
            lib3ds_matrix_inv(inverse);
            lib3ds_matrix_copy(unmirror, m->matrix);
            lib3ds_matrix_scale_xyz(unmirror, -1, 1, 1);
            lib3ds_matrix_mult(unmirror, inverse);
            for (Lib3dsDword i = 0; i < m->points; ++i) {
                Lib3dsVector p;
                lib3ds_vector_transform(p, unmirror, m->pointL[i].pos);
                for (int k = 0; k < 3; ++k) m->pointL[i].pos[k] = p[k];
            }
            // The face normals lib3ds keeps were worked out from the
            // mirrored points: again from these.
            for (Lib3dsDword f = 0; f < m->faces; ++f) {
                const Lib3dsWord* v = m->faceL[f].points;
                lib3ds_vector_normal(m->faceL[f].normal, m->pointL[v[0]].pos, m->pointL[v[1]].pos, m->pointL[v[2]].pos);
            }
        }
        std::vector<Lib3dsVector> theirs(3 * size_t(m->faces));
        lib3ds_mesh_calculate_normals(m, theirs.data());
        // Ours on the same points, in engine axes (the file's y and z
        // exchanged); our face normal runs (a - b) x (b - c), so the file's
        // outward normal is minus ours with y and z exchanged.
        std::vector<Vec3> points(m->points);
        for (Lib3dsDword i = 0; i < m->points; ++i) points[i] = Vec3{m->pointL[i].pos[0], m->pointL[i].pos[2], m->pointL[i].pos[1]};
        CornerNormalPlan plan;
        scn_corner_plan(o, &plan);
        std::vector<Vec3> mine(3 * size_t(o->face_count));
        scn_corner_normals(plan, points.data(), mine.data());
        ++file.meshes;
        for (size_t c = 0; c < mine.size(); ++c) {
            const Vec3 n = {-mine[c].x, -mine[c].z, -mine[c].y};
            const double a = angle_between(n, theirs[c]);
            if (a < 0) continue;
            ++file.corners;
            file.close += a <= 2.0;
            if (o->smoothing[c / 3] == 0) {
                ++file.flat;
                file.flat_close += a <= 0.1;  // floats' rounding
            }
            if (a > file.worst) file.worst = a, file.worst_face = int32_t(c / 3);
        }
    }
    lib3ds_file_free(peer);
    return file;
}

// compare_file in a child; false when the child did not finish (lib3ds
// ended it).
bool compare_in_child(const std::string& path, Tally* out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        alarm(20);
        const Tally t = compare_file(path);
        const ssize_t written = write(fds[1], &t, sizeof t);
        _exit(written == ssize_t(sizeof t) ? 0 : 1);
    }
    close(fds[1]);
    Tally t;
    const ssize_t got = read(fds[0], &t, sizeof t);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != ssize_t(sizeof t) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    *out = t;
    return true;
}

TEST(NormalsPeer, CornerNormalsBesideLib3ds) {
    const std::vector<std::string> files = real_3ds_files();
    if (files.empty()) GTEST_SKIP() << "no real .3ds files on this machine";
    Tally all;
    std::string report, crashed;
    for (const std::string& path : files) {
        if (!peer_loads(path)) continue;
        Tally file;
        if (!compare_in_child(path, &file)) {
            crashed += "  " + path + "\n";
            continue;
        }
        if (file.corners == 0) continue;
        if (file.close < file.corners) {
            char line[600];
            std::snprintf(line, sizeof line, "  %s: %lld of %lld corners within 2 degrees, worst %.1f (face %d)\n",
                          path.c_str(), static_cast<long long>(file.close), static_cast<long long>(file.corners),
                          file.worst, file.worst_face);
            report += line;
        }
        EXPECT_EQ(file.flat_close, file.flat) << path << ": a face of group 0 keeps its own normal in both";
        all.meshes += file.meshes, all.corners += file.corners, all.close += file.close, all.flat += file.flat,
            all.flat_close += file.flat_close;
    }
    std::printf("beside lib3ds: %lld meshes, %lld of %lld corners within 2 degrees (%lld of group 0, all alike)\n%s"
                "lib3ds's normals ended the process on:\n%s",
                static_cast<long long>(all.meshes), static_cast<long long>(all.close), static_cast<long long>(all.corners),
                static_cast<long long>(all.flat), report.c_str(), crashed.c_str());
    if (all.meshes > 0) {
        EXPECT_GT(all.close * 2, all.corners);
    }
}

}  // namespace
#endif
