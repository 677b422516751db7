// The show's ending steps, reachable from the renderer: Escape seen in the
// middle of a 3D frame ends the whole program through them (show_main
// installs show_poll_escape as the renderer's poll hook).
#pragma once

// Thrown to unwind to the top of the show once the ending steps have run;
// the program's entry catches it and returns its code.
struct ShowExit {
    int code;
};

// Runs the ending steps (stop the music, back to text mode) and unwinds to
// the show's entry with exit code 0. Never returns.
[[noreturn]] void show_end_program();

// The renderer's poll between faces: ends the program as above when the
// last key event is Escape going down.
void show_poll_escape();
