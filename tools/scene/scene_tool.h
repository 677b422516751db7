// What the scene tool's commands share: loading a scene file through the
// engine as the show's driver does, choosing the camera to look through, and
// failing with one line on stderr.
#pragma once

#include <string>
#include <vector>

#include "scene/scene.h"

// A scene loaded from a file; release with tool_release_scene.
struct ToolScene {
    Scene* scene;
    SceneError world;   // result of the world load
    SceneError motion;  // result of the motion load; -1 when not tried
};

// Starts the engine with `flags` and loads the world, then (when it loaded)
// the motion of `file`. The scene is current afterwards.
void tool_load_scene(const char* file, uint32_t flags, ToolScene* out);
void tool_release_scene(ToolScene* loaded);

// The camera the show would look through: "Camera01", else "rolli", else the
// first camera of the world list; null when there is none.
Camera* tool_pick_camera(const Scene* scene);

// What the last load stepped past (the engine's load notes), one line each
// without the "note: " the tools put before it, and a line when the file
// holds nothing to draw.
std::vector<std::string> tool_load_notes(const Scene* scene);

// The whole frames the tools accept: from the first to the last whole frame
// f with frame_start <= f < frame_end; frame 0 alone for a file without
// keyframer data or without a frame range.
void tool_frame_range(const Scene* scene, int* first, int* last);

// Sets the current scene's frame and updates the world for it, as
// scn_set_frame and scn_update do, except that frame 0 of a scene without a
// frame range (or without keyframer data) is accepted: objects are then
// where the file puts them.
SceneError tool_update_at(float frame);

// Prints "mode13-scene: <message>" on stderr; returns the exit code 1.
int tool_fail(const std::string& message);

// An element name (the file's bytes, read as Latin-1) as UTF-8; null gives "".
std::string tool_utf8_name(const char* name);

// Parses a whole float ("12", "-3.5"); false for anything else.
bool tool_parse_float(const char* text, float* out);
