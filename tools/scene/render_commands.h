// The scene tool's drawing commands, run through the renderer:
//
//   render FILE --frame F --out PNG [--texture K=FILE.raw]... [--env K]... [--scale N]
//       one frame into an indexed-colour picture written as PNG
//   play FILE [--texture K=FILE.raw]... [--env K]...
//       the animation in a window, looping, Escape to leave
//
// Slot K serves the mesh object whose id is K (0..99). Slots that no
// --texture fills get a built-in checker, a different pair of colours per
// slot. --env K draws slot K's objects environment-mapped. The picture's
// palette is that of the first --texture file, or a built-in one.
//
// The scene is seen through "Camera01", else "rolli", else its first camera;
// a scene with no camera at all through one that frames its objects.
//
// Both take the arguments after the command name and return the exit code:
// 0 on success, 1 with one line on stderr on failure.
#pragma once

int scene_render_command(int argc, char** argv);
int scene_play_command(int argc, char** argv);
