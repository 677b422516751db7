// The scene tool's drawing commands, run through the renderer:
//
//   render FILE --frame F --out PNG [--camera NAME] [--texture K=FILE.raw]... [--env K]... [--scale N]
//       one frame into an indexed-colour picture written as PNG
//   play FILE [--camera NAME] [--texture K=FILE.raw]... [--env K]...
//       the animation in a window, looping: Space pauses, Left / Right step
//       one frame, Up / Down, Shift with the arrow keys or a mouse drag orbit
//       the view, + / - (or the wheel) zoom, Home goes back to the file's
//       camera, Escape leaves; the title shows the file and the frame
//
// Every object is drawn in the file's own looks (tools/scene/viewer_looks.h);
// --texture K and --env K draw the object with id K (0..99) from texture
// slot K as the show does, the first --texture file giving the palette.
//
// Both take the arguments after the command name and return the exit code:
// 0 on success, 1 with one line on stderr on failure.
#pragma once

int scene_render_command(int argc, char** argv);
int scene_play_command(int argc, char** argv);
