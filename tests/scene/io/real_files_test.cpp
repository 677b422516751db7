// The real-file set (tests/support/real_files.h): each file loads with 0 or a
// documented error, and where lib3ds reads the same file the meshes, their
// vertex and face counts and the camera positions agree. Skips when no real
// file is on this machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "platform/files.h"
#include "tests/scene/io/io_test_util.h"
#include "tests/support/real_files.h"

#ifdef MODE13_HAVE_LIB3DS
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#endif

namespace {

// Mesh name (cut as our reader cuts it), vertex count, face count.
using MeshCounts = std::multiset<std::tuple<std::string, int, int>>;
// Camera name and position in the file's axes.
using Cameras = std::multiset<std::tuple<std::string, float, float, float>>;

TEST(RealFiles, EveryFileLoadsOrFailsWithADocumentedCode) {
    std::vector<std::string> files = real_3ds_files();
    if (files.empty()) GTEST_SKIP() << "no real .3ds files on this machine";
    int loaded = 0, compared = 0;
    for (const std::string& path : files) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform_read_file(path.c_str(), &bytes)) << path;
        LoadedScene s(bytes, "real.3ds", false);
        // 3 for a malformed file (the empty one), 4 for an old version,
        // 1 for a point or face list of 0, 256 for a group naming nothing.
        EXPECT_TRUE(s.world == SCN_OK || s.world == SCN_ERR_CORRUPT || s.world == SCN_ERR_VERSION ||
                    s.world == SCN_ERR_MEMORY || s.world == SCN_ERR_NOT_FOUND)
            << path << ": " << s.world;
        if (s.world != SCN_OK) {
            std::printf("  %s: world %d (%s)\n", path.c_str(), s.world, scn_error_text(s.world));
            continue;
        }
        SceneError motion = scn_load_motion_bytes("real.3ds", bytes.data(), bytes.size(), s.scene);
        EXPECT_TRUE(motion == SCN_OK || motion == SCN_ERR_CORRUPT || motion == SCN_ERR_NOT_FOUND)
            << path << ": motion " << motion;
        if (motion != SCN_OK)
            std::printf("  %s: motion %d (%s)\n", path.c_str(), motion, scn_error_text(motion));
        ++loaded;

#ifdef MODE13_HAVE_LIB3DS
        // Counts and cameras of the world as loaded, before any motion moved
        // the cameras: load the world again on its own.
        LoadedScene world(bytes, "real.3ds", false);
        MeshCounts ours;
        for (MeshObject* m : world.all<MeshObject>(WORLD_OBJECT))
            ours.insert({m->name, m->vertex_count, m->face_count});
        Cameras our_cameras;
        for (Camera* c : world.all<Camera>(WORLD_CAMERA))
            our_cameras.insert({c->name, c->position.x, c->position.z, c->position.y});

        Lib3dsFile* peer = lib3ds_file_load(path.c_str());
        if (!peer) continue;
        MeshCounts theirs;
        for (Lib3dsMesh* m = peer->meshes; m; m = m->next)
            theirs.insert({std::string(m->name).substr(0, 63), int(m->points), int(m->faces)});
        Cameras their_cameras;
        for (Lib3dsCamera* c = peer->cameras; c; c = c->next)
            their_cameras.insert({std::string(c->name).substr(0, 63), c->position[0], c->position[1], c->position[2]});
        lib3ds_file_free(peer);
        EXPECT_EQ(ours, theirs) << path;
        EXPECT_EQ(our_cameras, their_cameras) << path;
        ++compared;
#endif
    }
    std::printf("  %zu files, %d loaded, %d compared with lib3ds\n", files.size(), loaded, compared);
}

}  // namespace
