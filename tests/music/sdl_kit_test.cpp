// The music hookup over the SDL sound kit, on SDL's dummy and disk audio
// drivers (no sound card needed).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/sound.h"
#include "show/music.h"
#include "tests/music/music_files.h"

namespace {

// Waits (up to a generous limit, so a slow machine does not fail) until the
// audio thread has delivered at least frames frames.
bool wait_for_frames(uint64_t frames) {
    for (int i = 0; i < 1000; ++i) {
        if (sound_status().frames >= frames) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class SdlKit : public testing::Test {
protected:
    void SetUp() override {
        // The kit asks in the terminal when stdin and stdout are one; these
        // tests want the choice made without asking.
        saved_stdin_ = dup(STDIN_FILENO);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        close(null_fd);
    }
    void TearDown() override {
        stop_music();
        dup2(saved_stdin_, STDIN_FILENO);
        close(saved_stdin_);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
    void use_driver(const char* driver) {
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", disk_file().c_str(), 1);
    }
    std::string disk_file() const { return dir_.file("disk-audio.raw"); }
    std::string song() const { return dir_.file("song.it"); }

    ScratchDir dir_;
    int saved_stdin_ = -1;
};

}  // namespace

TEST_F(SdlKit, SongPlaysUntilStopAndNotAfter) {
    for (const char* driver : {"dummy", "disk"}) {
        SCOPED_TRACE(driver);
        write_bytes(song(), make_it_module());
        use_driver(driver);
        testing::internal::CaptureStderr();
        start_music(song().c_str());
        SoundStatus status = sound_status();
        EXPECT_TRUE(status.device_open);
        EXPECT_TRUE(status.playing);
        EXPECT_EQ(status.rate, 48000);
        EXPECT_EQ(status.last_error, SOUND_OK);
        EXPECT_TRUE(wait_for_frames(24000));

        stop_music();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        status = sound_status();
        EXPECT_FALSE(status.device_open);
        EXPECT_FALSE(status.playing);
        const uint64_t callbacks = status.callbacks;
        EXPECT_GT(callbacks, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(sound_status().callbacks, callbacks);
    }
}

// What reaches the device is the song itself at the show's amplification:
// the disk driver's file matches an offline render sample for sample.
TEST_F(SdlKit, DeviceReceivesTheSongAtTheShowsGain) {
    const std::vector<uint8_t> bytes = make_it_module();
    write_bytes(song(), bytes);
    use_driver("disk");
    start_music(song().c_str());
    ASSERT_TRUE(wait_for_frames(24000));
    stop_music();

    // The device opens paused, and SDL writes silence until sound_start:
    // the file is that silence, then exactly the frames of the callbacks.
    const std::vector<uint8_t> written = read_bytes(disk_file());
    const size_t total = written.size() / (2 * sizeof(float));
    const size_t frames = sound_status().frames;
    ASSERT_GE(frames, 24000u);
    ASSERT_GE(total, frames);
    const size_t paused = total - frames;
    std::vector<float> file(2 * total);
    std::memcpy(file.data(), written.data(), file.size() * sizeof(float));
    EXPECT_TRUE(std::all_of(file.begin(), file.begin() + 2 * paused, [](float v) { return v == 0; }));
    const std::vector<float> heard(file.begin() + 2 * paused, file.end());

    SoundLoadResult result;
    SoundModule* module = sound_module_load_memory(bytes.data(), bytes.size(), &result);
    ASSERT_NE(module, nullptr);
    sound_module_set_amplification(module, MUSIC_AMPLIFICATION);
    std::vector<float> expected(2 * frames);
    for (size_t at = 0; at < frames; at += 1024)
        sound_module_render(module, 48000, expected.data() + 2 * at, std::min<size_t>(1024, frames - at));
    sound_module_free(module);

    size_t mismatches = 0;
    double peak = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (heard[i] != expected[i]) ++mismatches;
        peak = std::max(peak, static_cast<double>(std::fabs(heard[i])));
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(peak, 0.05);
    EXPECT_LT(peak, 1.0);
}

// Every ordinary failure leaves the show in silence with one line saying why,
// and both calls return normally.
TEST_F(SdlKit, BadSongFilesLeaveSilenceWithOneLine) {
    for (const SongFailure& failure : song_failures()) {
        SCOPED_TRACE(failure.what);
        std::filesystem::remove(song());
        if (failure.present) write_bytes(song(), failure.bytes);
        use_driver("dummy");
        testing::internal::CaptureStderr();
        start_music(song().c_str());
        const SoundStatus status = sound_status();
        EXPECT_TRUE(status.device_open);
        EXPECT_FALSE(status.playing);
        EXPECT_NE(status.last_error, SOUND_OK);
        stop_music();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "mode13: " + song() + failure.line_after_name + "\n");
        EXPECT_FALSE(sound_status().device_open);
    }
}

TEST_F(SdlKit, NoAudioDeviceLeavesSilenceWithOneLine) {
    write_bytes(song(), make_it_module());
    use_driver("no-such-audio-driver");
    testing::internal::CaptureStderr();
    start_music(song().c_str());
    const SoundStatus status = sound_status();
    stop_music();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(status.device_open);
    EXPECT_EQ(status.last_error, SOUND_NO_DEVICE);
    EXPECT_EQ(said.rfind("mode13: no audio device (", 0), 0u) << said;
    EXPECT_NE(said.find("); playing in silence\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(SdlKit, StopIsSafeWithoutStartAndTwice) {
    stop_music();
    stop_music();
    write_bytes(song(), make_it_module());
    use_driver("dummy");
    start_music(song().c_str());
    stop_music();
    stop_music();
    EXPECT_FALSE(sound_status().device_open);
}
