// The converter page's program (convert.html): a scene file someone brings,
// viewed, described and converted in the browser by the scene tool's own
// code. The page writes the file and its pictures into the program's file
// system (under /input, folders kept) and calls, for each file:
//
//   convert_info(FILE)           mode13-scene info FILE: its lines on the
//                                program's stdout, a failure as the tool's
//                                one line on stderr; the exit code
//   convert_export(FILE, OUT)    mode13-scene export FILE --out OUT: the .glb
//                                written into the file system; the exit code
//   convert_open(FILE)           opens the file in the viewer, as play does:
//                                the failure line ("" on success); the looks'
//                                notes go to stderr as play prints them
//
// and then, while the file is open, draws frames (convert_draw gives the
// 320x200 picture as RGBA) and moves the view as play's controls do. The
// engine keeps program-wide state: info and export each load the file for
// themselves and release it, so the page calls them before the viewer opens
// the file, never while it is open. Nothing here touches the network.
#include <emscripten.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/render.h"
#include "tools/scene/commands.h"
#include "tools/scene/export_batch.h"
#include "tools/scene/export_command.h"
#include "tools/scene/scene_tool.h"
#include "tools/scene/viewer.h"

namespace {

Viewer viewer{};
std::string open_error;
uint8_t picture[FRAME_SIZE * 4];

// Runs a scene tool command with these arguments (after the command's
// name), its output flushed for the page to read.
int run_command(int (*command)(int, char**), std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int code = command(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}

uint8_t wide(uint8_t v) { return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4)); }

}  // namespace

// A batch export (--out-dir) converts by worker processes, which a page
// cannot start: the page converts its one file with --out, and a batch asked
// of this program says so.
int scene_export_batch(const BatchSettings&) {
    return tool_fail("--out-dir converts by worker processes, which the browser has not");
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int convert_info(const char* file) { return run_command(scene_info_command, {file}); }

EMSCRIPTEN_KEEPALIVE int convert_export(const char* file, const char* out) {
    return run_command(scene_export_command, {file, "--out", out});
}

EMSCRIPTEN_KEEPALIVE const char* convert_open(const char* file) {
    viewer_close(&viewer);
    viewer = Viewer{};
    ViewerOptions options;
    options.file = file;
    open_error = viewer_open(options, &viewer);
    if (open_error.empty()) {
        for (const std::string& note : viewer.looks.notes)
            std::fprintf(stderr, "mode13-scene: note: %s\n", note.c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return open_error.c_str();
}

EMSCRIPTEN_KEEPALIVE void convert_close() { viewer_close(&viewer); }

EMSCRIPTEN_KEEPALIVE int convert_first_frame() { return viewer.first_frame; }
EMSCRIPTEN_KEEPALIVE int convert_last_frame() { return viewer.last_frame; }
// Whether the view is the viewer's own camera rather than the file's, and
// whether the file has a camera to go back to.
EMSCRIPTEN_KEEPALIVE int convert_orbiting() { return viewer.orbiting ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int convert_has_file_camera() { return viewer.file_camera != nullptr ? 1 : 0; }

// Draws the frame through the current view: 320x200 RGBA pixels.
EMSCRIPTEN_KEEPALIVE const uint8_t* convert_draw(int frame) {
    if (!viewer.open) return nullptr;
    viewer_draw(&viewer, frame);
    for (int i = 0; i < FRAME_SIZE; ++i) {
        const uint8_t* rgb = &viewer.palette.rgb[3 * render_buffer[i]];
        uint8_t* out = &picture[4 * i];
        out[0] = wide(rgb[0]);
        out[1] = wide(rgb[1]);
        out[2] = wide(rgb[2]);
        out[3] = 255;
    }
    return picture;
}

// A drag of (dx, dy) picture pixels, as play's mouse drag: the scene turns
// with the pointer.
EMSCRIPTEN_KEEPALIVE void convert_drag(float dx, float dy) {
    if (!viewer.open) return;
    viewer_start_orbit(&viewer);
    viewer_orbit_turn(&viewer.orbit, -VIEWER_DRAG_TURN * dx, VIEWER_DRAG_TURN * dy);
}

// Zooms by `steps` of play's zoom step: positive steps come closer (the
// wheel turned away from the user, a pinch opening).
EMSCRIPTEN_KEEPALIVE void convert_zoom(float steps) {
    if (!viewer.open || !std::isfinite(steps)) return;
    viewer_start_orbit(&viewer);
    viewer_orbit_zoom(&viewer.orbit, std::pow(VIEWER_ZOOM_STEP, -steps));
}

EMSCRIPTEN_KEEPALIVE void convert_home() {
    if (viewer.open) viewer_home(&viewer);
}

}  // extern "C"

// The page calls in when a file comes. This file system starts with a
// umask that leaves no permission at all on the files the export writes
// (it gives them 0666 less the umask): a process's usual umask instead.
int main() {
    umask(022);
    return 0;
}
