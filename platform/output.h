// Standard output of the program (the scene load messages). A capture can be
// switched on so that tests and tools see exactly what was written.
#pragma once

#include <string>

void platform_print(const char* text);

// While capturing, printed text is appended to the capture as well.
void platform_capture_output(bool on);
const std::string& platform_captured_output();
void platform_clear_captured_output();
