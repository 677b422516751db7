// The virtual VGA clock and the scripted keyboard of the headless platform.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"

namespace {

constexpr int64_t R = HEADLESS_TICKS_PER_RETRACE;

class HeadlessClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        platform_set_graphics_mode();
        headless_set_present_callback([this](const HeadlessPresentation& p) { shown.push_back(p); });
    }
    void TearDown() override { headless_reset(); }
    std::vector<HeadlessPresentation> shown;
};

TEST_F(HeadlessClockTest, DelaysAreExactAndShowEachRetraceThatPasses) {
    platform_delay(1);
    EXPECT_EQ(headless_stats().ticks, 70);
    EXPECT_TRUE(shown.empty());
    platform_delay(1427);  // 99,960 ticks in all: still short of the first retrace
    EXPECT_TRUE(shown.empty());
    platform_delay(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].ticks, R);
    EXPECT_FALSE(shown[0].ends_copy);
    platform_delay(100000);  // one second: 70 more retraces
    EXPECT_EQ(shown.size(), 71u);
    EXPECT_EQ(headless_stats().ticks, 100030 + 7000000);
    platform_delay(0);
    platform_delay(-5);
    EXPECT_EQ(headless_stats().ticks, 100030 + 7000000);
}

TEST_F(HeadlessClockTest, CopiesEndAtTheSecondRetraceAfterThePreviousCopy) {
    platform_present_copy();  // first copy: the next retrace
    platform_present_copy();  // back to back: two retraces later
    platform_delay(3000);     // 2.1 retraces pass: retraces 4 and 5 show the frame again
    platform_present_copy();  // the second retrace after the last copy has gone: the next one, 6
    platform_delay(50);       // a little time, less than a retrace
    platform_present_copy();  // waits for the second retrace after the previous copy, 8
    std::vector<int64_t> copy_retraces;
    for (const HeadlessPresentation& p : shown)
        if (p.ends_copy) copy_retraces.push_back(p.ticks / R);
    EXPECT_EQ(copy_retraces, (std::vector<int64_t>{1, 3, 6, 8}));
    EXPECT_EQ(headless_stats().screen_copies, 4);
    EXPECT_EQ(headless_stats().presents, 8);  // every retrace 1..8 was shown
    EXPECT_EQ(shown.back().screen_copies, 4);
}

TEST_F(HeadlessClockTest, PresentationsCarryTheScreenAndPaletteAsTheyStand) {
    uint8_t* screen = platform_screen_memory();
    screen[0] = 9;
    platform_set_palette_entry(9, 70, 1, 63);
    platform_present_copy();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].hash, headless_hash(screen, shown[0].palette));
    uint64_t first = shown[0].hash;
    platform_set_palette_entry(9, 6, 1, 63);  // only the palette changes
    platform_delay(10000);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1].hash, first);  // 70 & 63 == 6
    platform_set_palette_entry(9, 7, 1, 63);
    platform_delay(10000);
    EXPECT_NE(shown.back().hash, first);
    EXPECT_EQ(headless_stats().last_hash, shown.back().hash);
    EXPECT_EQ(platform_palette_component(9, PLATFORM_RED), 7);
}

TEST_F(HeadlessClockTest, KeysScriptedByTimePresentationAndCopy) {
    headless_key_at_time(0.0, 0x1E);
    headless_key_at_present(3, 1);
    headless_key_at_copy(2, 129);
    EXPECT_EQ(platform_last_scan_code(), 0x1E);  // due before anything: no wait involved
    platform_present_copy();                     // retrace 1, copy 1
    EXPECT_EQ(platform_last_scan_code(), 0x1E);
    platform_present_copy();  // retraces 2, 3: presentation 3 then copy 2, both inside the wait
    EXPECT_EQ(platform_last_scan_code(), 0x1E);  // hidden from the poll right after the wait
    EXPECT_EQ(platform_last_scan_code(), 1);     // the press is read once before its release
    EXPECT_EQ(platform_last_scan_code(), 129);
    headless_key_at_time(1.0, 1);
    platform_delay(95714);  // to 6,999,980 ticks: just short of one second
    EXPECT_EQ(platform_last_scan_code(), 129);
    platform_delay(1);  // the retrace at one second takes the key in
    EXPECT_EQ(platform_last_scan_code(), 129);
    EXPECT_EQ(platform_last_scan_code(), 1);
}

TEST_F(HeadlessClockTest, AKeyScriptedBeyondTheClocksRangeNeverComes) {
    // Seconds whose tick count does not fit 64 bits must not wrap round to a
    // time before the start.
    for (double seconds : {1.0e13, 1.0e20, 1.0e300, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        headless_key_at_time(seconds, 1);
    }
    platform_delay(100000);
    EXPECT_EQ(platform_last_scan_code(), 0);
    headless_key_at_time(1.0e12, 0x1C);  // far, but within the range: kept in its place
    headless_key_at_time(1.5, 0x1E);
    platform_delay(100000);
    EXPECT_EQ(platform_last_scan_code(), 0);  // taken in during the delay: hidden from this poll
    EXPECT_EQ(platform_last_scan_code(), 0x1E);
}

TEST_F(HeadlessClockTest, AKeyTakenInDuringAWaitShowsAtTheNextWaitWithoutAPoll) {
    headless_key_at_present(1, 1);
    platform_present_copy();
    platform_delay(10);  // no poll in between: the next wait shows it
    EXPECT_EQ(platform_last_scan_code(), 1);
    // A release inside a wait, then no poll: the next wait shows it.
    headless_key_at_present(2, 129);
    platform_present_copy();
    platform_delay(10);
    EXPECT_EQ(platform_last_scan_code(), 129);
}

// Events that all come between two polls, and what the polls then read.
TEST_F(HeadlessClockTest, APressBetweenTwoPollsIsReadOnceBeforeWhatFollowsIt) {
    struct Case {
        const char* what;
        bool in_wait;  // taken in during a screen copy, else before any wait
        std::vector<uint8_t> events;
        std::vector<uint8_t> reads;  // successive polls
    };
    const Case cases[] = {
        {"tap outside a wait", false, {1, 129}, {1, 129, 129}},
        {"tap inside a wait", true, {1, 129}, {0, 1, 129, 129}},
        {"release alone", true, {129}, {0, 129}},
        {"key repeats collapse", true, {1, 1, 1, 129}, {0, 1, 129}},
        {"two taps", true, {0x1E, 0x9E, 1, 129}, {0, 0x1E, 1, 129}},
        {"two presses held", false, {0x1E, 1}, {0x1E, 1, 1}},
        {"releases pass over each other", true, {129, 0x9E}, {0, 0x9E}},
        // More presses than the port keeps behind itself: the last event
        // always takes the last place.
        {"many presses", true, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 129}, {0, 2, 3, 4, 5, 6, 7, 8, 129}},
    };
    for (const Case& c : cases) {
        headless_reset();
        platform_set_graphics_mode();
        for (uint8_t code : c.events) {
            if (c.in_wait) {
                headless_key_at_present(1, code);
            } else {
                headless_key_at_time(0.0, code);
            }
        }
        if (c.in_wait) platform_present_copy();
        std::vector<uint8_t> reads;
        for (size_t i = 0; i < c.reads.size(); ++i) reads.push_back(platform_last_scan_code());
        EXPECT_EQ(reads, c.reads) << c.what;
    }
}

TEST_F(HeadlessClockTest, AnUnreadPressOutlastsWaitsUntilAPollReadsIt) {
    // Pressed and released within a millisecond in the middle of a fade-long
    // stretch of delays with no poll: the first poll after still reads it.
    headless_key_at_time(0.1000, 1);
    headless_key_at_time(0.1009, 129);
    for (int i = 0; i < 1000; ++i) platform_delay(30);
    EXPECT_EQ(platform_last_scan_code(), 1);
    EXPECT_EQ(platform_last_scan_code(), 129);
}

TEST_F(HeadlessClockTest, ClosingTheWindowThrowsOnceAndResetStartsAfresh) {
    headless_close_window_at_present(2);
    platform_present_copy();
    EXPECT_THROW(platform_present_copy(), PlatformQuit);
    EXPECT_NO_THROW(platform_delay(100000));
    platform_set_text_mode();
    EXPECT_FALSE(headless_stats().graphics_mode);
    EXPECT_EQ(headless_stats().text_mode_calls, 1);

    headless_reset();
    HeadlessStats stats = headless_stats();
    EXPECT_EQ(stats.ticks, 0);
    EXPECT_EQ(stats.presents, 0);
    EXPECT_EQ(stats.screen_copies, 0);
    EXPECT_EQ(stats.text_mode_calls, 0);
    EXPECT_EQ(platform_last_scan_code(), 0);
    // Nothing is shown while the display is closed.
    size_t before = shown.size();
    platform_delay(100000);
    EXPECT_EQ(shown.size(), before);
}

TEST_F(HeadlessClockTest, AFailingDisplayThrowsWithItsReason) {
    platform_set_text_mode();
    headless_fail_display("nothing to open");
    try {
        platform_set_graphics_mode();
        FAIL() << "no exception";
    } catch (const PlatformNoDisplay& failure) {
        EXPECT_EQ(failure.reason, "nothing to open");
    }
    EXPECT_FALSE(headless_stats().graphics_mode);
    EXPECT_NO_THROW(platform_set_graphics_mode());  // only the next one fails
}

TEST_F(HeadlessClockTest, GraphicsModeClearsTheScreenAndBlacksThePalette) {
    platform_screen_memory()[777] = 5;
    platform_set_palette_entry(255, 1, 1, 1);
    platform_set_text_mode();
    platform_set_graphics_mode();
    EXPECT_EQ(platform_screen_memory()[777], 0);
    EXPECT_EQ(platform_palette_component(255, PLATFORM_BLUE), 0);
}

}  // namespace
