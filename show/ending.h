// The show's ending steps, reachable from the renderer: Escape seen in the
// middle of a 3D frame ends the whole program through them.
#pragma once

// Thrown to unwind to the top of the show once the ending steps have run;
// the program's entry catches it and returns its code.
struct ShowExit {
    int code;
};

// Runs the ending steps (stop the music, back to text mode) and unwinds to
// the show's entry with exit code 0. Never returns.
[[noreturn]] void show_end_program();
