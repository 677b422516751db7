#include "show/ending.h"

#include "show/ending_steps.h"
#include "show/music.h"
#include "show/screen.h"

namespace {

struct EndingState {
    bool done = false;  // the steps ran for the current show
};
EndingState ending_state;

}  // namespace

void show_arm_ending_steps() { ending_state.done = false; }

// The music stops before the display goes back to text mode, so that no
// sound outlives the show, whichever way it ends.
void show_run_ending_steps() {
    if (ending_state.done) return;
    ending_state.done = true;
    stop_music();
    set_text_mode();
}

[[noreturn]] void show_end_program() {
    show_run_ending_steps();
    throw ShowExit{0};
}

void show_poll_escape() {
    if (escape_pressed()) show_end_program();
}
