// The device menu's logic and key decoding, without a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sound_menu.h"

namespace {

constexpr SoundMenuKey U = MENU_KEY_UP, D = MENU_KEY_DOWN, E = MENU_KEY_ENTER, X = MENU_KEY_ESCAPE;

}  // namespace

// Two devices: items are "Default output device", "Speakers", "Headphones",
// "No sound"; rates 48000, 44100, 32000, 22050.
TEST(SoundMenu, KeysLeadToTheirChoice) {
    struct Case {
        const char* what;
        std::vector<SoundMenuKey> keys;
        bool device;
        int index;
        int rate;
    };
    const Case cases[] = {
        {"Enter twice: default device, default rate", {E, E}, true, -1, 48000},
        {"a named device and another rate", {D, E, D, E}, true, 0, 44100},
        {"Up from the top wraps to No sound", {U, E}, false, -1, 48000},
        {"No sound at the end of the list", {D, D, D, E}, false, -1, 48000},
        {"Down past the end wraps to the default device", {D, D, D, D, E, E}, true, -1, 48000},
        {"Escape in the first menu", {X}, false, -1, 48000},
        {"Escape in the second menu goes back to the same device", {D, E, X, E, E}, true, 0, 48000},
        {"back, another device, lowest rate", {E, X, D, D, E, U, E}, true, 1, 22050},
        {"back, then Escape leaves", {D, E, X, X}, false, -1, 48000},
        {"input closed", {D, MENU_KEY_END}, false, -1, 48000},
        {"Ctrl-C", {D, E, MENU_KEY_INTERRUPT}, false, -1, 48000},
        {"keys after the end are ignored", {X, E, E}, false, -1, 48000},
        {"unknown keys change nothing", {MENU_KEY_NONE, E, MENU_KEY_NONE, D, E}, true, -1, 44100},
    };
    for (const Case& c : cases) {
        SoundMenu menu;
        sound_menu_begin(&menu, {"Speakers", "Headphones"});
        for (SoundMenuKey key : c.keys) sound_menu_key(&menu, key);
        EXPECT_TRUE(menu.done) << c.what;
        EXPECT_EQ(menu.choice.device, c.device) << c.what;
        EXPECT_EQ(menu.choice.device_index, c.index) << c.what;
        if (c.device) {
            EXPECT_EQ(menu.choice.rate, c.rate) << c.what;
        }
    }
}

TEST(SoundMenu, MenuIsNotDoneUntilConfirmed) {
    SoundMenu menu;
    sound_menu_begin(&menu, {});
    for (SoundMenuKey key : {D, U, E, D, X}) sound_menu_key(&menu, key);
    EXPECT_FALSE(menu.done);  // back in the first menu, on the default device
    EXPECT_EQ(menu.level, 0);
    EXPECT_EQ(menu.cursor, 0);
}

TEST(SoundMenu, ScreensShowItemsAndCursor) {
    SoundMenu menu;
    sound_menu_begin(&menu, {"Speakers"});
    sound_menu_key(&menu, D);
    const std::string first = sound_menu_screen(menu);
    EXPECT_NE(first.find("    Default output device\r\n"), std::string::npos);
    EXPECT_NE(first.find("  > Speakers\r\n"), std::string::npos);
    EXPECT_NE(first.find("    No sound\r\n"), std::string::npos);
    sound_menu_key(&menu, E);
    const std::string second = sound_menu_screen(menu);
    EXPECT_NE(second.find("Device: Speakers"), std::string::npos);
    EXPECT_NE(second.find("  > 48000 Hz\r\n"), std::string::npos);
    EXPECT_NE(second.find("    22050 Hz\r\n"), std::string::npos);
}

// Device names come from outside: no control sequence of theirs reaches the
// terminal, and a long name is cut without splitting a character.
TEST(SoundMenu, DeviceNamesAreMadePrintable) {
    std::string long_name(59, 'a');
    long_name += "\xC3\xA9 and more";  // a two-byte character across the cut
    SoundMenu menu;
    sound_menu_begin(&menu, {"evil\x1b[2J\x07name", long_name, ""});
    EXPECT_EQ(menu.devices[0], "evil?[2J?name");
    EXPECT_EQ(menu.devices[1], std::string(59, 'a') + "...");
    EXPECT_EQ(menu.devices[2], "?");
    const std::string screen = sound_menu_screen(menu);
    // The only escape sequences left are the menu's own clear at the start.
    ASSERT_EQ(screen.rfind("\x1b[H\x1b[2J", 0), 0u);
    EXPECT_EQ(screen.find('\x1b', 7), std::string::npos);
}

TEST(SoundMenu, BytesDecodeToKeys) {
    struct Case {
        const char* bytes;
        bool complete;
        SoundMenuKey key;
        size_t used;
    };
    const Case cases[] = {
        {"\x1b[A", false, MENU_KEY_UP, 3},
        {"\x1b[B", false, MENU_KEY_DOWN, 3},
        {"\x1bOA", false, MENU_KEY_UP, 3},  // application cursor mode
        {"\x1b[1;5A", false, MENU_KEY_NONE, 6},  // Ctrl-Up: consumed, ignored
        {"\x1b[C\r", false, MENU_KEY_NONE, 3},
        {"\x1b", false, MENU_KEY_NONE, 0},  // may be the start of an arrow key
        {"\x1b[", false, MENU_KEY_NONE, 0},
        {"\x1b", true, MENU_KEY_ESCAPE, 1},  // nothing followed in time
        {"\x1b[", true, MENU_KEY_NONE, 2},   // a broken sequence is dropped
        {"\x1bj", false, MENU_KEY_ESCAPE, 1},
        {"\r", false, MENU_KEY_ENTER, 1},
        {"\r\n", false, MENU_KEY_ENTER, 2},
        {"\n", false, MENU_KEY_ENTER, 1},
        {"k", false, MENU_KEY_UP, 1},
        {"j", false, MENU_KEY_DOWN, 1},
        {"\x03", false, MENU_KEY_INTERRUPT, 1},
        {"\x04", false, MENU_KEY_END, 1},
        {"q", false, MENU_KEY_NONE, 1},
        {"", true, MENU_KEY_NONE, 0},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.bytes;
        size_t used = 99;
        const SoundMenuKey key = sound_menu_decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                   bytes.size(), c.complete, &used);
        EXPECT_EQ(key, c.key) << testing::PrintToString(bytes);
        EXPECT_EQ(used, c.used) << testing::PrintToString(bytes);
    }
}
