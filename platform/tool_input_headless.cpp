// The tool input of the headless platform: scripted by screen copy.
#include <algorithm>
#include <vector>

#include "platform/headless.h"
#include "platform/tool_input.h"

namespace {

// Keys and drags queued under a screen copy number wait in one shared list until a poll finds that
// many copies made; that poll merges them into a single result and removes them.
struct ScriptedEvent {
    int64_t copy;
    int32_t key;  // TOOL_KEY_NONE for a drag
    bool shift;
    int32_t dx, dy;
};

struct HeadlessToolInput {
    std::vector<ScriptedEvent> events;  // in the order scripted
    std::string title;
};

HeadlessToolInput tool_input;

}  // namespace

void platform_tool_input(PlatformToolInput* out) {
    *out = PlatformToolInput{};
    const int64_t copies = headless_stats().screen_copies;
    std::vector<ScriptedEvent> later;
    for (const ScriptedEvent& event : tool_input.events) {
        // An event for copy 3 stays queued while the count is 2 and is taken by the first poll
        // that sees 3 or more.
        if (event.copy > copies) {
            later.push_back(event);
        } else if (event.key != TOOL_KEY_NONE) {
            // Presses past the limit are dropped, not carried over to the next poll.
            if (out->press_count < TOOL_INPUT_MAX_PRESSES) out->presses[out->press_count++] = {event.key, event.shift};
        } else {
            // Drags due together add up: (5, 0) and (-2, 3) move it by (3, 3).
            out->drag_x += event.dx;
            out->drag_y += event.dy;
        }
    }
    tool_input.events.swap(later);
}

void platform_set_window_title(const std::string& title) { tool_input.title = title; }

void headless_tool_key_at_copy(int64_t copy, int32_t key, bool shift) {
    // A key of TOOL_KEY_NONE would be read back as a drag of zero.
    tool_input.events.push_back({std::max<int64_t>(copy, 0), key, shift, 0, 0});
}

void headless_tool_drag_at_copy(int64_t copy, int32_t dx, int32_t dy) {
    tool_input.events.push_back({std::max<int64_t>(copy, 0), TOOL_KEY_NONE, false, dx, dy});
}

std::string headless_window_title() { return tool_input.title; }

void headless_tool_input_reset() { tool_input = HeadlessToolInput{}; }
