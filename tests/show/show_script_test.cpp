// The whole show on the headless platform, with generated pictures and
// textures and (unless a test writes them) no scene files: each 3D part then
// draws its cleared or blurred frame with the show's overlays.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "platform/headless.h"
#include "platform/output.h"
#include "show/data_folder.h"
#include "show/images.h"
#include "show/script.h"
#include "tests/support/image_files.h"

namespace {

constexpr int64_t RETRACE = HEADLESS_TICKS_PER_RETRACE;
constexpr int64_t UNIT = HEADLESS_TICKS_PER_DELAY_UNIT;
constexpr int64_t FADE_TICKS_3 = 60 * 255 * 3 * UNIT;
constexpr int64_t FADE_TICKS_5 = 60 * 255 * 5 * UNIT;

struct Shown {
    int64_t number;
    int64_t ticks;
    int64_t copies;
    bool ends_copy;
    std::array<uint8_t, 64> row0;  // the marker pixels of row 0
    std::array<uint8_t, 768> palette;
    bool black_screen;
};

struct ShowRun {
    std::vector<Shown> shown;
    std::map<int64_t, std::vector<uint8_t>> screens;  // full screen of chosen copies
    int exit_code = -1;
    HeadlessStats stats{};
    std::string stdout_text;

    std::vector<const Shown*> copies() const {
        std::vector<const Shown*> result;
        for (const Shown& s : shown)
            if (s.ends_copy) result.push_back(&s);
        return result;
    }
    // Screen copies grouped into runs: within a frame loop copies follow each
    // other every second retrace; fades, delays and loads separate the runs.
    std::vector<std::vector<const Shown*>> runs() const {
        std::vector<std::vector<const Shown*>> result;
        const Shown* previous = nullptr;
        for (const Shown* copy : copies()) {
            if (!previous || copy->ticks - previous->ticks != 2 * RETRACE) result.emplace_back();
            result.back().push_back(copy);
            previous = copy;
        }
        return result;
    }
    std::vector<size_t> run_lengths() const {
        std::vector<size_t> lengths;
        for (const auto& run : runs()) lengths.push_back(run.size());
        return lengths;
    }
};

class ShowScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        write_show_data(folder.path);
    }
    void TearDown() override { headless_reset(); }

    // Runs the whole show; keep_screens names copies whose screen is kept.
    ShowRun run(std::set<int64_t> keep_screens = {}) {
        ShowRun result;
        static const std::vector<uint8_t> black(FRAME_SIZE, 0);
        headless_set_present_callback([&](const HeadlessPresentation& p) {
            Shown s;
            s.number = p.number;
            s.ticks = p.ticks;
            s.copies = p.screen_copies;
            s.ends_copy = p.ends_copy;
            std::memcpy(s.row0.data(), p.screen, s.row0.size());
            std::memcpy(s.palette.data(), p.palette, s.palette.size());
            s.black_screen = std::memcmp(p.screen, black.data(), FRAME_SIZE) == 0;
            result.shown.push_back(s);
            if (p.ends_copy && keep_screens.count(p.screen_copies)) {
                result.screens[p.screen_copies].assign(p.screen, p.screen + FRAME_SIZE);
            }
        });
        ScopedCurrentFolder here(folder.path);
        platform_clear_captured_output();
        platform_capture_output(true);
        testing::internal::CaptureStderr();
        result.exit_code = show_main();
        testing::internal::GetCapturedStderr();
        platform_capture_output(false);
        result.stdout_text = platform_captured_output();
        result.stats = headless_stats();
        headless_set_present_callback({});
        return result;
    }

    TempFolder folder;
};

Palette file_palette(const std::string& path) {
    ImageHead head;
    EXPECT_EQ(load_image_head(path.c_str(), &head), IMAGE_OK);
    return head.palette;
}

TEST_F(ShowScriptTest, FullShowDrawsEachPartsFramesAndEndsOnce) {
    ShowRun show = run();
    EXPECT_EQ(show.exit_code, 0);
    // A 50; C's first frame before its fade, then 500; D 450; E's first frame, then 334; F 600.
    EXPECT_EQ(show.run_lengths(), (std::vector<size_t>{50, 1, 500, 450, 1, 334, 600}));
    EXPECT_EQ(show.stats.screen_copies, 1936);
    EXPECT_EQ(show.stats.graphics_mode_calls, 1);
    EXPECT_EQ(show.stats.text_mode_calls, 1);
    EXPECT_FALSE(show.stats.graphics_mode);
    // Three scene set-ups, each reporting its world and its motion half.
    EXPECT_EQ(std::count(show.stdout_text.begin(), show.stdout_text.end(), '\n'), 6);
    // Part F ends on a black frame, and the show with it: no fade follows.
    ASSERT_FALSE(show.copies().empty());
    EXPECT_TRUE(show.copies().back()->black_screen);
    EXPECT_EQ(show.stats.ticks, show.copies().back()->ticks);
}

TEST_F(ShowScriptTest, PausesBetweenFrameLoopsAreTheScriptsFadesAndDelays) {
    // Between two runs of screen copies the show spends only the fades and
    // delays of the script; the next copy then ends at the following retrace.
    // A wrong delay argument (3 for 5, a fade too many or too few) moves a
    // copy by 15 retraces or more.
    struct Gap {
        const char* what;
        int from_run;  // -1: from the mode set at time 0
        int to_run;
        int64_t busy;
    };
    const Gap gaps[] = {
        {"A: fade-in, delay 10000", -1, 0, FADE_TICKS_3 + 10000 * UNIT},
        {"A's fade-out; B: fade-in, delay 100000, fade-out", 0, 1, FADE_TICKS_3 + 2 * FADE_TICKS_5 + 100000 * UNIT},
        {"C: fade-in after its first frame", 1, 2, FADE_TICKS_3},
        {"C's fade-out; D's fade-in", 2, 3, 2 * FADE_TICKS_3},
        {"D's fade-out", 3, 4, FADE_TICKS_3},
        {"E: fade-in after its first frame", 4, 5, FADE_TICKS_3},
        {"E's fade-out; F has none", 5, 6, FADE_TICKS_3},
    };
    ShowRun show = run();
    auto runs = show.runs();
    ASSERT_EQ(runs.size(), 7u);
    for (const Gap& gap : gaps) {
        int64_t from = gap.from_run < 0 ? 0 : runs[gap.from_run].back()->ticks;
        int64_t length = runs[gap.to_run].front()->ticks - from;
        EXPECT_GT(length, gap.busy) << gap.what;
        EXPECT_LE(length, gap.busy + RETRACE) << gap.what;
    }
}

TEST_F(ShowScriptTest, EachPartFadesInItsOwnHeadFromItsBlackPalette) {
    ShowRun show = run();
    auto runs = show.runs();
    ASSERT_EQ(runs.size(), 7u);
    // Part B has no frame loop: look at it halfway through its delay.
    int64_t middle_of_b = runs[0].back()->ticks + FADE_TICKS_3 + FADE_TICKS_5 + 50000 * UNIT;
    auto b = std::find_if(show.shown.begin(), show.shown.end(), [&](const Shown& s) { return s.ticks >= middle_of_b; });
    ASSERT_NE(b, show.shown.end());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b->row0[i], show_pattern_pixel(1, i)) << "break picture " << i;

    // Every file's entry 255 is (63, 63, 63). Where a part's black_palette
    // leaves entry 255 alone while it still holds 63 from the textures just
    // loaded (Part D: black_palette(255) after "phong.raw"), the fade's first
    // step reads 63, which is not below the target, and 255 ends one step
    // short, at 59.
    struct Case {
        const char* part;
        const Shown* shown;  // a presentation after the fade-in
        const char* file;
        int entry_255;
    };
    const Case cases[] = {
        {"A", runs[0].front(), "logo.sci", 60},  {"B", &*b, "break.sci", 60},
        {"C", runs[2].front(), "temp1.raw", 60}, {"D", runs[3].front(), "phong.raw", 59},
        {"E", runs[5].front(), "home1.raw", 60},
    };
    for (const Case& c : cases) {
        Palette target = file_palette(folder.file(c.file));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c.shown->palette[i], 0) << c.part << ": entry 0";
        // 60 steps of one: each component at min(target, 60).
        for (int i = 3; i < 765; ++i) {
            ASSERT_EQ(c.shown->palette[i], std::min<int>(target.rgb[i], 60)) << c.part << ": component " << i;
        }
        for (int i = 765; i < 768; ++i) EXPECT_EQ(c.shown->palette[i], c.entry_255) << c.part << ": entry 255";
    }

    // Parts C and E copy their first frame after black_palette(256) and
    // before the fade-in: nothing of it shows, entry 255 included.
    for (const Shown* first : {runs[1].front(), runs[4].front()}) {
        for (int i = 0; i < 768; ++i) ASSERT_EQ(first->palette[i], 0) << "copy " << first->copies << ": " << i;
    }
}

TEST_F(ShowScriptTest, StillPicturesAreOnTheScreenWhileTheyFadeIn) {
    // Parts A and D put their picture on the screen before the fade-in (the
    // logo, then "demos" over a cleared screen): the last retrace before
    // each part's first frame shows it. Part B's picture is checked above.
    ShowRun show = run();
    auto runs = show.runs();
    ASSERT_EQ(runs.size(), 7u);
    struct Case {
        const char* part;
        int run;
        int pattern;
    };
    for (const Case& c : {Case{"A", 0, 0}, Case{"D", 3, 2}}) {
        int64_t first_frame = runs[c.run].front()->ticks;
        const Shown* before = nullptr;
        for (const Shown& s : show.shown) {
            if (s.ticks < first_frame) before = &s;
        }
        ASSERT_NE(before, nullptr) << c.part;
        EXPECT_GT(before->palette[3 * 100], 0) << c.part << ": the fade is under way";
        for (int i = 0; i < 64; ++i) ASSERT_EQ(before->row0[i], show_pattern_pixel(c.pattern, i)) << c.part << " " << i;
    }
}

TEST_F(ShowScriptTest, CreditsUseAGreyRampAndCredits1sEntry255) {
    ShowRun show = run();
    Palette credits1 = file_palette(folder.file("credits1.sci"));
    const Shown* first = show.runs().back().front();
    for (int e = 0; e < 255; ++e) {
        uint8_t grey = static_cast<uint8_t>((2 * e) % 64);
        ASSERT_EQ(first->palette[3 * e], grey);
        ASSERT_EQ(first->palette[3 * e + 1], grey);
        ASSERT_EQ(first->palette[3 * e + 2], grey);
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(first->palette[765 + c], credits1.rgb[765 + c]);
}

// What Part C's overlays show, read from the marker pixels of row 0.
struct Overlay {
    int caption;  // -1, or 0 code, 1 gfx, 2 music
    int name;     // -1, or 3 tavo .. 8 dolan (marker order)
    bool operator==(const Overlay&) const = default;
};

Overlay read_overlay(const Shown& shown) {
    Overlay overlay{-1, -1};
    for (int i = 0; i < SHOW_MARK_COUNT; ++i) {
        if (shown.row0[show_mark_column(i)] != SHOW_MARK_VALUE + i) continue;
        if (i < 3) {
            EXPECT_EQ(overlay.caption, -1) << "two captions";
            overlay.caption = i;
        } else {
            EXPECT_EQ(overlay.name, -1) << "two names";
            overlay.name = i;
        }
    }
    return overlay;
}

TEST_F(ShowScriptTest, FirstSceneCaptionAndNameFollowTheSchedule) {
    enum { NONE = -1, CODE = 0, GFX = 1, MUSIC = 2, TAVO = 3, REL = 4, PUNDA = 5, MIRO = 6, EK = 7, DOLAN = 8 };
    struct Span {
        int from, to;
        Overlay overlay;
    };
    const Span schedule[] = {
        {1, 50, {NONE, NONE}},     {51, 119, {CODE, TAVO}},  {120, 189, {CODE, REL}},
        {190, 259, {CODE, PUNDA}}, {260, 260, {NONE, MIRO}}, {261, 329, {GFX, MIRO}},
        {330, 399, {GFX, DOLAN}},  {400, 400, {NONE, EK}},   {401, 469, {MUSIC, EK}},
        {470, 500, {MUSIC, MIRO}},
    };
    ShowRun show = run();
    auto runs = show.runs();
    ASSERT_EQ(runs.size(), 7u);
    ASSERT_EQ(runs[2].size(), 500u);
    // The frame shown before the fade-in carries no overlay.
    EXPECT_EQ(read_overlay(*runs[1].front()), (Overlay{NONE, NONE}));
    for (const Span& span : schedule) {
        for (int counter = span.from; counter <= span.to; ++counter) {
            Overlay seen = read_overlay(*runs[2][counter - 1]);
            ASSERT_EQ(seen, span.overlay) << "counter " << counter;
        }
    }
}

TEST_F(ShowScriptTest, NamePictureIsLaidOverTheCaption) {
    // Every overlay picture also covers column 60 of row 0 with its own
    // marker value: where a caption and a name picture overlap, the one drawn
    // last, the name, shows.
    const char* overlays[SHOW_MARK_COUNT] = {"code.sci", "gfx.sci", "music.sci", "tavo.sci", "rel.sci",
                                             "punda.sci", "miro.sci", "ek.sci", "dolan.sci"};
    constexpr int SHARED = 60;
    for (int i = 0; i < SHOW_MARK_COUNT; ++i) {
        std::vector<uint8_t> pixels(FRAME_SIZE, 0);
        pixels[show_mark_column(i)] = static_cast<uint8_t>(SHOW_MARK_VALUE + i);
        pixels[SHARED] = static_cast<uint8_t>(SHOW_MARK_VALUE + i);
        ASSERT_TRUE(write_bytes_file(folder.file(overlays[i]), image_file_bytes(test_palette(i), pixels)));
    }
    ShowRun show = run();
    auto runs = show.runs();
    ASSERT_EQ(runs.size(), 7u);
    ASSERT_EQ(runs[2].size(), 500u);
    struct Case {
        int counter;
        int shown;  // marker index at the shared pixel, -1 for none
    };
    // tavo over code, miro alone, miro over gfx, ek alone, ek over music.
    const Case cases[] = {{50, -1}, {51, 3}, {260, 6}, {261, 6}, {400, 7}, {401, 7}, {500, 6}};
    for (const Case& c : cases) {
        int expected = c.shown < 0 ? 0 : SHOW_MARK_VALUE + c.shown;
        EXPECT_EQ(runs[2][c.counter - 1]->row0[SHARED], expected) << "counter " << c.counter;
    }
}

TEST_F(ShowScriptTest, DemosPictureStaysOutOfTheBlurTrails) {
    // A "demos" picture with a hole around it: a block of 250 on 0. With no
    // scene faces the renderer's frame holds only what the show leaves in it,
    // so each frame of Part D must show the picture and nothing else. Were
    // the picture not erased before the blur, it would smear to the lower
    // right of the block; laid over before the blur, it would show blurred.
    std::vector<uint8_t> demos(FRAME_SIZE, 0);
    for (int y = 80; y < 120; ++y) {
        for (int x = 120; x < 200; ++x) demos[y * 320 + x] = 250;
    }
    ASSERT_TRUE(write_bytes_file(folder.file("demos.sci"), image_file_bytes(test_palette(20), demos)));
    constexpr int64_t BEFORE_D = 50 + 1 + 500;  // screen copies before Part D's first frame
    ShowRun show = run({BEFORE_D + 1, BEFORE_D + 2, BEFORE_D + 3, BEFORE_D + 450});
    ASSERT_EQ(show.screens.size(), 4u);
    for (const auto& [copy, screen] : show.screens) {
        for (int i = 0; i < FRAME_SIZE; ++i) {
            ASSERT_EQ(screen[i], demos[i]) << "Part D frame " << copy - BEFORE_D << " pixel (" << i % 320 << ", "
                                           << i / 320 << ")";
        }
    }
}

TEST_F(ShowScriptTest, RippleAndCreditsFramesShowTheirPictures) {
    // Copy 1 is ripple frame 1 (the logo unchanged); copy 1337 is the
    // credits at position 199 (credits1's first row in the bottom row).
    ShowRun show = run({1, 1337});
    ASSERT_EQ(show.screens.size(), 2u);
    const std::vector<uint8_t>& ripple1 = show.screens[1];
    for (int i = 0; i < FRAME_SIZE; ++i) {
        // (0, 0) and (1, 0) may read past the picture; frame 1 has no displacement at all.
        ASSERT_EQ(ripple1[i], show_pattern_pixel(0, i)) << i;
    }
    const std::vector<uint8_t>& credits = show.screens[1337];
    for (int i = 0; i < FRAME_SIZE; ++i) {
        uint8_t expected = i >= 199 * 320 ? show_pattern_pixel(3, i - 199 * 320) : 0;
        ASSERT_EQ(credits[i], expected) << i;
    }
}

// Which texture file each slot holds (by its first texel, 1 + the file's
// number in write_show_data), with its env_mapped flag: "-" for an empty slot.
std::string slot_plan(int first, int last) {
    std::string plan;
    for (int k = first; k <= last; ++k) {
        uint8_t texel = texture_slots[k].texels[0];
        plan += texel == 0 ? '-' : static_cast<char>('0' + texel - 1);
        plan += texture_slots[k].env_mapped ? 'e' : ' ';
    }
    return plan;
}

TEST_F(ShowScriptTest, TextureSlotsFollowEachScenesPlan) {
    // File numbers: temp1 0, temp2 1, temp3 2, phong 3, home1 4, home2 5, home3 6.
    // The slots as the program starts with them, whatever other tests of
    // this process loaded before.
    for (TextureSlot& slot : texture_slots) {
        std::memset(slot.texels, 0, TEXTURE_SIZE);
        slot.env_mapped = 0;
    }
    std::string first_scene;
    {
        // Look at the slots while Part C runs.
        std::vector<std::string> seen;
        headless_set_present_callback([&](const HeadlessPresentation& p) {
            if (p.ends_copy && p.screen_copies == 51) seen.push_back(slot_plan(0, 19));
        });
        ScopedCurrentFolder here(folder.path);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(show_main(), 0);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        headless_set_present_callback({});
        ASSERT_EQ(seen.size(), 1u);
        first_scene = seen[0];
    }
    EXPECT_EQ(first_scene, "1 1 2 2 2 2 2 2 2 2 2 2 2 2 0e0e0e0e0e0e");
    // After the show: Part E's plan over Part D's phong slots 0..79; no part
    // loads slots 80..99.
    EXPECT_EQ(slot_plan(0, 9), "3e4 4 3e3e6 6 6 5 5 ");
    EXPECT_EQ(slot_plan(26, 28), "5 4 4 ");
    EXPECT_EQ(slot_plan(68, 81), "4 4 3e3e3e3e3e3e3e3e3e3e- - ");
    EXPECT_EQ(slot_plan(99, 99), "- ");
}

TEST_F(ShowScriptTest, EscapeHeldFromTheStartGivesOneFrameToEachLoop) {
    headless_key_at_time(0, 1);
    ShowRun show = run();
    EXPECT_EQ(show.exit_code, 0);
    // Without scene faces the renderer never polls, so every loop runs its
    // body once: A 1; C 1 + 1; D 1; E 1 + 1; F 1.
    EXPECT_EQ(show.stats.screen_copies, 7);
    auto runs = show.runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].size(), 1u);
    // Part B still runs in full between A's frame and C's first frame.
    ASSERT_GE(runs.size(), 2u);
    int64_t gap = runs[1].front()->ticks - runs[0].back()->ticks;
    EXPECT_GE(gap, FADE_TICKS_3 + 2 * FADE_TICKS_5 + 100000 * UNIT);
    EXPECT_EQ(show.stats.text_mode_calls, 1);
}

TEST_F(ShowScriptTest, EscapePressedInTheRippleEndsOnlyTheRipple) {
    // Taken in while frame 10 is presented: the test after frame 10 still
    // misses it, the test after frame 11 ends the part.
    headless_key_at_copy(10, 1);
    headless_key_at_time(2.0, 129);  // released during Part B
    ShowRun show = run();
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_EQ(show.run_lengths(), (std::vector<size_t>{11, 1, 500, 450, 1, 334, 600}));
}

TEST_F(ShowScriptTest, EscapePressAndReleaseBetweenTwoPollsAreSeen) {
    // Both taken in while frame 5 is presented: hidden from the test after
    // frame 5 as a press alone would be, the press ends the part after 6.
    headless_key_at_copy(5, 1);
    headless_key_at_copy(5, 129);
    ShowRun show = run();
    EXPECT_EQ(show.run_lengths(), (std::vector<size_t>{6, 1, 500, 450, 1, 334, 600}));
}

TEST_F(ShowScriptTest, EscapeHeldForLessThanAMillisecondEndsThePartItFallsIn) {
    // Down for 0.9 ms in the middle of a frame's time, found by show time in
    // the run before: taken in during the copy of the next frame, it is
    // hidden from that frame's test as any key would be, and read at the one
    // after. First in Part A, then also in Part F.
    auto frame_time = [](const ShowRun& show, size_t run, size_t frame) {
        return static_cast<double>(show.runs().at(run).at(frame - 1)->ticks) / HEADLESS_TICKS_PER_SECOND;
    };
    const double ripple_frame_20 = frame_time(run(), 0, 20);
    auto tap = [](double at) {
        headless_key_at_time(at + 0.0101, 1);
        headless_key_at_time(at + 0.0110, 129);
    };
    headless_reset();
    tap(ripple_frame_20);
    ShowRun first = run();
    EXPECT_EQ(first.run_lengths(), (std::vector<size_t>{22, 1, 500, 450, 1, 334, 600}));
    const double credits_frame_100 = frame_time(first, 6, 100);
    headless_reset();
    tap(ripple_frame_20);
    tap(credits_frame_100);
    ShowRun show = run();
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_EQ(show.run_lengths(), (std::vector<size_t>{22, 1, 500, 450, 1, 334, 102}));
}

TEST_F(ShowScriptTest, ClosingTheWindowEndsTheShowThroughTheEndingSteps) {
    headless_close_window_at_present(1500);
    ShowRun show = run();
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_EQ(show.stats.presents, 1500);
    EXPECT_EQ(show.stats.text_mode_calls, 1);
    EXPECT_FALSE(show.stats.graphics_mode);
}

TEST_F(ShowScriptTest, NoDisplayEndsWithExitCode1AndOneLine) {
    headless_fail_display("no display here");
    ScopedCurrentFolder here(folder.path);
    testing::internal::CaptureStderr();
    int code = show_main();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("mode13: cannot open a window: no display here\n"), std::string::npos) << err;
    EXPECT_EQ(headless_stats().screen_copies, 0);
}

TEST_F(ShowScriptTest, DataCheckNamesTheFirstMissingOrShortFile) {
    ScopedCurrentFolder here(folder.path);
    std::string file, problem;
    EXPECT_TRUE(show_check_data_folder(".", &file, &problem));
    EXPECT_TRUE(show_check_data_folder(folder.path, &file, &problem));

    std::vector<uint8_t> cut(778 + 65535, 1);
    ASSERT_TRUE(write_bytes_file("phong.raw", cut));
    EXPECT_FALSE(show_check_data_folder(".", &file, &problem));
    EXPECT_EQ(file + ": " + problem, "phong.raw: 66313 bytes, expected at least 66314");

    std::remove("gfx.sci");
    EXPECT_FALSE(show_check_data_folder(folder.path, &file, &problem));
    EXPECT_EQ(file + ": " + problem, "gfx.sci: missing");
}

}  // namespace
