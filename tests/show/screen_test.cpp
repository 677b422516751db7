// Palette, fades, frames and the Escape poll over the headless platform.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/headless.h"
#include "show/screen.h"

namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        set_graphics_mode();
    }
    void TearDown() override { headless_reset(); }
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb shown(int index) {
    uint8_t i = static_cast<uint8_t>(index);
    return {get_palette_red(i), get_palette_green(i), get_palette_blue(i)};
}

void set_head_entry(ImageHead* head, int e, Rgb c) {
    head->palette.rgb[3 * e] = static_cast<uint8_t>(c.r);
    head->palette.rgb[3 * e + 1] = static_cast<uint8_t>(c.g);
    head->palette.rgb[3 * e + 2] = static_cast<uint8_t>(c.b);
}

Rgb head_entry(const ImageHead& head, int e) {
    return {head.palette.rgb[3 * e], head.palette.rgb[3 * e + 1], head.palette.rgb[3 * e + 2]};
}

TEST_F(ScreenTest, FadeInStopsAt60AndThePairedFadeOutReturnsToBlack) {
    ImageHead head;
    std::memset(head.header, 0xAA, sizeof head.header);
    for (int e = 0; e < 256; ++e) set_head_entry(&head, e, {e % 64, 63 - e % 64, 61});
    set_head_entry(&head, 0, {63, 63, 63});
    fade_in(&head, 0);
    for (int b : head.header) EXPECT_EQ(b, 0);
    EXPECT_EQ(shown(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(head_entry(head, 0), (Rgb{0, 0, 0}));
    for (int e = 1; e < 256; ++e) {
        Rgb expected{std::min(e % 64, 60), std::min(63 - e % 64, 60), 60};
        ASSERT_EQ(shown(e), expected) << e;
        ASSERT_EQ(head_entry(head, e), expected) << e;
    }
    fade_out(&head, 0);
    for (int e = 0; e < 256; ++e) {
        ASSERT_EQ(shown(e), (Rgb{0, 0, 0})) << e;
        ASSERT_EQ(head_entry(head, e), (Rgb{0, 0, 0})) << e;
    }
}

TEST_F(ScreenTest, FadeOutFromFullBrightnessWrittenDirectlyEndsAt3) {
    ImageHead head{};
    set_head_entry(&head, 7, {63, 60, 1});
    set_palette_entry(7, 63, 60, 1);
    set_palette_entry(0, 9, 9, 9);
    fade_out(&head, 0);
    EXPECT_EQ(shown(7), (Rgb{3, 0, 0}));
    EXPECT_EQ(shown(0), (Rgb{9, 9, 9}));  // entry 0 is not touched
}

TEST_F(ScreenTest, FadeOutStepsOnWhatTheRegistersShow) {
    // Each step tests the register, then lowers the head's component. A red
    // of 63 in the head over a black register is written back unchanged by
    // the first step and lowered by the other 59 only: it ends at 4, not 3.
    ImageHead head{};
    set_head_entry(&head, 9, {63, 63, 10});
    set_palette_entry(9, 0, 63, 0);
    fade_out(&head, 0);
    EXPECT_EQ(shown(9), (Rgb{4, 3, 0}));
    EXPECT_EQ(head_entry(head, 9), (Rgb{4, 3, 0}));
}

TEST_F(ScreenTest, FadeOutNeverTakesAComponentBelowZero) {
    // The registers hold a colour the head does not: the head's 0 must not
    // wrap round to full brightness.
    ImageHead head{};
    set_palette_entry(5, 40, 40, 40);
    fade_out(&head, 0);
    EXPECT_EQ(shown(5), (Rgb{0, 0, 0}));
    EXPECT_EQ(head_entry(head, 5), (Rgb{0, 0, 0}));
}

TEST_F(ScreenTest, FadeInEntry255StartsFromItsOldColour) {
    // Entry 255 is not blacked first: where its old component is at or above
    // the target, that component starts rising one step late.
    ImageHead head{};
    set_head_entry(&head, 255, {63, 63, 20});
    set_palette_entry(255, 63, 0, 30);
    fade_in(&head, 0);
    EXPECT_EQ(shown(255), (Rgb{59, 60, 20}));
}

TEST_F(ScreenTest, FadesAreSeenAtEveryRetraceAndLastTheirDelays) {
    ImageHead head{};
    for (int e = 0; e < 256; ++e) set_head_entry(&head, e, {63, 30, 0});
    std::vector<int> reds;
    headless_set_present_callback([&](const HeadlessPresentation& p) { reds.push_back(p.palette[3 * 128]); });
    int64_t start = headless_stats().ticks;
    fade_in(&head, 3);
    int64_t fade_ticks = 60 * 255 * 3 * HEADLESS_TICKS_PER_DELAY_UNIT;
    EXPECT_EQ(headless_stats().ticks - start, fade_ticks);
    ASSERT_EQ(static_cast<int64_t>(reds.size()), fade_ticks / HEADLESS_TICKS_PER_RETRACE);
    for (size_t i = 1; i < reds.size(); ++i) EXPECT_GT(reds[i], reds[i - 1]);
    EXPECT_EQ(reds.back(), 60);  // entry 128's last step falls just before the last retrace
}

TEST_F(ScreenTest, BlackPaletteCountsEntriesFromZero) {
    for (int e = 0; e < 256; ++e) set_palette_entry(static_cast<uint8_t>(e), 1, 2, 3);
    black_palette(255);
    EXPECT_EQ(shown(254), (Rgb{0, 0, 0}));
    EXPECT_EQ(shown(255), (Rgb{1, 2, 3}));
    black_palette(256);
    EXPECT_EQ(shown(255), (Rgb{0, 0, 0}));
    set_palette_entry(0, 1, 2, 3);
    black_palette(100000);  // no entry past 255 exists to write
    EXPECT_EQ(shown(0), (Rgb{0, 0, 0}));
}

TEST_F(ScreenTest, PaletteComponentsKeepTheirLowSixBits) {
    set_palette_entry(12, 66, 66, 66);
    EXPECT_EQ(shown(12), (Rgb{2, 2, 2}));
    set_palette_entry(13, 255, 64, 63);
    EXPECT_EQ(shown(13), (Rgb{63, 0, 63}));
}

TEST_F(ScreenTest, PaletteFromHeadSetsAllEntries) {
    ImageHead head{};
    for (int e = 0; e < 256; ++e) set_head_entry(&head, e, {e % 64, (e / 4) % 64, 7});
    set_palette_from_head(&head);
    for (int e = 0; e < 256; ++e) ASSERT_EQ(shown(e), (Rgb{e % 64, (e / 4) % 64, 7})) << e;
}

TEST_F(ScreenTest, EscapeIsPressedWhileHeldAndNotAfterItsRelease) {
    EXPECT_FALSE(escape_pressed());
    headless_key_at_time(0.0, 1);
    headless_key_at_time(0.5, 129);
    headless_key_at_time(0.7, 0x1C);  // another key after it
    EXPECT_TRUE(escape_pressed());
    busy_delay(49999);
    EXPECT_TRUE(escape_pressed());
    busy_delay(1);  // the release is taken in at the retrace that ends this delay
    EXPECT_TRUE(escape_pressed());  // hidden from the poll right after the wait
    EXPECT_FALSE(escape_pressed());
    busy_delay(30000);
    EXPECT_FALSE(escape_pressed());
}

TEST_F(ScreenTest, OnlyACopyOntoTheScreenPresents) {
    std::vector<uint8_t> frame(FRAME_SIZE, 42);
    copy_frame(frame.data(), back_buffer);
    EXPECT_EQ(headless_stats().screen_copies, 0);
    EXPECT_EQ(back_buffer[63999], 42);
    uint8_t first_pixel = 0;
    headless_set_present_callback([&](const HeadlessPresentation& p) {
        if (p.ends_copy) first_pixel = p.screen[0];
    });
    copy_frame(back_buffer, screen);
    EXPECT_EQ(headless_stats().screen_copies, 1);
    EXPECT_EQ(first_pixel, 42);
    clear_frame(7, screen);  // writes the memory, shown at the next retrace
    EXPECT_EQ(headless_stats().screen_copies, 1);
    EXPECT_EQ(screen[31000], 7);
}

}  // namespace
