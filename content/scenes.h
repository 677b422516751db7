// The pack's 3D scenes, built in memory; content_write_scenes (pack.h)
// writes them into the pack's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/writer_3ds.h"

struct ContentScene {
    const char* file;       // "temp.3ds", "shade.3ds", "home.3ds"
    W3dsScene (*build)();   // the scene description
};

// The three scenes in the order the show plays them.
const std::vector<ContentScene>& content_scene_list();

// The file's bytes. False with a reason when the writer refuses the scene.
bool content_build_scene(const ContentScene& scene, std::vector<uint8_t>* bytes,
                         std::string* error);
