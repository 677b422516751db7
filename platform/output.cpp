/*
 * Writes text to stdout, flushing after every print so it appears at once. While capture is on,
 * the same text also collects in one shared string until cleared.
 */
#include "platform/output.h"

#include <cstdio>
#include <cstring>

namespace {
struct OutputState {
    bool capturing = false;
    std::string captured;
};
OutputState output_state;
}  // namespace

void platform_print(const char* text) {
    std::fwrite(text, 1, std::strlen(text), stdout);
    std::fflush(stdout);
    if (output_state.capturing) output_state.captured += text;
}

void platform_capture_output(bool on) { output_state.capturing = on; }
const std::string& platform_captured_output() { return output_state.captured; }
void platform_clear_captured_output() { output_state.captured.clear(); }
