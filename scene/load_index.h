// The index of the lists that a running load builds: element names, element
// ids and motion node ids, so that the look-ups, parent searches and track
// attachments of a file with many elements and nodes need not walk the
// lists. Results never depend on it: where it does not answer, the caller
// walks the list. Engine-internal; the readers reach it through the
// interface operations (scene.h).
#pragma once

#include <cstdint>

#include "scene/scene_types.h"

// Starts the index of a load into `scene` over the lists it already holds
// (ending any index before); scn_index_end ends it. Small tables keep their
// memory for the next load.
void scn_index_begin(Scene* scene);
void scn_index_end();
// True while a load into `scene` runs.
bool scn_index_loading(const Scene* scene);
// A node just appended to the lists of the scene being loaded.
void scn_index_add_world(WorldNode* node);
void scn_index_add_motion(MotionNode* node);
// Look-ups into the scene being loaded. True when the index answered, with
// the result stored (null when there is none); false when the list must be
// walked.
bool scn_index_find_name(const Scene* scene, const char* name, WorldNode** out);
bool scn_index_find_id(const Scene* scene, int32_t id, WorldNode** out);
// The first and the last motion node with the id (either may be null).
bool scn_index_find_motion(const Scene* scene, int32_t id, MotionNode** first, MotionNode** last);
// A rename of a node's element: scn_index_unlink_name before the name
// changes (true when the index holds the node), scn_index_link_name after
// it, only when the first said true.
bool scn_index_unlink_name(WorldNode* node);
void scn_index_link_name(WorldNode* node);
