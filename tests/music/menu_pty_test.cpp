// The device menu on a real pseudo-terminal: the probe program runs the
// music hookup with SDL's disk audio driver while the test types keys.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/music/music_files.h"

namespace {

constexpr const char* UP = "\x1b[A";
constexpr const char* DOWN = "\x1b[B";
constexpr const char* ENTER = "\r";
constexpr const char* ESCAPE = "\x1b";

struct Probe {
    pid_t pid = -1;
    int master = -1;
    std::string output;
    bool closed = false;
};

// Starts the probe in dir on a fresh pseudo-terminal in its default (cooked,
// echoing) mode.
Probe launch(const ScratchDir& dir) {
    Probe probe;
    probe.pid = forkpty(&probe.master, nullptr, nullptr, nullptr);
    if (probe.pid == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(126);
        // As a shell in the foreground starts it, whatever this test inherited.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", dir.file("disk-audio.raw").c_str(), 1);
        execl(MUSIC_MENU_PROBE, MUSIC_MENU_PROBE, static_cast<char*>(nullptr));
        _exit(127);
    }
    return probe;
}

// Reads the probe's terminal until needle has appeared (or the terminal
// closed); the limit is generous and only stops a hung probe.
bool read_until(Probe* probe, const std::string& needle) {
    for (int waited = 0; waited < 20000 && !probe->closed; waited += 50) {
        if (probe->output.find(needle) != std::string::npos) return true;
        pollfd p{probe->master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char chunk[512];
        const ssize_t n = read(probe->master, chunk, sizeof chunk);
        if (n > 0) probe->output.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) probe->closed = true;
    }
    return probe->output.find(needle) != std::string::npos;
}

void type(Probe* probe, const std::string& keys) {
    ASSERT_EQ(write(probe->master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// The terminal's own settings, read through the master side (on Linux the
// master reports the settings of its terminal).
bool terminal_is_cooked(const Probe& probe) {
    termios t{};
    if (tcgetattr(probe.master, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

int finish(Probe* probe) {
    read_until(probe, "\x04never");  // drain until the probe closes its terminal
    int status = 0;
    waitpid(probe->pid, &status, 0);
    close(probe->master);
    return status;
}

class MenuOnTerminal : public testing::Test {
protected:
    void SetUp() override { write_bytes(dir_.file("song.it"), make_it_module()); }
    ScratchDir dir_;
};

}  // namespace

TEST_F(MenuOnTerminal, ChoosingNoSoundRunsSilent) {
    Probe probe = launch(dir_);
    ASSERT_TRUE(read_until(&probe, "No sound")) << probe.output;
    type(&probe, std::string(UP) + ENTER);  // Up from the top is the last item
    ASSERT_TRUE(read_until(&probe, "STOPPED")) << probe.output;
    EXPECT_NE(probe.output.find("RESULT device=0 playing=0 rate=0 name=[] terminal=restored"),
              std::string::npos) << probe.output;
    EXPECT_TRUE(terminal_is_cooked(probe));
    const int status = finish(&probe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(MenuOnTerminal, ChoosingADeviceAndRatePlaysOnIt) {
    Probe probe = launch(dir_);
    ASSERT_TRUE(read_until(&probe, "No sound")) << probe.output;
    type(&probe, std::string(DOWN) + ENTER);  // the first named device
    ASSERT_TRUE(read_until(&probe, "Mixing rate")) << probe.output;
    type(&probe, std::string(DOWN) + ENTER);  // 44100 Hz
    ASSERT_TRUE(read_until(&probe, "STOPPED")) << probe.output;
    EXPECT_NE(probe.output.find("RESULT device=1 playing=1 rate=44100 "
                                "name=[System audio output device] terminal=restored"),
              std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("STOPPED device=0"), std::string::npos);
    // The menu used the alternate screen and left it again.
    EXPECT_NE(probe.output.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(probe.output.find("\x1b[?1049l"), std::string::npos);
    EXPECT_TRUE(terminal_is_cooked(probe));
    const int status = finish(&probe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(MenuOnTerminal, EscapeInTheFirstMenuLeavesWithoutDevice) {
    Probe probe = launch(dir_);
    ASSERT_TRUE(read_until(&probe, "No sound")) << probe.output;
    type(&probe, ESCAPE);
    ASSERT_TRUE(read_until(&probe, "STOPPED")) << probe.output;
    EXPECT_NE(probe.output.find("RESULT device=0 playing=0 rate=0 name=[] terminal=restored"),
              std::string::npos) << probe.output;
    EXPECT_TRUE(terminal_is_cooked(probe));
    finish(&probe);
}

// The module loads after the device is chosen: its failure is said after the
// menu is gone, on the restored terminal.
TEST_F(MenuOnTerminal, MissingSongIsSaidAfterTheMenu) {
    std::filesystem::remove(dir_.file("song.it"));
    Probe probe = launch(dir_);
    ASSERT_TRUE(read_until(&probe, "No sound")) << probe.output;
    type(&probe, std::string(ENTER) + ENTER);  // default device, default rate
    ASSERT_TRUE(read_until(&probe, "STOPPED")) << probe.output;
    const size_t left = probe.output.find("\x1b[?1049l");
    const size_t said = probe.output.find("mode13: song.it: missing; playing in silence\r\n");
    ASSERT_NE(said, std::string::npos) << probe.output;
    EXPECT_LT(left, said);
    EXPECT_NE(probe.output.find("RESULT device=1 playing=0 rate=48000 name=[] terminal=restored"),
              std::string::npos) << probe.output;
    finish(&probe);
}

// Ending the program from the menu (Ctrl-C typed, or a signal from outside)
// still gives the terminal back as it was.
TEST_F(MenuOnTerminal, InterruptedMenuRestoresTheTerminal) {
    struct Case {
        const char* what;
        const char* keys;  // typed, or null to send SIGTERM
        int signal;
    };
    for (const Case& c : {Case{"Ctrl-C", "\x03", SIGINT}, Case{"SIGTERM", nullptr, SIGTERM}}) {
        SCOPED_TRACE(c.what);
        Probe probe = launch(dir_);
        ASSERT_TRUE(read_until(&probe, "No sound")) << probe.output;
        type(&probe, DOWN);
        if (c.keys) type(&probe, c.keys);
        else kill(probe.pid, SIGTERM);
        EXPECT_TRUE(read_until(&probe, "\x1b[?1049l")) << probe.output;
        EXPECT_TRUE(terminal_is_cooked(probe));
        const int status = finish(&probe);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(probe.output.find("RESULT"), std::string::npos);
    }
}
