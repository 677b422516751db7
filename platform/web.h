// What the browser platform (platform_web.cpp) offers beside platform/platform.h:
// the check mode of the page, where the show runs on the virtual clock of the
// headless platform without waiting and every presentation is hashed as the
// recorder's --hashes does, so that a browser's run can be compared with the
// native one frame for frame.
#pragma once

#include <cstdint>
#include <string>

// From now on: no waiting and no keys from the page; Escape goes down at show
// time escape_at seconds and stays down (below 0: never). Call before the show.
void platform_web_start_check(double escape_at);

struct WebCheckStats {
    int64_t presents;       // retraces shown
    int64_t screen_copies;  // calls of platform_present_copy
    double show_time;       // virtual seconds
};
WebCheckStats platform_web_check_stats();
// One line per presentation: 16 lower-case hex digits of the 64-bit FNV-1a
// hash of the 64000 screen bytes followed by the 768 palette bytes.
const std::string& platform_web_hash_lines();
