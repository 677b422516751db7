// The music hookup over the silent kit of the headless platform: no device,
// but the same one line for a bad song as the SDL kit gives.
#include <gtest/gtest.h>

#include "platform/sound.h"
#include "show/music.h"
#include "tests/music/music_files.h"

TEST(SilentKit, GoodSongLoadsQuietlyAndNothingPlays) {
    ScratchDir dir;
    write_bytes(dir.file("song.it"), make_it_module());
    testing::internal::CaptureStderr();
    start_music(dir.file("song.it").c_str());
    const SoundStatus status = sound_status();
    stop_music();
    stop_music();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(status.device_open);
    EXPECT_FALSE(status.playing);
    EXPECT_EQ(status.last_error, SOUND_OK);
    EXPECT_EQ(status.callbacks, 0u);
}

TEST(SilentKit, BadSongFilesGiveTheSameLineAsWithADevice) {
    ScratchDir dir;
    const std::string song = dir.file("song.it");
    for (const SongFailure& failure : song_failures()) {
        SCOPED_TRACE(failure.what);
        std::filesystem::remove(song);
        if (failure.present) write_bytes(song, failure.bytes);
        testing::internal::CaptureStderr();
        start_music(song.c_str());
        EXPECT_NE(sound_status().last_error, SOUND_OK);
        stop_music();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "mode13: " + song + failure.line_after_name + "\n");
    }
}
