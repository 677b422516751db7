// The 3D part driver's state, for the tools and tests that look behind
// render_setup / render_draw / render_teardown (render/render.h).
#pragma once

#include "render/render.h"
#include "scene/scene_types.h"

struct RenderState {
    Scene* scene;    // the part's scene record, kept from one part to the next
    Camera* camera;  // the camera the part is seen through; null when none
    bool loaded;     // between render_setup and render_teardown
};
extern RenderState render_state;
// The hook render_set_poll installed, or null.
extern RenderPoll render_poll_hook;
