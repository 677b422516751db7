// The SDL platform on SDL's dummy video driver: key events, window close,
// platform keys, real-time pacing that sleeps, and the missing display.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/picture_types.h"
#include "platform/platform.h"

namespace {

void push_key(Uint32 type, SDL_Scancode key) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = key;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// Lets the platform take in events: a delay of a few milliseconds, then two
// polls (an event taken in during the delay is hidden from the first).
uint8_t scan_code_after_events() {
    platform_delay(300);
    platform_last_scan_code();
    return platform_last_scan_code();
}

class SdlPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        platform_set_graphics_mode();
    }
    void TearDown() override { platform_set_text_mode(); }
};

TEST_F(SdlPlatformTest, KeyEventsGiveSet1ScanCodesAndF11NeverReachesTheShow) {
    struct Case {
        Uint32 type;
        SDL_Scancode key;
        uint8_t scan_code;  // expected afterwards
    };
    const Case cases[] = {
        {SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, 1},   {SDL_KEYUP, SDL_SCANCODE_ESCAPE, 129},
        {SDL_KEYDOWN, SDL_SCANCODE_F11, 129},    {SDL_KEYUP, SDL_SCANCODE_F11, 129},
        {SDL_KEYDOWN, SDL_SCANCODE_A, 0x1E},     {SDL_KEYUP, SDL_SCANCODE_A, 0x9E},
        {SDL_KEYDOWN, SDL_SCANCODE_RETURN, 0x1C}, {SDL_KEYDOWN, SDL_SCANCODE_SPACE, 0x39},
        {SDL_KEYDOWN, SDL_SCANCODE_F11, 0x39},
    };
    for (const Case& c : cases) {
        push_key(c.type, c.key);
        EXPECT_EQ(scan_code_after_events(), c.scan_code) << SDL_GetScancodeName(c.key);
    }
}

TEST_F(SdlPlatformTest, APressAndReleaseTakenInTogetherReadAsThePressFirst) {
    // Both in the queue before the platform pumps it, as a tap shorter than
    // the time between two pumps is.
    push_key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    push_key(SDL_KEYUP, SDL_SCANCODE_ESCAPE);
    platform_delay(300);
    // Taken in by the first poll, or during the delay and then hidden from
    // it: either way the press is read before the release.
    std::vector<uint8_t> reads;
    for (int i = 0; i < 3; ++i) reads.push_back(platform_last_scan_code());
    if (reads[0] == 0) reads.erase(reads.begin());
    EXPECT_EQ(reads[0], 1);
    EXPECT_EQ(reads[1], 129);
}

TEST_F(SdlPlatformTest, ClosingTheWindowThrowsPlatformQuit) {
    SDL_Event event{};
    event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_THROW(scan_code_after_events(), PlatformQuit);
    EXPECT_NO_THROW(scan_code_after_events());
}

TEST_F(SdlPlatformTest, DelaysAndCopiesFollowTheClockWhileSleeping) {
    using Clock = std::chrono::steady_clock;
    std::clock_t cpu_start = std::clock();
    Clock::time_point start = Clock::now();
    platform_delay(20000);  // 0.2 s, in fade-sized pieces below
    for (int i = 0; i < 2000; ++i) platform_delay(5);
    double delays = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(delays, 0.3);

    start = Clock::now();
    for (int i = 0; i < 36; ++i) platform_present_copy();  // at most 35 per second
    double copies = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(copies, 35 * 2 / 70.0);
    double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    // Waiting sleeps: most of the time passes without the processor.
    EXPECT_LT(cpu, 0.5 * (delays + copies));
}

// The platform's window: the one with the highest id (each test opens a new one).
SDL_Window* platform_window() {
    SDL_Window* found = nullptr;
    for (Uint32 id = 1; id < 1000; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id)) found = window;
    return found;
}

// During a long wait the clock sleeps across retraces that would show the
// same picture; a window that lost its contents meanwhile must not stay
// blank until the wait ends.
TEST_F(SdlPlatformTest, AWindowExposedDuringALongWaitIsDrawnAgainWithinIt) {
    std::memset(platform_screen_memory(), 7, FRAME_SIZE);
    platform_set_palette_entry(7, 63, 0, 0);
    platform_delay(2000);
    SDL_Window* window = platform_window();
    ASSERT_NE(window, nullptr);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->format->BytesPerPixel, 4);
    const Uint32 red = SDL_MapRGB(surface->format, 255, 0, 0);
    auto centre = [&] {
        return static_cast<const Uint32*>(surface->pixels)[surface->h / 2 * (surface->pitch / 4) + surface->w / 2];
    };
    ASSERT_EQ(centre(), red);

    // The window system drops the picture and says so.
    std::memset(surface->pixels, 0, static_cast<size_t>(surface->pitch) * surface->h);
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_EXPOSED;
    event.window.windowID = SDL_GetWindowID(window);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    platform_delay(20000);  // 0.2 s: more than one quiet step of retraces
    EXPECT_EQ(centre(), red);
}

TEST(SdlPlatformNoDisplay, WithoutADisplayGraphicsModeThrows) {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_THROW(platform_set_graphics_mode(), PlatformNoDisplay);
    platform_set_text_mode();
}

}  // namespace
