// The loaders of the loader table: each parses a whole file held in memory
// into the current scene and returns a SceneError.
#pragma once

#include "scene/scene.h"
#include "scene/scene_file.h"

SceneError scn_3ds_load_world(SceneFile* file);
SceneError scn_3ds_load_motion(SceneFile* file);
SceneError scn_native_load_world(SceneFile* file);
SceneError scn_native_load_motion(SceneFile* file);
