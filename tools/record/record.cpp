// mode13-record: the whole show on the headless platform and its virtual
// clock, written as a video with its music (one frame per retrace, 70 per
// second, scaled to 4:3) or as PNG stills of every Nth presentation.
//
//   mode13-record [--data DIR] [--video OUT.mp4] [--stills DIR --every N]
//                 [--hashes FILE] [--escape-at SECONDS]
//
// --escape-at presses Escape at that show time and keeps it down. --hashes
// writes one line per presentation, the hash of its screen and palette as 16
// lower-case hex digits, so that another build of the show (the web one) can
// be compared with this one frame for frame.
//
// The song is rendered offline for the same length of show time and muxed
// with the picture by ffmpeg. The last line on stdout sums the run up:
// "presents P, screen copies C, show time T s".
#include <signal.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/sound_module.h"
#include "mode13/version.h"
#include "show/data_folder.h"
#include "show/music.h"
#include "show/script.h"
#include "tools/record/spawn.h"

namespace {

// Two columns for each source column and, on average, 2.4 rows for each source row: 640 / 320 = 2
// and 480 / 200 = 2.4, which gives the ratio of 1.2.
constexpr int VIDEO_WIDTH = 640;   // 320x200 shown at 4:3: pixels 1.2 times as tall as wide
constexpr int VIDEO_HEIGHT = 480;
constexpr int AUDIO_RATE = 48000;

// An empty path means that this output was not asked for, so the paths have to stay empty until
// the user names one. A negative escape_at means that Escape is never pressed.
struct RecordOptions {
    std::string data_dir;
    std::string video_path;
    std::string stills_dir;
    std::string hashes_path;
    long every = 1;
    double escape_at = -1.0;
};

// Shared by main and the presentation callback. main sizes the two pixel buffers before the show
// starts and on_present only overwrites them. The two failure flags stay set once raised: the
// callback has no way to stop the show, so it records the trouble and main reports it after the
// show has ended.
struct RecordState {
    RecordOptions options;
    SpawnedProcess encoder;
    bool encoder_failed = false;
    bool stills_failed = false;
    FILE* hashes = nullptr;
    std::vector<uint8_t> rgb;  // one 320x200 frame, 8-bit RGB
    std::vector<uint8_t> still;
    std::string still_error;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "mode13-record: %s\n", message.c_str());
    return 1;
}

// Accepts the text only when strtod uses it up completely, so "12x" and an empty string fail.
// errno is cleared first because strtod sets it on a range error but does not reset it on success.
// "inf" and "nan" parse, but isfinite turns them away. On failure *out keeps its old value.
bool parse_number(const char* text, double* out) {
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

// Returns "" on success, else the reason.
std::string parse_options(int argc, char** argv, RecordOptions* options) {
    bool every_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the argument after the option and moves i on to it, so the loop does not read the
        // value as an option of its own. Gives nullptr when the option is the last argument.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        const char* v = nullptr;
        if (arg == "--data") {
            if (!(v = value("--data"))) return "--data needs a folder";
            options->data_dir = v;
        } else if (arg == "--video") {
            if (!(v = value("--video"))) return "--video needs a file name";
            options->video_path = v;
        } else if (arg == "--stills") {
            if (!(v = value("--stills"))) return "--stills needs a folder";
            options->stills_dir = v;
        } else if (arg == "--hashes") {
            if (!(v = value("--hashes"))) return "--hashes needs a file name";
            options->hashes_path = v;
        } else if (arg == "--every") {
            double n = 0;
            // The upper bound is tested before the cast to long, so the cast cannot overflow.
            // "1e3" passes as 1000, "2.5" fails the floor test and "0" fails n < 1.
            if (!(v = value("--every")) || !parse_number(v, &n) || n < 1 || n != std::floor(n) ||
                n > 1e9)
                return "--every needs a whole number of 1 or more";
            options->every = static_cast<long>(n);
            every_given = true;
        } else if (arg == "--escape-at") {
            double s = 0;
            // Negative times are refused here, which keeps the default of -1 free to mean that no
            // key press was asked for.
            if (!(v = value("--escape-at")) || !parse_number(v, &s) || s < 0)
                return "--escape-at needs a show time in seconds";
            options->escape_at = s;
        } else {
            return "unknown option '" + arg + "' (try --help)";
        }
    }
    // Tested after the loop, so --every may stand before or after --stills.
    if (every_given && options->stills_dir.empty()) return "--every goes with --stills";
    return "";
}

// main moves to the data folder later on, so output paths are tied to the starting folder before
// that. An empty path is returned as it is, because it stands for an output not asked for. When
// the lookup fails, the path is used as typed.
std::string absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

// 6-bit palette components as the display shows them in 8 bits.
uint8_t expand_component(uint8_t v) {
    // Repeating the top two bits in the low ones stretches 0..63 over the full 0..255: 63 gives
    // 252 | 3 = 255, 32 gives 128 | 2 = 130 and 0 stays 0. A plain shift would stop at 252.
    v &= 63;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// Expands the 256 palette entries once, so that the 64000 pixels need only a lookup. The colour of
// index 2 is at lut[6] to lut[8]. rgb must have room for 192000 bytes.
void frame_to_rgb(const uint8_t* screen, const uint8_t* palette, uint8_t* rgb) {
    uint8_t lut[768];
    for (int i = 0; i < 768; ++i) lut[i] = expand_component(palette[i]);
    for (int i = 0; i < 64000; ++i) {
        const uint8_t* c = lut + 3 * screen[i];
        rgb[3 * i] = c[0];
        rgb[3 * i + 1] = c[1];
        rgb[3 * i + 2] = c[2];
    }
}

// Nearest-neighbour scaling of a 320x200 RGB frame to 640x480.
void scale_to_video(const uint8_t* rgb, uint8_t* out) {
    // The integer division picks the source row: output rows 0 to 2 read row 0, rows 3 and 4 read
    // row 1, and row 479 reads 479 * 200 / 480 = 199, the last one. Columns work the same way, two
    // for each source column.
    for (int y = 0; y < VIDEO_HEIGHT; ++y) {
        const uint8_t* row = rgb + (y * 200 / VIDEO_HEIGHT) * 320 * 3;
        uint8_t* target = out + y * VIDEO_WIDTH * 3;
        for (int x = 0; x < VIDEO_WIDTH; ++x) {
            const uint8_t* c = row + (x * 320 / VIDEO_WIDTH) * 3;
            target[3 * x] = c[0];
            target[3 * x + 1] = c[1];
            target[3 * x + 2] = c[2];
        }
    }
}

// Runs once for each presentation while the show is going. The hash line is written first and does
// not depend on the picture outputs. The RGB conversion is skipped when neither a still nor a
// video frame is wanted, and is shared when both are.
void on_present(RecordState* state, const HeadlessPresentation& p) {
    if (state->hashes)
        std::fprintf(state->hashes, "%016llx\n", static_cast<unsigned long long>(p.hash));
    // Counting starts from presentation 1, so with --every 3 the numbers 1, 4 and 7 are kept.
    bool want_still = !state->options.stills_dir.empty() && !state->stills_failed &&
                      (p.number - 1) % state->options.every == 0;
    bool want_video = state->encoder.input && !state->encoder_failed;
    if (!want_still && !want_video) return;
    frame_to_rgb(p.screen, p.palette, state->rgb.data());
    if (want_video) {
        // The encoder gets the unscaled 320x200 frame, as its own filter does the scaling. A short
        // write means that the pipe is broken; the flag then keeps later frames away from it.
        if (std::fwrite(state->rgb.data(), 1, state->rgb.size(), state->encoder.input) !=
            state->rgb.size())
            state->encoder_failed = true;
    }
    if (want_still) {
        scale_to_video(state->rgb.data(), state->still.data());
        char name[64];
        // Six digits with leading zeros keep the files in show order when sorted by name.
        std::snprintf(name, sizeof name, "/still-%06lld.png", static_cast<long long>(p.number));
        std::string path = state->options.stills_dir + name;
        if (!stbi_write_png(path.c_str(), VIDEO_WIDTH, VIDEO_HEIGHT, 3, state->still.data(),
                            VIDEO_WIDTH * 3)) {
            // The first failure keeps its reason and ends the stills, while the show and the other
            // outputs go on.
            state->stills_failed = true;
            state->still_error = path + ": cannot be written";
        }
    }
}

// Writes the 44-byte header and then the samples, which must be interleaved stereo floats. The
// RIFF size counts what follows its own field: 36 more header bytes plus the data.
bool write_wav_float(const std::string& path, const std::vector<float>& samples, int rate) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    uint32_t data_bytes = static_cast<uint32_t>(samples.size() * sizeof(float));
    std::fwrite("RIFF", 1, 4, file);
    u32(36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    u32(16);
    u16(3);  // IEEE float
    u16(2);
    u32(static_cast<uint32_t>(rate));
    // Bytes per second: two channels of 4 bytes make 8 bytes a frame, so 48000 frames give 384000.
    // The block size written next is the same 8.
    u32(static_cast<uint32_t>(rate) * 8);
    u16(8);
    u16(32);
    std::fwrite("data", 1, 4, file);
    u32(data_bytes);
    bool ok = std::fwrite(samples.data(), sizeof(float), samples.size(), file) == samples.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since buffered data may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

// Renders "song.it" from the data folder for the given length of show time.
// False (with a reason) when there is no playable song: the video is then silent.
bool render_song(double seconds, std::vector<float>* samples, std::string* reason) {
    SoundLoadResult result;
    // The bare file name relies on main having made the data folder the current one.
    SoundModule* module = sound_module_load_file("song.it", &result);
    if (!module) {
        *reason = sound_failure_line("song.it", result.error, result.reason);
        return false;
    }
    sound_module_set_amplification(module, MUSIC_AMPLIFICATION);
    // Ten seconds give 480000 frames, or 960000 floats for two channels. The buffer starts as
    // zeros, so anything the renderer leaves untouched is silence.
    size_t frames = static_cast<size_t>(std::llround(seconds * AUDIO_RATE));
    samples->assign(frames * 2, 0.0f);
    sound_module_render(module, AUDIO_RATE, samples->data(), frames);
    sound_module_free(module);
    return true;
}

}  // namespace

const char* const USAGE =
    "usage: mode13-record [--data DIR] [--video OUT.mp4] [--stills DIR --every N] "
    "[--hashes FILE] [--escape-at SECONDS]\n"
    "Runs the whole show on a virtual clock and writes it as a video with its song,\n"
    "as PNG stills or as screen hashes; the last line says what it made.\n"
    "  --data DIR         the content pack folder (default: the current folder when it\n"
    "                     holds the pack, else the installed pack)\n"
    "  --video OUT.mp4    the show as video, 70 frames per second at 640x480, with its song\n"
    "  --stills DIR       PNG stills of every Nth presentation (--every N, default 1)\n"
    "  --hashes FILE      one line per presentation: the 64-bit FNV-1a hash of its screen\n"
    "                     then its palette, as 16 lower-case hex digits\n"
    "  --escape-at S      Escape goes down at show time S seconds and stays down\n"
    "  --help             this text\n"
    "  --version          the program's version\n";

int main(int argc, char** argv) {
    // Looked for in a pass of their own before the options are parsed, so --help works even next
    // to an option that parse_options would refuse.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("mode13-record %s\n", MODE13_VERSION);
            return 0;
        }
    }
    RecordState state;
    std::string problem = parse_options(argc, argv, &state.options);
    if (!problem.empty()) return fail(problem);
    RecordOptions& options = state.options;
    options.video_path = absolute(options.video_path);
    options.stills_dir = absolute(options.stills_dir);
    options.hashes_path = absolute(options.hashes_path);

    std::string ffmpeg;
    // Checked before the show runs, so a missing encoder is reported at once and not after the
    // whole run.
    if (!options.video_path.empty()) {
        ffmpeg = record_find_program("ffmpeg");
        if (ffmpeg.empty())
            return fail("ffmpeg not found: install it (apt-get install ffmpeg) to write a video, "
                        "or use --stills DIR");
    }
    if (!options.stills_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.stills_dir, ec);
        // The error code decides, not the return value, because create_directories also returns
        // false when the folder is already there.
        if (ec) return fail(options.stills_dir + ": " + ec.message());
    }
    ShowDataFolder data;
    std::string missing;
    // The folder given with --data may be relative to the starting folder, so it is looked up
    // before chdir. Afterwards files such as song.it open by bare name.
    if (!show_find_data(options.data_dir, &data, &missing)) return fail(missing);
    if (data.source != SHOW_DATA_CURRENT && chdir(data.path.c_str()) != 0)
        return fail(data.path + ": " + std::strerror(errno));

    if (!options.hashes_path.empty()) {
        // Opened only once the data folder is found, so a wrong --data leaves an earlier hash file
        // as it was.
        state.hashes = std::fopen(options.hashes_path.c_str(), "w");
        if (!state.hashes) return fail(options.hashes_path + ": " + std::strerror(errno));
    }

    // Without this, writing to an encoder that has exited would kill this process. Ignored, the
    // signal becomes a failed fwrite, which on_present notes, and main can still remove the
    // temporary folder.
    signal(SIGPIPE, SIG_IGN);
    std::string temp_dir;
    std::string temp_video;
    if (!options.video_path.empty()) {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/mode13-record-XXXXXX";
        if (!mkdtemp(pattern)) return fail(std::string("cannot make a temporary folder: ") +
                                           std::strerror(errno));
        temp_dir = pattern;
        temp_video = temp_dir + "/video.mkv";
        // First of two ffmpeg runs: it encodes the picture alone, because the length of the song
        // is known only when the show is over. The raw input has no header, so the format, size
        // and rate given here must match what on_present writes: 320 * 200 * 3 = 192000 bytes a
        // frame.
        state.encoder = record_spawn({ffmpeg, "-loglevel", "error", "-nostdin", "-y", "-f",
                                      "rawvideo", "-pix_fmt", "rgb24", "-s", "320x200", "-r", "70",
                                      "-i", "pipe:0", "-vf",
                                      "scale=" + std::to_string(VIDEO_WIDTH) + ":" +
                                          std::to_string(VIDEO_HEIGHT) + ":flags=neighbor",
                                      "-c:v", "libx264", "-preset", "veryfast", "-crf", "16",
                                      "-pix_fmt", "yuv420p", temp_video},
                                     true);
        if (state.encoder.pid < 0 || !state.encoder.input) {
            std::filesystem::remove_all(temp_dir);
            return fail("cannot start ffmpeg");
        }
    }

    // Sized before the callback is set, since on_present writes through data() and does not check
    // the size.
    state.rgb.resize(64000 * 3);
    state.still.resize(VIDEO_WIDTH * VIDEO_HEIGHT * 3);
    headless_reset();
    if (options.escape_at >= 0) {
        // Held from then on, as a user who presses and keeps it down: in a 2D
        // part the frame loop's end test ends the part, in a 3D frame the
        // renderer's poll ends the show.
        headless_key_at_time(options.escape_at, 1);
    }
    headless_set_present_callback(
        [&state](const HeadlessPresentation& p) { on_present(&state, p); });

    int show_code = show_main();

    // The callback refers to the local state, so it is taken out once the show is over.
    headless_set_present_callback({});
    HeadlessStats stats = headless_stats();

    int code = show_code;
    if (!options.video_path.empty()) {
        // Closing the pipe tells ffmpeg that the input has ended; only after it exits is the
        // temporary video complete and ready for the second run. The exit code and the write flag
        // are both tested, because ffmpeg may finish normally on a picture stream that was cut
        // short.
        int encoded = record_wait(&state.encoder);
        if (encoded != 0 || state.encoder_failed) {
            std::filesystem::remove_all(temp_dir);
            return fail("ffmpeg could not encode the video");
        }
        std::vector<float> samples;
        std::string reason;
        std::vector<std::string> mux = {ffmpeg, "-loglevel", "error", "-nostdin", "-y",
                                        "-i", temp_video};
        // The song is rendered to the show time actually reached, so it is as long as the picture
        // even when Escape ended the show early. Without a song the reason goes to stderr and the
        // video is still made.
        if (render_song(stats.show_time, &samples, &reason)) {
            std::string wav = temp_dir + "/song.wav";
            if (!write_wav_float(wav, samples, AUDIO_RATE)) {
                std::filesystem::remove_all(temp_dir);
                return fail("cannot write the rendered song");
            }
            // The second input has to come before the output options, since ffmpeg applies options
            // to the next file named. The picture is copied, not encoded again.
            mux.insert(mux.end(), {"-i", wav, "-c:v", "copy", "-c:a", "aac", "-b:a", "192k"});
        } else {
            std::fprintf(stderr, "%s\n", reason.c_str());
            mux.insert(mux.end(), {"-c:v", "copy"});
        }
        // The output name comes last. The faststart flag puts the index at the front of the file,
        // so that a player can begin before it has read the rest.
        mux.insert(mux.end(), {"-movflags", "+faststart", options.video_path});
        SpawnedProcess muxer = record_spawn(mux, false);
        int muxed = record_wait(&muxer);
        // Removed before the result is tested, so the folder goes away on success and on failure.
        std::filesystem::remove_all(temp_dir);
        if (muxed != 0) return fail("ffmpeg could not write " + options.video_path);
    }
    if (state.hashes) {
        // ferror must be asked before fclose, after which the stream no longer exists. fclose
        // stands first in the test so that it runs in either case.
        bool written = !std::ferror(state.hashes);
        if (std::fclose(state.hashes) != 0 || !written)
            return fail(options.hashes_path + ": cannot be written");
        state.hashes = nullptr;
    }
    // Reported only now, so that a failed still does not cost the user the video or the hashes.
    if (state.stills_failed) return fail(state.still_error);

    std::printf("presents %lld, screen copies %lld, show time %.3f s\n",
                static_cast<long long>(stats.presents), static_cast<long long>(stats.screen_copies),
                stats.show_time);
    // The show's own exit code is passed on when the outputs asked for were written.
    return code;
}
