// A scene file opened for viewing: loaded into the renderer, its looks built
// (tools/scene/viewer_looks.h), and a view chosen: the camera named by
// --camera, else "Camera01", else "rolli", else the file's first camera,
// else the viewer's framing camera. Any view can be left for the viewer's
// orbit camera, which play's controls move, and taken back.
#pragma once

#include <string>

#include "tools/scene/viewer_camera.h"
#include "tools/scene/viewer_looks.h"

struct ViewerOptions {
    std::string file;
    std::string camera;  // --camera NAME; "" for the usual choice
    ViewerSlotOptions slots;
};

struct Viewer {
    std::string file;
    ViewerLooks looks;
    Palette palette;           // the picture's
    Camera* file_camera;       // the file's camera in use; null when the file has none
    Camera own_camera;         // the viewer's camera, placed by `orbit`
    ViewerOrbit framing;       // frames the faces at the first frame
    ViewerOrbit orbit;         // where the own camera stands
    bool orbiting;             // seen through own_camera
    int first_frame, last_frame;  // whole frames of the file's range (0, 0 for none)
    bool open;
};

// Opens the file; an error line ("" on success) when the file does not load,
// a --texture file cannot be read, --camera names no camera, or there is
// nothing to look at.
std::string viewer_open(const ViewerOptions& options, Viewer* viewer);
// Draws the frame into render_buffer through the current view.
void viewer_draw(Viewer* viewer, int frame);
// Leaves the current view for the orbit camera where it stands (nothing
// changes while already orbiting); the caller then moves viewer->orbit.
void viewer_start_orbit(Viewer* viewer);
// Back to the file's camera, or to the framing view when it has none.
void viewer_home(Viewer* viewer);
void viewer_close(Viewer* viewer);
