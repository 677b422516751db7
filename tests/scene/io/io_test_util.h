// Loading fixtures from bytes and looking into the loaded scene, for the
// reader tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "tests/support/chunk_builder.h"

// A 3DS file whose editor data is what `editor` writes, with an optional
// keyframer section over frames 0..100 that `keyframer` fills.
inline std::vector<uint8_t> file_with(const std::function<void(ChunkBuilder&)>& editor,
                                      const std::function<void(ChunkBuilder&)>& keyframer = nullptr) {
    ChunkBuilder b;
    fixture3ds::begin_file(b);
    editor(b);
    fixture3ds::end_editor(b);
    if (keyframer) {
        b.begin(0xB000);
        b.begin(0xB008).u32(0).u32(100).end();
        keyframer(b);
        b.end();
    }
    fixture3ds::end_file(b);
    return b.bytes();
}

// Loads the world (and, when it loaded, the motion) of a file held in memory;
// the name only picks the loader. Releases everything when it goes.
struct LoadedScene {
    Scene* scene = nullptr;
    SceneError world = -1;
    SceneError motion = -1;

    explicit LoadedScene(const std::vector<uint8_t>& bytes, const char* name = "fixture.3ds",
                         bool with_motion = true, uint32_t flags = 0) {
        scn_init(flags);
        scn_alloc_scene(&scene);
        world = scn_load_world_bytes(name, bytes.data(), bytes.size(), scene);
        if (world == SCN_OK && with_motion)
            motion = scn_load_motion_bytes(name, bytes.data(), bytes.size(), scene);
    }
    ~LoadedScene() {
        if (scene) {
            if (scene->world_first) scn_free_world(scene);
            if (scene->motion_first) scn_free_motion(scene);
            std::free(scene);
        }
        scn_init(0);
    }
    LoadedScene(const LoadedScene&) = delete;
    LoadedScene& operator=(const LoadedScene&) = delete;

    // Elements of one WorldType, in list order.
    template <typename T>
    std::vector<T*> all(uint32_t type) const {
        std::vector<T*> out;
        for (WorldNode* n = scene->world_first; n; n = n->next)
            if (n->type == type) out.push_back(static_cast<T*>(n->element));
        return out;
    }
    // The first element of that type and name, or null.
    template <typename T>
    T* named(uint32_t type, const char* name) const {
        for (WorldNode* n = scene->world_first; n; n = n->next) {
            T* e = static_cast<T*>(n->element);
            if (n->type == type && e->name && std::strcmp(e->name, name) == 0) return e;
        }
        return nullptr;
    }
    int world_count() const {
        int count = 0;
        for (WorldNode* n = scene->world_first; n; n = n->next) ++count;
        return count;
    }
    std::vector<MotionNode*> nodes() const {
        std::vector<MotionNode*> out;
        for (MotionNode* n = scene->motion_first; n; n = n->next) out.push_back(n);
        return out;
    }
    MotionNode* node(int32_t id) const {
        for (MotionNode* n = scene->motion_first; n; n = n->next)
            if (n->id == id) return n;
        return nullptr;
    }
};

// The keys of a track in order.
inline std::vector<TrackKey*> keys_of(const Track* track) {
    std::vector<TrackKey*> out;
    for (TrackKey* k = track ? track->first : nullptr; k; k = k->next) out.push_back(k);
    return out;
}
