// Builds small scenes in code for tests: elements, motion nodes and tracks
// go through the engine's own list and track operations, allocated the way
// the readers allocate, so scn_free_world / scn_free_motion release them.
//
//   Scene* scene = sb_begin(SCN_HIERARCHY | SCN_TRANSFORM);
//   MeshObject* box = sb_object("box", 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
//   sb_node(KEY_OBJECT, 0, -1, box);
//   sb_attach(TRACK_POSITION, 0, sb_vec3_track(TRACK_ONCE, {{0, {1, 2, 3}}}));
//   scn_update();
//   sb_end(scene);
//
// sb_begin calls scn_init and makes a fresh scene current. Tracks come back
// prepared for evaluation (scn_spline_setup or scn_spline_setup_rotation
// where they have two keys or more).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "scene/scene.h"

Scene* sb_begin(uint32_t engine_flags);
// Releases both lists and the record.
void sb_end(Scene* scene);

MeshObject* sb_object(const char* name, int32_t id, std::initializer_list<Vec3> positions,
                      std::initializer_list<std::array<int32_t, 3>> faces = {});
MeshObject* sb_dummy(const char* name, int32_t id);
Camera* sb_camera(const char* name, int32_t id, Vec3 position, Vec3 target, float fov);
Light* sb_light(const char* name, int32_t id, int32_t kind, Vec3 position);
Ambient* sb_ambient(int32_t id, Vec3 color);

// A motion node with an empty slot block of the type's size.
MotionNode* sb_node(uint32_t type, int32_t id, int32_t parent_id, void* element);
void sb_attach(int32_t kind, int32_t node_id, Track* track);

// Spline parameters of one key; all 0 by default.
struct SbParams {
    float tension = 0, continuity = 0, bias = 0, ease_to = 0, ease_from = 0;
};
struct SbFloatKey {
    int32_t frame;
    float value;
    SbParams params = {};
};
struct SbVec3Key {
    int32_t frame;
    Vec3 value;
    SbParams params = {};
};
// A rotation key as the keyframer stores it: a turn by `angle` radians about
// `axis` relative to the previous key (engine axes). The track accumulates
// the orientation and the whole-radian angle the way the reader does.
struct SbRotationKey {
    int32_t frame;
    float angle;
    Vec3 axis;
    SbParams params = {};
};
struct SbIntKey {
    int32_t frame;
    int32_t value;
};

Track* sb_float_track(uint32_t mode, std::initializer_list<SbFloatKey> keys);
Track* sb_vec3_track(uint32_t mode, std::initializer_list<SbVec3Key> keys);
Track* sb_rotation_track(uint32_t mode, std::initializer_list<SbRotationKey> keys);
// Hide and morph tracks: slot 0 as an integer, not prepared.
Track* sb_int_track(uint32_t mode, std::initializer_list<SbIntKey> keys);
