// The scene engine's interface: start-up, scenes, loading through the loader
// table, current scene / camera / frame, finding elements, building the
// lists (for the readers), releasing them, and the error texts.
//
// Every operation returns a SceneError, 0 on success; results go to
// out-parameters, which come last. The engine never prints; it allocates
// only while loading, and scn_free_world / scn_free_motion release it all,
// except that up to 96 MB of large blocks (meshes with their arrays) are
// kept for the next load, so that loading file after file does not fault
// the same memory in again; scn_free_kept hands them back.
//
// Program-wide state. The engine keeps one current scene, one current camera
// and its flags in the variable scn_engine, shared by the whole program:
// scn_init sets the flags, scn_set_scene and scn_set_camera the borrowed
// pointers, and the loads, scn_set_frame, scn_update and the finders work on
// the current scene. One scene is worked on at a time and from one thread;
// a program that keeps several scenes makes each current before using it.
// The caller owns each Scene record (scn_alloc_scene); its world list owns
// the elements, its motion list the nodes and tracks.
//
// A typical use:
//   scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
//   Scene* scene = nullptr;
//   scn_alloc_scene(&scene);
//   scn_load_world("file.3ds", scene);
//   scn_load_motion("file.3ds", scene);
//   scn_set_scene(scene);
//   scn_set_frame(10.0f);
//   scn_update();  // tracks evaluated, hierarchy built, meshes transformed
//   ...
//   scn_free_world(scene);
//   scn_free_motion(scene);
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/load_notes.h"
#include "scene/scene_types.h"

constexpr SceneError SCN_OK = 0;
constexpr SceneError SCN_ERR_MEMORY = 1;
constexpr SceneError SCN_ERR_NO_FILE = 2;
constexpr SceneError SCN_ERR_CORRUPT = 3;
constexpr SceneError SCN_ERR_VERSION = 4;
constexpr SceneError SCN_ERR_FORMAT = 5;
constexpr SceneError SCN_ERR_FRAME = 6;
constexpr SceneError SCN_ERR_OBJECT_NAME = 7;
constexpr SceneError SCN_ERR_NO_FRAMES = 8;
constexpr SceneError SCN_ERR_NO_SCENE = 9;
constexpr SceneError SCN_ERR_NULL = 10;
constexpr SceneError SCN_ERR_PARAMETER = 11;
constexpr SceneError SCN_ERR_SPLINE_KEYS = 12;
constexpr SceneError SCN_ERR_SINGULAR = 13;
constexpr SceneError SCN_ERR_OBJECT_ID = 14;
constexpr SceneError SCN_ERR_EXISTS = 15;
constexpr SceneError SCN_ERR_NOT_FOUND = 256;

// The engine's program-wide state: current scene and camera are borrowed.
struct SceneEngine {
    Scene* scene;
    Camera* camera;
    uint32_t flags;
};
extern SceneEngine scn_engine;

// A loader parses a whole file held in memory into the current scene.
// SceneFile (scene/scene_file.h) is the bounded cursor over those bytes.
struct SceneFile;
using SceneLoader = SceneError (*)(SceneFile* file);

struct SceneLoaderRow {
    const char* extension;  // upper case, compared without regard to case
    SceneLoader world;
    SceneLoader motion;
    // The world loader keeps every mesh object's bounding box as it sets the
    // positions, so the load need not go over the vertices once more.
    bool keeps_boxes;
};

SceneError scn_init(uint32_t flags);
SceneError scn_alloc_scene(Scene** out);
SceneError scn_load_world(const char* file_name, Scene* scene);
SceneError scn_load_motion(const char* file_name, Scene* scene);
// The same loads from bytes already in memory; the name only picks the
// loader by its extension. scn_load_world / scn_load_motion read the file and
// call these.
SceneError scn_load_world_bytes(const char* file_name, const uint8_t* data, size_t size,
                                Scene* scene);
SceneError scn_load_motion_bytes(const char* file_name, const uint8_t* data, size_t size,
                                 Scene* scene);
SceneError scn_set_scene(Scene* scene);
SceneError scn_set_camera(Camera* camera);
SceneError scn_find_by_name(const char* name, WorldNode** out);
SceneError scn_find_by_id(int32_t id, WorldNode** out);
SceneError scn_get_frames(float* start, float* end);
SceneError scn_set_frame(float frame);
SceneError scn_free_world(Scene* scene);
SceneError scn_free_motion(Scene* scene);
// Hands the memory kept for the next load back to the C library.
void scn_free_kept();
const char* scn_error_text(SceneError code);

// List building, for the readers.
SceneError scn_add_world(uint32_t type, void* element);
SceneError scn_add_motion(uint32_t type, int32_t id, int32_t parent_id, Track** slots,
                          void* element);
SceneError scn_attach_track(int32_t kind, int32_t id, Track* track);
// The first and the last motion node in list order with that id (either out
// may be null; both null when there is none).
SceneError scn_find_motion(int32_t id, MotionNode** first, MotionNode** last);
// Replaces the name of a node's element with a copy of `name`: the name
// look-ups of a running load see the change. A name kept in the node's block
// is overwritten there when the new one fits (SCN_BLOCK_NAME bytes).
SceneError scn_set_name(WorldNode* node, const char* name);

// Blocks, for the readers: a node kept together with what it owns, so that a
// load makes one block per element and per motion node instead of one
// allocation per name, array, slot block and track; a load cuts its small
// blocks one after another from larger chunks (SCN_STORAGE_*). The free
// operations release a block with its node and free separately only what
// lies outside it.
//
// Room for a string kept in a block: the longest name a reader keeps (63
// bytes) and its zero.
constexpr size_t SCN_BLOCK_NAME = 64;
// One block of a zeroed world node and element of `element_size` bytes
// named `name` (kept in the block, cut to SCN_BLOCK_NAME - 1 bytes) with the
// given id, and `extra` bytes behind it (in *extra_bytes, 16-byte aligned,
// not cleared: the caller writes what it keeps there);
// the node appended to the current scene's world list as scn_add_world does.
// Gives the element and its node, or null when out of memory or without a
// current scene (nothing appended, nothing to release).
void* scn_add_world_block(uint32_t type, size_t element_size, const char* name, int32_t id,
                          size_t extra, WorldNode** node, void** extra_bytes);
// One zeroed block of a motion node, its slot block and `extra` bytes
// (in *extra, 16-byte aligned, for its tracks), appended and linked to its
// parent as scn_add_motion does. Null when out of memory or without a
// current scene.
MotionNode* scn_add_motion_block(uint32_t type, int32_t id, int32_t parent_id, void* element,
                                 size_t extra, void** extra_bytes);
// True when p points into the `size` bytes that start at `block` (the block's
// first byte excluded: that is the node itself).
inline bool scn_in_block(const void* block, size_t size, const void* p) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(block);
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return p && at > begin && at - begin < size;
}

// Face and vertex normals of one mesh object from its object-space positions.
void scn_compute_normals(MeshObject* object);

// World update (update.cpp).
SceneError scn_update();
void scn_build_camera(Camera* camera);
void scn_transform_objects();
// True when nothing animates the object: no object node whose position,
// rotation or scale track holds a key names it. These are the objects that
// SCN_PLACE_STATIC places by their mesh matrix (with the pivot put back:
// matrix = mesh_matrix * T(pivot)). Reads the OBJ_ANIMATED mark, which every
// update sets from its scene's motion list (the motion load ends with one),
// so it answers for the motion as of the last update; constant time.
bool scn_object_is_static(const MeshObject* object);

// Tracks (track.cpp).
Track* scn_track_new();
SceneError scn_track_append(Track* track, TrackKey* key, int32_t frame);
SceneError scn_spline_setup(Track* track);
SceneError scn_spline_setup_rotation(Track* track);
float scn_ease(float t, float ease_from, float ease_to);
SceneError scn_spline_float(Track* track, float frame, float* out);
SceneError scn_spline_vec3(Track* track, float frame, Vec3* out);
SceneError scn_spline_rotation(Track* track, float frame, Quat* out);
SceneError scn_track_float(Track* track, float frame, float* out);
SceneError scn_track_vec3(Track* track, float frame, Vec3* out);
SceneError scn_track_rotation(Track* track, float frame, Quat* out);
SceneError scn_track_hide(Track* track, float frame, int32_t* out);
SceneError scn_track_morph(Track* track, float frame, MorphState* out);
// A new empty track (TRACK_ONCE) with room for `key_count` zeroed keys in
// the same allocation, as `key_block`; null when out of memory. The keys are
// linked in with scn_track_append as they are read.
Track* scn_track_new_with_keys(int32_t key_count);
// Bytes that a track with `key_count` keys takes in a block (a multiple of
// 16), 0 when no size holds it; and the track set up in zeroed, 16-byte
// aligned memory of that size, marked in_node_block.
size_t scn_track_bytes(int32_t key_count);
Track* scn_track_place(void* memory, int32_t key_count);
// Releases a track and all its keys, also those of its key block (null is
// ignored). A track in a node's block only loses its keys: the block goes
// with the node.
void scn_track_free(Track* track);

// The loader table, defined beside the readers (scene/io/loaders.cpp).
extern const SceneLoaderRow scn_loader_table[];
extern const int scn_loader_count;
