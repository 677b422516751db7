// Placeholder until the 3DS and SCB readers land: every load is refused as
// an unsupported format. Delete this file when the readers exist.
#include "scene/io/readers.h"

SceneError scn_3ds_load_world(SceneFile*) { return SCN_ERR_FORMAT; }
SceneError scn_3ds_load_motion(SceneFile*) { return SCN_ERR_FORMAT; }
SceneError scn_native_load_world(SceneFile*) { return SCN_ERR_FORMAT; }
SceneError scn_native_load_motion(SceneFile*) { return SCN_ERR_FORMAT; }
