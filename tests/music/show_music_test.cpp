// The whole show on the headless platform with the real SDL sound kit on
// SDL's dummy audio driver: the song plays while the show runs and stops
// with it; a bad "song.it" leaves the show running to its end in silence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "content/pack.h"
#include "platform/headless.h"
#include "platform/sound.h"
#include "show/script.h"
#include "tests/music/music_files.h"

namespace {

struct ShowRun {
    int exit_code = -1;
    int64_t screen_copies = 0;
    std::string said;           // stderr
    bool played_during = false;  // the kit was playing at the first presentation
    SoundStatus after;
};

class ShowWithMusic : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(content_write_pictures(dir_.path.string(), &error)) << error;
        ASSERT_TRUE(content_write_song(dir_.path.string(), &error)) << error;
        song_ = read_bytes(dir_.file("song.it"));
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        headless_reset();
    }

    ShowRun run() {
        ShowRun result;
        headless_reset();
        headless_set_present_callback([&](const HeadlessPresentation& p) {
            if (p.number == 1) result.played_during = sound_status().playing;
        });
        const std::string here = std::filesystem::current_path().string();
        std::filesystem::current_path(dir_.path);
        // No terminal on stdin: the default device is taken without asking.
        const int saved_stdin = dup(STDIN_FILENO);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        close(null_fd);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        result.exit_code = show_main();
        testing::internal::GetCapturedStdout();
        result.said = testing::internal::GetCapturedStderr();
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
        std::filesystem::current_path(here);
        result.screen_copies = headless_stats().screen_copies;
        result.after = sound_status();
        headless_set_present_callback({});
        return result;
    }

    ScratchDir dir_;
    std::vector<uint8_t> song_;
};

}  // namespace

TEST_F(ShowWithMusic, SongPlaysThroughTheShowAndStopsWithIt) {
    const ShowRun run = this->run();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.said, "");
    EXPECT_TRUE(run.played_during);
    EXPECT_FALSE(run.after.device_open);
    EXPECT_GT(run.after.callbacks, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sound_status().callbacks, run.after.callbacks);
}

TEST_F(ShowWithMusic, BadSongFilesLeaveTheShowRunningToItsEnd) {
    const ShowRun good = run();
    EXPECT_EQ(good.screen_copies, 1936);  // the whole show, no key pressed
    std::vector<uint8_t> half = song_;
    half.resize(half.size() / 2);
    const std::string text = "song.it was here\n";
    struct Case {
        const char* what;
        bool present;
        std::vector<uint8_t> bytes;
        std::string said_start;
    };
    const Case cases[] = {
        {"missing", false, {}, "mode13: song.it: missing; playing in silence\n"},
        {"text file", true, std::vector<uint8_t>(text.begin(), text.end()),
         "mode13: song.it: not an Impulse Tracker module"},
        {"the pack's song cut in half", true, half, "mode13: song.it: truncated module ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir_.file("song.it"));
        if (c.present) write_bytes(dir_.file("song.it"), c.bytes);
        const ShowRun run = this->run();
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.screen_copies, good.screen_copies);
        EXPECT_EQ(run.said.rfind(c.said_start, 0), 0u) << run.said;
        EXPECT_EQ(std::count(run.said.begin(), run.said.end(), '\n'), 1) << run.said;
        EXPECT_FALSE(run.played_during);
        EXPECT_FALSE(run.after.device_open);
    }
}

// Escape held from the end of the logo ripple: the renderer ends the whole
// program during the first 3D frame, and the ending steps stop the music.
TEST_F(ShowWithMusic, EscapeInASceneFrameStopsTheMusicToo) {
    std::string error;
    ASSERT_TRUE(content_write_scenes(dir_.path.string(), &error)) << error;
    headless_reset();
    headless_key_at_copy(RIPPLE_FRAMES, 1);
    bool played_to_the_last_picture = false;
    headless_set_present_callback([&](const HeadlessPresentation&) {
        played_to_the_last_picture = sound_status().playing;
    });
    const std::string here = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_.path);
    testing::internal::CaptureStdout();
    const int exit_code = show_main();
    testing::internal::GetCapturedStdout();
    std::filesystem::current_path(here);
    headless_set_present_callback({});
    EXPECT_EQ(exit_code, 0);
    EXPECT_LT(headless_stats().screen_copies, 1936) << headless_stats().screen_copies;
    EXPECT_TRUE(played_to_the_last_picture);
    const SoundStatus after = sound_status();
    EXPECT_FALSE(after.device_open);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sound_status().callbacks, after.callbacks);
}
