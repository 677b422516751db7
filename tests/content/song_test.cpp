// The show's song: made the same on every run, loads cleanly, lasts, plays
// loud enough without clipping at the show's gain; its instruments are in
// tune and loop without a seam.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "content/pack.h"
#include "content/song.h"
#include "content/synth.h"
#include "platform/sound_module.h"
#include "show/music.h"

namespace {

const std::vector<uint8_t>& song_bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        std::string error;
        EXPECT_TRUE(song_make_file(&b, &error)) << error;
        return b;
    }();
    return bytes;
}

void collect_log(const char* message, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(message ? message : "");
}

// Loads the song with libopenmpt, its log collected.
openmpt_module* load_song(std::vector<std::string>* log) {
    const std::vector<uint8_t>& bytes = song_bytes();
    int error = OPENMPT_ERROR_OK;
    return openmpt_module_create_from_memory2(bytes.data(), bytes.size(), collect_log, log, nullptr, nullptr,
                                              &error, nullptr, nullptr);
}

TEST(Song, IsByteIdenticalOnEveryRunAndOnDisk) {
    std::vector<uint8_t> again;
    std::string error;
    ASSERT_TRUE(song_make_file(&again, &error)) << error;
    EXPECT_EQ(again, song_bytes());

    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "song_pack";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(content_write_song(dir.string(), &error)) << error;
    std::FILE* f = std::fopen((dir / "song.it").string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> on_disk(song_bytes().size() + 1);
    on_disk.resize(std::fread(on_disk.data(), 1, on_disk.size(), f));
    std::fclose(f);
    EXPECT_EQ(on_disk, song_bytes());
    std::filesystem::remove_all(dir);
}

TEST(Song, ReportsAFolderItCannotWriteInto) {
    std::string error;
    const std::string missing = (std::filesystem::path(testing::TempDir()) / "no_such_folder" / "deeper").string();
    EXPECT_FALSE(content_write_song(missing, &error));
    EXPECT_NE(error.find("song.it"), std::string::npos) << error;
}

TEST(Song, LoadsWithoutWarningsAndLastsAMinuteBeforeRepeating) {
    std::vector<std::string> log;
    openmpt_module* mod = load_song(&log);
    ASSERT_NE(mod, nullptr);
    for (const std::string& line : log) ADD_FAILURE() << "libopenmpt says: " << line;
    EXPECT_GE(openmpt_module_get_duration_seconds(mod), 60.0);
    EXPECT_EQ(openmpt_module_get_num_subsongs(mod), 1);
    const char* type = openmpt_module_get_metadata(mod, "type");
    EXPECT_STREQ(type, "it");
    openmpt_free_string(type);
    openmpt_module_destroy(mod);

    // The show's sound kit checks every table and body before playing.
    std::string reason;
    EXPECT_EQ(sound_check_module(song_bytes().data(), song_bytes().size(), &reason), SOUND_OK) << reason;
}

TEST(Song, HasItsChannelsInstrumentsAndSamples) {
    std::vector<std::string> log;
    openmpt_module* mod = load_song(&log);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(openmpt_module_get_num_channels(mod), SONG_CHANNELS);
    std::vector<std::string> samples, instruments;
    for (int i = 0; i < openmpt_module_get_num_samples(mod); ++i) {
        const char* name = openmpt_module_get_sample_name(mod, i);
        samples.push_back(name);
        openmpt_free_string(name);
    }
    for (int i = 0; i < openmpt_module_get_num_instruments(mod); ++i) {
        const char* name = openmpt_module_get_instrument_name(mod, i);
        instruments.push_back(name);
        openmpt_free_string(name);
    }
    const std::vector<std::string> expect_samples = {"kick", "snare", "closed hat", "open hat", "crash",
                                                     "bass", "lead", "pad", "arpeggio"};
    EXPECT_EQ(samples, expect_samples);
    const std::vector<std::string> expect_instruments = {"kick", "snare", "closed hat", "open hat", "crash",
                                                         "bass", "bass long", "lead", "pad", "arpeggio"};
    EXPECT_EQ(instruments, expect_instruments);
    openmpt_module_destroy(mod);
}

TEST(Song, PlaysAudiblyWithoutClippingAtTheShowsGain) {
    // The show mixes at 48000 Hz unless the device menu asks for another
    // rate; the peaks move a little with it.
    for (const int rate : {48000, 44100}) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        std::vector<std::string> log;
        openmpt_module* mod = load_song(&log);
        ASSERT_NE(mod, nullptr);
        openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_MASTERGAIN_MILLIBEL,
                                        sound_gain_millibel(MUSIC_AMPLIFICATION));
        // One pass, in windows of 0.5 s: none silent, and the whole never at
        // or past full scale. libopenmpt's float output is not clamped, so a
        // clipping mix shows as values past 1.
        const size_t window = rate / 2;
        std::vector<float> buffer(2 * window);
        double peak = 0, total2 = 0, quietest = 1;
        size_t frames = 0;
        for (;;) {
            const size_t got = openmpt_module_read_interleaved_float_stereo(mod, rate, window, buffer.data());
            if (got == 0) break;
            double sum2 = 0;
            for (size_t i = 0; i < 2 * got; ++i) {
                ASSERT_TRUE(std::isfinite(buffer[i]));
                peak = std::max(peak, static_cast<double>(std::fabs(buffer[i])));
                sum2 += buffer[i] * buffer[i];
            }
            total2 += sum2;
            if (got == window) quietest = std::min(quietest, std::sqrt(sum2 / (2 * got)));
            frames += got;
        }
        openmpt_module_destroy(mod);
        EXPECT_GE(frames, static_cast<size_t>(60 * rate));
        EXPECT_LT(peak, 1.0);
        EXPECT_GT(peak, 0.5);  // uses the range it has
        EXPECT_GT(std::sqrt(total2 / (2 * frames)), 0.08);
        EXPECT_GT(quietest, 0.01);  // no half second falls silent
    }
}

// Fundamental in cycles per sample of a periodic stretch of pcm, from the
// first strong peak of its autocorrelation.
double cycles_per_sample(const std::vector<int16_t>& pcm, size_t begin, size_t length, int min_lag, int max_lag) {
    double best = -1;
    int best_lag = 0;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
        double sum = 0;
        for (size_t i = begin; i < begin + length; ++i) sum += static_cast<double>(pcm[i]) * pcm[i + lag];
        if (sum > best) {
            best = sum;
            best_lag = lag;
        }
    }
    return 1.0 / best_lag;
}

TEST(Synth, TonalInstrumentsSoundC5AtTheirRate) {
    // Played at c5_speed each loop must sound C-5 (261.6 Hz), or the bass,
    // lead, pad and arpeggio fall out of tune with each other.
    const struct {
        const char* name;
        SynthSample sample;
    } cases[] = {{"bass", synth_bass()}, {"lead", synth_lead()}, {"pad", synth_pad()}, {"arp", synth_arp()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SynthSample& s = c.sample;
        ASSERT_TRUE(s.loop);
        ASSERT_LE(s.loop_end, s.pcm.size());
        // Expected period in samples at the sample's own rate.
        const double period = s.c5_speed / SYNTH_C5_HZ;
        const int lo = static_cast<int>(period * 0.9), hi = static_cast<int>(period * 1.1) + 1;
        // The loop as it plays, over and over.
        std::vector<int16_t> played;
        while (played.size() < 2048 + static_cast<size_t>(hi))
            played.insert(played.end(), s.pcm.begin() + s.loop_begin, s.pcm.begin() + s.loop_end);
        const double measured = 1.0 / cycles_per_sample(played, 0, 2048, lo, hi);
        EXPECT_NEAR(measured, period, period * 0.012);
    }
}

TEST(Synth, LoopsJoinWithoutAStepAndOneShotsEndInSilence) {
    for (const SynthSample& s : {synth_bass(), synth_lead(), synth_pad(), synth_arp()}) {
        // The jump from the loop's last sample back to its first is no
        // bigger than the largest step inside the loop.
        int largest = 0;
        for (uint32_t i = s.loop_begin + 1; i < s.loop_end; ++i)
            largest = std::max(largest, std::abs(s.pcm[i] - s.pcm[i - 1]));
        EXPECT_LE(std::abs(s.pcm[s.loop_begin] - s.pcm[s.loop_end - 1]), largest);
        EXPECT_GT(largest, 0);
    }
    for (const SynthSample& s : {synth_kick(), synth_snare(), synth_closed_hat(), synth_open_hat(), synth_crash()}) {
        ASSERT_FALSE(s.pcm.empty());
        EXPECT_FALSE(s.loop);
        EXPECT_EQ(s.pcm.back(), 0);
        int peak = 0;
        for (int16_t v : s.pcm) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 25000);  // normalised near full scale
    }
}

}  // namespace
