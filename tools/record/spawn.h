// Running a helper program (ffmpeg) with an argument vector, never through a
// shell, so that file names from the command line cannot change the command.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Full path of a program found on PATH, or "" when there is none.
std::string record_find_program(const char* name);

struct SpawnedProcess {
    int pid = -1;
    FILE* input = nullptr;  // the child's standard input, when piped
};

// Starts argv[0] (a full path) with the arguments; with pipe_input the
// returned input writes to its standard input. pid -1 on failure.
SpawnedProcess record_spawn(const std::vector<std::string>& argv, bool pipe_input);
// Closes the input pipe, waits for the child; its exit code, or -1.
int record_wait(SpawnedProcess* process);
