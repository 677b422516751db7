// Runs the music hookup as the show does, for the pseudo-terminal tests:
// start_music("song.it") in the current folder, then one line with what the
// kit chose and whether the terminal's settings came back unchanged, then
// stop_music.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/sound.h"
#include "show/music.h"

namespace {

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

int main() {
    termios before{};
    const bool terminal = tcgetattr(STDIN_FILENO, &before) == 0;
    start_music("song.it");
    const SoundStatus status = sound_status();
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    std::printf("\nRESULT device=%d playing=%d rate=%d name=[%s] terminal=%s\n", status.device_open,
                status.playing, status.rate, status.device_name.c_str(),
                terminal && same_settings(before, after) ? "restored" : "changed");
    std::fflush(stdout);
    stop_music();
    std::printf("STOPPED device=%d\n", sound_status().device_open);
    return 0;
}
