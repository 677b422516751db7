// The whole show with the content pack's three scenes on the headless
// platform: the renderer draws real faces, prints the load messages, and
// polls Escape between the faces it draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "content/pack.h"
#include "platform/headless.h"
#include "platform/output.h"
#include "scene/scene.h"
#include "show/script.h"
#include "tests/support/image_files.h"

namespace {

struct SceneShow {
    int exit_code;
    HeadlessStats stats;
    std::string output;
    std::vector<int64_t> copy_ticks;
};

class ShowWithScenesTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        write_show_data(folder.path);
        std::string error;
        ASSERT_TRUE(content_write_scenes(folder.path, &error)) << error;
    }
    void TearDown() override { headless_reset(); }

    SceneShow run() {
        SceneShow result;
        headless_set_present_callback([&](const HeadlessPresentation& p) {
            if (p.ends_copy) result.copy_ticks.push_back(p.ticks);
        });
        ScopedCurrentFolder here(folder.path);
        platform_clear_captured_output();
        platform_capture_output(true);
        testing::internal::CaptureStderr();
        result.exit_code = show_main();
        testing::internal::GetCapturedStderr();
        platform_capture_output(false);
        result.output = platform_captured_output();
        result.stats = headless_stats();
        headless_set_present_callback({});
        return result;
    }

    TempFolder folder;
};

std::vector<size_t> run_lengths(const std::vector<int64_t>& ticks) {
    std::vector<size_t> lengths;
    for (size_t i = 0; i < ticks.size(); ++i) {
        if (i == 0 || ticks[i] - ticks[i - 1] != 2 * HEADLESS_TICKS_PER_RETRACE) lengths.push_back(0);
        lengths.back() += 1;
    }
    return lengths;
}

TEST_F(ShowWithScenesTest, FullShowLoadsEachSceneAndDrawsEveryFrame) {
    SceneShow show = run();
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_EQ(show.output, "ok!\nok!\nok!\nok!\nok!\nok!\n");
    EXPECT_EQ(run_lengths(show.copy_ticks), (std::vector<size_t>{50, 1, 500, 450, 1, 334, 600}));
    EXPECT_EQ(show.stats.text_mode_calls, 1);
}

TEST_F(ShowWithScenesTest, EachSceneIsDrawnAtTheScriptsFrameNumbers) {
    // The scene frame each 3D screen copy shows, read from the engine when
    // the copy is presented: C 1 (before its fade-in), then 2, 4, ..., 1000;
    // D 1..450; E 1, then 3, 6, ..., 1002. The pack's scenes cover all of them.
    std::vector<float> frames;
    headless_set_present_callback([&](const HeadlessPresentation& p) {
        if (p.ends_copy && p.screen_copies > 50 && p.screen_copies <= 1336) {
            frames.push_back(scn_engine.scene != nullptr ? scn_engine.scene->frame : -1.0f);
        }
    });
    ScopedCurrentFolder here(folder.path);
    platform_capture_output(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(show_main(), 0);
    testing::internal::GetCapturedStderr();
    platform_capture_output(false);
    headless_set_present_callback({});

    std::vector<float> expected;
    expected.push_back(1);
    for (int counter = 1; counter <= 500; ++counter) expected.push_back(2.0f * counter);
    for (int counter = 1; counter <= 450; ++counter) expected.push_back(static_cast<float>(counter));
    expected.push_back(1);
    for (int counter = 3; counter < 1003; counter += 3) expected.push_back(static_cast<float>(counter));
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], expected[i]) << "screen copy " << 51 + i;
}

TEST_F(ShowWithScenesTest, EscapeHeldFromTheStartEndsTheShowInTheFirstSceneFrame) {
    headless_key_at_time(0, 1);
    SceneShow show = run();
    EXPECT_EQ(show.exit_code, 0);
    // Part A's one ripple frame; Part B has no frame loop; the renderer sees
    // Escape while drawing Part C's first frame, before it is copied.
    EXPECT_EQ(show.stats.screen_copies, 1);
    EXPECT_EQ(show.output, "ok!\nok!\n");
    EXPECT_EQ(show.stats.text_mode_calls, 1);
    EXPECT_FALSE(show.stats.graphics_mode);
}

TEST_F(ShowWithScenesTest, EscapeDuringASceneEndsTheShowInItsNextFrame) {
    // Pressed while Part D's 100th frame is presented: the loop's own test
    // comes first and misses it, the renderer's poll in frame 101 ends the show.
    headless_key_at_copy(50 + 1 + 500 + 100, 1);
    SceneShow show = run();
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_EQ(show.stats.screen_copies, 50 + 1 + 500 + 100);
    EXPECT_EQ(show.output, "ok!\nok!\nok!\nok!\n");
    EXPECT_EQ(show.stats.text_mode_calls, 1);
    EXPECT_FALSE(show.stats.graphics_mode);
}

TEST_F(ShowWithScenesTest, EscapeDuringAFadeEndsTheShowInTheSceneFirstFrame) {
    // Pressed during Part C's fade-in (after its first frame, copy 51):
    // nothing polls during the fade, so the first counted frame's renderer
    // poll sees it.
    headless_key_at_copy(51, 1);
    SceneShow show = run();
    EXPECT_EQ(show.stats.screen_copies, 51);
    EXPECT_EQ(show.output, "ok!\nok!\n");
}

TEST_F(ShowWithScenesTest, EscapeTappedWithinAMillisecondInASceneEndsTheShow) {
    // Down for 0.5 ms while Part D's 100th frame is presented (copy 651
    // ends at the tick below): the press is read by the renderer's poll in
    // frame 101, as a press held down would be.
    SceneShow plain = run();
    ASSERT_GT(plain.copy_ticks.size(), 651u);
    const double at = static_cast<double>(plain.copy_ticks[650] - HEADLESS_TICKS_PER_RETRACE / 2) /
                      HEADLESS_TICKS_PER_SECOND;
    headless_reset();
    headless_key_at_time(at, 1);
    headless_key_at_time(at + 0.0005, 129);
    SceneShow show = run();
    EXPECT_EQ(show.exit_code, 0);
    EXPECT_EQ(show.stats.screen_copies, 651);
    EXPECT_EQ(show.output, "ok!\nok!\nok!\nok!\n");
}

}  // namespace
