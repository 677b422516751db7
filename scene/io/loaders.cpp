/*
 * Pairs each scene format with its world and motion loaders.
 */
#include "scene/io/readers.h"

const SceneLoaderRow scn_loader_table[] = {
    {"3DS", scn_3ds_load_world, scn_3ds_load_motion, true},
    {"SCB", scn_native_load_world, scn_native_load_motion, false},
};
// Derived, so added rows are counted.
const int scn_loader_count = sizeof(scn_loader_table) / sizeof(scn_loader_table[0]);
