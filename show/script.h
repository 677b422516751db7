// The script of the whole show: start, the six parts A to F with their frame
// counts and schedules, and the ending.
#pragma once

#include <cstdint>
#include <string>

constexpr int RIPPLE_FRAMES = 50;
constexpr int TEMP_SCENE_FRAMES = 500;
constexpr int SHADE_SCENE_FRAMES = 450;
constexpr int HOME_SCENE_FRAME_LIMIT = 1000;

// Runs the show from the music's start to the ending steps and returns the
// exit code: 0 at the end, also after Escape in a 3D frame or a closed
// window (the ending steps then run once, at that moment); 1 when no window
// can be opened, with one line on stderr.
int show_main();

// Checks that every picture and texture file exists in the current folder
// and holds its head and pixels. False with the one line to print (without
// newline), e.g. "mode13: logo.sci: missing (run ./run.sh to build the content
// pack)". The programs that may run installed use show/data_folder.h instead.
bool show_check_data_files(std::string* line);
