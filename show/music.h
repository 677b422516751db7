// The music hookup: "song.it" plays from the first picture to the end.
#pragma once

constexpr int MUSIC_AMPLIFICATION = 200;

// Chooses a device, loads the module and starts it; ordinary failures leave
// the show running in silence with one line on stderr.
void start_music(const char* file_name);
// Stops the output (no callback runs after it), closes the device, frees the
// module. Safe when nothing plays.
void stop_music();
