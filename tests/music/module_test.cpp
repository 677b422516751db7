// Checking, loading and rendering Impulse Tracker modules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "platform/sound_module.h"
#include "tests/music/music_files.h"

namespace {

// Stores v little-endian in four bytes from at on, whatever the host's byte order: 65 becomes 41
// 00 00 00 in hex. The vector does not grow, so at + 4 must not pass its size.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The two-byte counterpart of put32, with the same demand that the bytes already exist.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Loudness of a rendered buffer in sample units, where full scale is 1.0. Both fields stay 0 for
// an empty buffer.
struct Level {
    double peak = 0;
    double rms = 0;
};

// Takes both channels of the interleaved buffer together, so one loud channel is enough to raise
// the peak. The sum is kept in double so that thousands of small squares do not lose precision.
Level measure(const std::vector<float>& samples) {
    Level level;
    double sum = 0;
    for (float v : samples) {
        level.peak = std::max(level.peak, static_cast<double>(std::fabs(v)));
        sum += static_cast<double>(v) * v;
    }
    level.rms = samples.empty() ? 0 : std::sqrt(sum / samples.size());
    return level;
}

// Loads a module from memory and returns its first frames at 48000 Hz as interleaved stereo, two
// floats per frame. A failed load is recorded with EXPECT because the fatal ASSERT macros cannot
// be used in a function that returns a value.
std::vector<float> render(const std::vector<uint8_t>& bytes, int amplification, size_t frames) {
    SoundLoadResult result;
    SoundModule* module = sound_module_load_memory(bytes.data(), bytes.size(), &result);
    EXPECT_NE(module, nullptr) << result.reason;
    // 99 is far outside full scale, so frames the renderer left unwritten would show up as an
    // absurd peak instead of passing for silence.
    std::vector<float> out(2 * frames, 99.0f);
    if (!module) return out;
    sound_module_set_amplification(module, amplification);
    sound_module_render(module, 48000, out.data(), frames);
    sound_module_free(module);
    return out;
}

}  // namespace

TEST(ModuleCheck, CompleteModuleLoadsAndSounds) {
    const std::vector<uint8_t> bytes = make_it_module();
    // Starts non-empty to prove that a successful check clears the reason.
    std::string reason = "unset";
    EXPECT_EQ(sound_check_module(bytes.data(), bytes.size(), &reason), SOUND_OK);
    EXPECT_EQ(reason, "");
    const Level level = measure(render(bytes, 100, 4800));
    EXPECT_GT(level.rms, 0.01);
}

// Whatever the cut, only the whole file may pass; libopenmpt never sees a
// cut file.
TEST(ModuleCheck, EveryCutOfTheModuleIsRefused) {
    // The sample data runs to the last byte of the fixture, so even a cut of one byte removes
    // something the check needs.
    const std::vector<uint8_t> full = make_it_module();
    for (size_t size = 0; size < full.size(); ++size) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + size);
        SoundLoadResult result;
        SoundModule* module = sound_module_load_memory(cut.data(), cut.size(), &result);
        EXPECT_EQ(module, nullptr) << "cut at " << size;
        sound_module_free(module);
        // With fewer than four bytes the IMPM signature cannot be complete, so the file is not
        // recognised at all. From four bytes on it is recognised, and the fault becomes the
        // missing rest.
        EXPECT_EQ(result.error, size < 4 ? SOUND_NOT_IMPULSE_TRACKER : SOUND_TRUNCATED)
            << "cut at " << size;
    }
}

TEST(ModuleCheck, DamagedModulesAreReportedByWhatIsWrong) {
    const ItFixtureLayout at = it_fixture_layout();
    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&, const ItFixtureLayout&);
        SoundError error;
        const char* reason;
    };
    // The fixed offsets follow the file's layout: counts of orders, instruments, samples and
    // patterns at 32, 34, 36 and 38, and the order list at 192. With two orders and no
    // instruments, the offset table starts at 194 with the sample's entry, and the pattern's entry
    // follows at 198. The sample header holds flags at 18, length in frames at 48 and data pointer
    // at 72. The body is 64 frames of 16 bits, 128 bytes, so a length of 65 already needs 130.
    const Case cases[] = {
        {"wrong signature", [](auto& b, auto&) { b[3] = 'X'; }, SOUND_NOT_IMPULSE_TRACKER,
         "no IMPM signature"},
        {"offset tables past the end", [](auto& b, auto&) { put16(b, 36, 0xFFFF); },
         SOUND_TRUNCATED, "the offset table ends past the end of the file"},
        {"sample header past the end",
         [](auto& b, auto& l) { put32(b, 194, static_cast<uint32_t>(l.size - 40)); },
         SOUND_TRUNCATED, "sample 1 ends past the end of the file"},
        {"sample longer than its data",
         [](auto& b, auto& l) { put32(b, l.sample_header + 48, 65); }, SOUND_TRUNCATED,
         "sample 1's data ends past the end of the file"},
        {"sample data at the far end of the address range",
         [](auto& b, auto& l) {
             // Pointer and length are both at their maximum, so the end, 4294967295 + 2 x
             // 4294967295, does not fit in 32 bits. The check must still place it past the file.
             put32(b, l.sample_header + 72, 0xFFFFFFFF);
             put32(b, l.sample_header + 48, 0xFFFFFFFF);
         },
         SOUND_TRUNCATED, "sample 1's data ends past the end of the file"},
        {"stereo sample needs twice the data",
         [](auto& b, auto& l) { b[l.sample_header + 18] |= 0x04; }, SOUND_TRUNCATED,
         "sample 1's data ends past the end of the file"},
        {"compressed sample whose first block runs past the end",
         [](auto& b, auto& l) {
             // Flag 0x08 marks the body as compressed, so its first two bytes are now read as the
             // length of a block. That block would need 2 + 200 bytes where 128 remain.
             b[l.sample_header + 18] |= 0x08;
             put16(b, l.sample_data, 200);
         },
         SOUND_TRUNCATED, "sample 1's data ends past the end of the file"},
        // Empty blocks cost two bytes each but would each decode to 16384
        // samples: 64 of them cannot hold a million.
        {"compressed sample longer than its blocks can hold",
         [](auto& b, auto& l) {
             // Zeroing the body turns its 128 bytes into 64 blocks of length 0. Each block header
             // fits in the file, so only the claimed length of 64 x 16384 = 1048576 frames gives
             // the damage away.
             b[l.sample_header + 18] |= 0x08;
             std::fill(b.begin() + static_cast<long>(l.sample_data), b.end(), 0);
             put32(b, l.sample_header + 48, 64 * 0x4000);
         },
         SOUND_TRUNCATED, "sample 1's data ends past the end of the file"},
        {"pattern longer than the file",
         [](auto& b, auto& l) { put16(b, l.pattern, 0x7FFF); }, SOUND_TRUNCATED,
         "pattern 0 ends past the end of the file"},
        {"instrument past the end in instrument mode",
         [](auto& b, auto&) {
             put16(b, 44, 0x000D);  // use instruments
             put16(b, 34, 1);       // one instrument: its offset is now the first table entry
         },
         SOUND_TRUNCATED, "instrument 1 ends past the end of the file"},
        // Things that look wrong but are not read are no reason to refuse.
        {"sample without data keeps a stray pointer",
         [](auto& b, auto& l) {
             // Clearing flag 0x01 says that the sample has no data, which makes the pointer set
             // next meaningless.
             b[l.sample_header + 18] &= static_cast<uint8_t>(~0x01);
             put32(b, l.sample_header + 72, 0xFFFFFFF0);
         },
         SOUND_OK, ""},
        {"pattern offset 0 is an empty pattern", [](auto& b, auto&) { put32(b, 198, 0); },
         SOUND_OK, ""},
        {"compressed sample whose one block fits",
         [](auto& b, auto& l) {
             // The counterpart of the overlong block above: 2 + 126 bytes end exactly at the end
             // of the file, which is still allowed.
             b[l.sample_header + 18] |= 0x08;
             put16(b, l.sample_data, static_cast<uint16_t>(l.size - l.sample_data - 2));
         },
         SOUND_OK, ""},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so faults do not add up and the reported reason belongs
        // to this case alone.
        std::vector<uint8_t> bytes = make_it_module();
        c.damage(bytes, at);
        std::string reason;
        EXPECT_EQ(sound_check_module(bytes.data(), bytes.size(), &reason), c.error) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

// A module of count samples whose headers all point at one header, and so
// at one body of 1024 16-bit frames.
std::vector<uint8_t> module_sharing_one_sample(uint16_t count) {
    // Only the 192-byte file header and the 80-byte sample header are taken from the fixture; the
    // counts, offsets and lengths in them are overwritten to suit the new layout.
    const std::vector<uint8_t> fixture = make_it_module();
    const ItFixtureLayout at = it_fixture_layout();
    // The table follows the single order byte directly. It holds nothing but sample offsets, since
    // the instrument and pattern counts are set to 0 below.
    const size_t offsets = 192 + 1;
    const size_t header = offsets + 4u * count;
    const size_t body = header + 80;
    // The size is 193 + 4 x count + 80 + 2048 bytes, so each further sample adds only four bytes
    // to the file but 2048 to what it decodes to.
    std::vector<uint8_t> b(body + 2 * 1024, 0);
    std::copy(fixture.begin(), fixture.begin() + 192, b.begin());
    put16(b, 32, 1);  // one order: the end marker
    put16(b, 34, 0);
    put16(b, 36, count);
    put16(b, 38, 0);
    b[192] = 255;
    for (uint16_t i = 0; i < count; ++i) put32(b, offsets + 4u * i, static_cast<uint32_t>(header));
    std::copy(fixture.begin() + static_cast<long>(at.sample_header),
              fixture.begin() + static_cast<long>(at.sample_header) + 80, b.begin() + static_cast<long>(header));
    put32(b, header + 48, 1024);
    // The loop end moves with the length, so that it does not keep the value that belonged to the
    // fixture's shorter body.
    put32(b, header + 56, 1024);
    put32(b, header + 72, static_cast<uint32_t>(body));
    return b;
}

// Sharing a body is no fault in itself, but the samples may not decode to
// more than the densest compression could pack into the file (16 bytes per
// byte): libopenmpt would allocate every copy.
TEST(ModuleCheck, SamplesSharingOneBodyAreRefusedPastWhatTheFileCanHold) {
    // 16 copies decode to 32768 bytes, below the limit of 16 x 2385 = 38160 for this file.
    const std::vector<uint8_t> few = module_sharing_one_sample(16);
    std::string reason;
    EXPECT_EQ(sound_check_module(few.data(), few.size(), &reason), SOUND_OK) << reason;

    // 32 x 2048 bytes from a file of 2449: the 20th copy passes 16 x 2449.
    const std::vector<uint8_t> many = module_sharing_one_sample(32);
    // 19 copies make 38912 bytes and still fit under 39184; the 20th brings the sum to 40960. The
    // reason names the sample at which the running total first passes the limit.
    EXPECT_EQ(sound_check_module(many.data(), many.size(), &reason), SOUND_TRUNCATED);
    EXPECT_EQ(reason, "samples 1 to 20 decode to more than the file can hold");
}

TEST(ModuleCheck, TextIsNotAModule) {
    // The text shares its first three bytes with the signature, so a check that compared fewer
    // than four would take it for a module. The length passed below leaves out the terminating
    // zero.
    const char text[] = "IMP is a word, but this is a README.\n";
    SoundLoadResult result;
    EXPECT_EQ(sound_module_load_memory(reinterpret_cast<const uint8_t*>(text), sizeof text - 1, &result),
              nullptr);
    EXPECT_EQ(result.error, SOUND_NOT_IMPULSE_TRACKER);
}

// Whatever stands under the name, loading returns at once with a reason.
TEST(ModuleFile, OnlyARegularFileIsRead) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("folder.it"));
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // A loader that opened it that way before looking at the file type would hang this test.
    ASSERT_EQ(mkfifo(dir.file("pipe.it").c_str(), 0600), 0);
    write_bytes(dir.file("song.it"), make_it_module());
    struct Case {
        std::string name;
        SoundError error;
        const char* reason;
    };
    const Case cases[] = {
        {dir.file("absent.it"), SOUND_NO_FILE, "missing"},
        {dir.file("folder.it"), SOUND_NO_FILE, "not a regular file"},
        {dir.file("pipe.it"), SOUND_NO_FILE, "not a regular file"},
        {dir.file("song.it"), SOUND_OK, ""},
    };
    for (const Case& c : cases) {
        SoundLoadResult result;
        SoundModule* module = sound_module_load_file(c.name.c_str(), &result);
        EXPECT_EQ(module != nullptr, c.error == SOUND_OK) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.reason, c.reason) << c.name;
        // Reached with a null module in each case but the last, so freeing null must do nothing.
        sound_module_free(module);
    }
}

// The show's amplification of 200 is +3 dB over the module's own mix: the
// RMS grows by the square root of 2.
TEST(ModuleRender, AmplificationIsALoudnessRatio) {
    // Both renders start at the beginning of the same song and cover the same 0.2 seconds, so the
    // notes cancel out of the ratio and only the gain remains.
    const std::vector<uint8_t> bytes = make_it_module();
    const Level unity = measure(render(bytes, 100, 9600));
    const Level show = measure(render(bytes, 200, 9600));
    EXPECT_NEAR(show.rms / unity.rms, std::sqrt(2.0), 0.01);
    EXPECT_LT(measure(render(bytes, 0, 9600)).peak, 1e-4);  // -100 dB: inaudible
}

TEST(ModuleRender, OutputStaysWithinFullScale) {
    // The loudest fixture is amplified 1000 times over unity, about +30 dB, so the output can stay
    // within range only if the renderer limits it.
    ItFixture loud;
    loud.mix_volume = 128;
    loud.amplitude = 32767;
    const std::vector<float> out = render(make_it_module(loud), 100000, 9600);
    const Level level = measure(out);
    EXPECT_LE(level.peak, 1.0);
    EXPECT_GT(level.rms, 0.5);  // pushed into the limit, not muted
}

TEST(ModuleRender, SongRepeatsForever) {
    const std::vector<uint8_t> bytes = make_it_module();
    SoundLoadResult result;
    SoundModule* module = sound_module_load_memory(bytes.data(), bytes.size(), &result);
    ASSERT_NE(module, nullptr);
    // The length must exceed 0.5 seconds so that the tenth of a second examined below lies well
    // inside the third pass.
    const double duration = sound_module_duration(module);
    ASSERT_GT(duration, 0.5);
    // Render three passes and look at the last tenth of a second.
    const size_t frames = static_cast<size_t>(3 * duration * 48000);
    // The buffer starts as zeros, so if rendering stopped at the end of the song the tail would
    // measure as silence and fail the test.
    std::vector<float> out(2 * frames);
    sound_module_render(module, 48000, out.data(), frames);
    // 4800 frames of two floats are the last 0.1 seconds at 48000 Hz.
    const std::vector<float> tail(out.end() - 2 * 4800, out.end());
    EXPECT_GT(measure(tail).rms, 0.01);
    sound_module_free(module);
}

TEST(ModuleRender, WithoutAModuleItIsSilence) {
    // Filled with a non-zero value, so the test passes only if the call writes zeros over all 32
    // stereo frames; returning early would leave the 5.0 in place.
    std::vector<float> out(64, 5.0f);
    sound_module_render(nullptr, 48000, out.data(), 32);
    EXPECT_EQ(measure(out).peak, 0.0);
}
