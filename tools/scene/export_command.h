// The scene tool's export command:
//
//   export FILE --out OUT.glb|OUT.gltf [--fps N] [--texture K=FILE.raw]...
//       the scene as glTF 2.0, with its motion sampled at every whole frame
//       (time = (frame - first frame) / N seconds, N 30 unless given);
//       --texture gives slot K (the object with id K) a texture as the show
//       does
//   export IN... --out-dir DIR [--jobs N] [--report FILE.json] [--timeout S]
//          [--gltf] [--fps N] [--verbose]
//       every scene file given or found in the folders given, by worker
//       processes, into DIR (see export_batch.h)
//
// Takes the arguments after the command name; returns 0, or 1 with one line
// on stderr (a batch: export_batch.h).
#pragma once

int scene_export_command(int argc, char** argv);
