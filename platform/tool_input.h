// Input and window title for interactive tools (the scene viewer's play),
// beside the show's one scan code: key presses in order (auto-repeat included) and mouse
// drags, taken in with the platform's other events (at presents, retraces and
// keyboard polls). The show never uses this.
//
// Both platforms implement it: the SDL window from its events, the headless
// platform from events a test scripts by screen copy.
#pragma once

#include <cstdint>
#include <string>

enum PlatformToolKey : int32_t {
    TOOL_KEY_NONE = 0,
    TOOL_KEY_ESCAPE,
    TOOL_KEY_SPACE,
    TOOL_KEY_LEFT,
    TOOL_KEY_RIGHT,
    TOOL_KEY_UP,
    TOOL_KEY_DOWN,
    TOOL_KEY_PLUS,   // + or = on the main keys, + on the keypad
    TOOL_KEY_MINUS,  // - on the main keys or the keypad
    TOOL_KEY_HOME,
    TOOL_KEY_COUNT
};

constexpr int TOOL_INPUT_MAX_PRESSES = 32;

struct PlatformToolPress {
    int32_t key;  // a PlatformToolKey
    bool shift;   // a Shift key was held
};

// What came in since the previous call.
struct PlatformToolInput {
    // Key presses (auto-repeat included) in the order they came; beyond
    // TOOL_INPUT_MAX_PRESSES the rest of them are dropped.
    PlatformToolPress presses[TOOL_INPUT_MAX_PRESSES];
    int32_t press_count;
    // Mouse movement with the left button down, in window pixels (x to the
    // right, y downwards), summed.
    int32_t drag_x, drag_y;
    int32_t wheel;  // wheel steps, away from the user positive
};

// Hands over what came in since the last call and starts collecting afresh.
void platform_tool_input(PlatformToolInput* out);
// The window's title; kept for a window opened later.
void platform_set_window_title(const std::string& title);

// Headless platform only: events a test scripts, taken in by the first
// platform_tool_input after screen copy number `copy` (1-based; 0: at once).
void headless_tool_key_at_copy(int64_t copy, int32_t key, bool shift = false);
void headless_tool_drag_at_copy(int64_t copy, int32_t dx, int32_t dy);
// The title the tool set last ("" after headless_tool_input_reset).
std::string headless_window_title();
// Drops scripted events, what was collected, and the title.
void headless_tool_input_reset();
