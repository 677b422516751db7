// The scene tool's inspection commands. Each takes the arguments after the
// command name and returns the exit code: 0, or 1 with one line on stderr.
//
//   info FILE
//       what loaded, counts of each kind of element, the frame range, the
//       cameras, lights, materials and objects with their ids and counts
//   dump FILE [--frame F] [--world]
//       the whole scene as JSON; with --frame the scene is set to F and
//       updated first, through the show's camera (320x200, aspect 0.75) or,
//       with --world, through none, so transformed positions are world space
#pragma once

int scene_info_command(int argc, char** argv);
int scene_dump_command(int argc, char** argv);
