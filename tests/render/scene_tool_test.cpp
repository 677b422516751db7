// mode13-scene render, run as a user runs it: the PNG it writes, the slots
// and palette it takes from --texture, and its failures (exit 1, one line on
// stderr).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/render/render_fixtures.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// The code is the tool's exit status, or -1 when it did not end by a normal exit; err holds the
// whole text it wrote to standard error.
struct ToolRun {
    int code;
    std::string err;
};

// Runs the tool through the shell, drops its standard output and reads standard error back from a
// file. The arguments are pasted in unquoted, so the shell splits them at spaces and a path must
// not contain any.
ToolRun run_tool(const std::string& arguments) {
    // ctest runs the cases of this file as parallel processes: each run gets a file of its own.
    static int runs = 0;
    // The process id keeps parallel processes apart and the counter keeps runs within one process
    // apart.
    const std::string err_path = ::testing::TempDir() + "scene_tool_stderr_" +
                                 std::to_string(getpid()) + "_" + std::to_string(++runs) + ".txt";
    const std::string command =
        std::string(MODE13_SCENE_TOOL) + " " + arguments + " >/dev/null 2>" + err_path;
    const int status = std::system(command.c_str());
    std::ifstream in(err_path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(err_path.c_str());
    // The status packs more than the exit code: an exit with 1 usually arrives as 256, so it has
    // to be unpacked before it is compared.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Rows from the top, three bytes a pixel. The sizes stay 0 when the file cannot be opened, so
// tests check them before they index rgb.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Image read_png(const std::string& path) {
    Image image;
    int channels = 0;
    // The last argument asks for three channels whatever the file holds, which is what the size
    // computed below relies on.
    uint8_t* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
    if (data != nullptr) {
        image.rgb.assign(data, data + static_cast<size_t>(image.width) * image.height * 3);
        stbi_image_free(data);
    }
    return image;
}

// A texture file whose texels are all `index`, with palette entry `index`
// set to the given 6-bit colour.
std::string write_texture(const std::string& name, uint8_t index, uint8_t r, uint8_t g, uint8_t b,
                          size_t size = 778 + 65536) {
    std::vector<uint8_t> bytes(size, 0);
    // Palette entry i starts at byte 10 + 3 * i, so entry 77 fills bytes 241 to 243 and entry 255
    // ends at 777, just before the texels. A shorter size skips both parts and leaves zeros.
    if (size >= 778) {
        bytes[10 + 3 * index] = r;
        bytes[10 + 3 * index + 1] = g;
        bytes[10 + 3 * index + 2] = b;
        for (size_t i = 778; i < size; ++i) bytes[i] = index;
    }
    const std::string path = ::testing::TempDir() + name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tool is started.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(SceneToolRender, WritesTheFrameAsAScaledPicture) {
    const std::string scene = write_scene("tool_scene.3ds", {});
    const std::string out = ::testing::TempDir() + "tool_frame.png";
    // A picture left by an earlier run must not pass for this one's output.
    std::remove(out.c_str());
    const ToolRun run = run_tool("render " + scene + " --frame 30 --out " + out + " --scale 2");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Image image = read_png(out);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    int lit = 0;
    for (size_t i = 0; i < image.rgb.size(); i += 3) lit += image.rgb[i] | image.rgb[i + 1] | image.rgb[i + 2] ? 1 : 0;
    // At scale 2 one frame pixel becomes four picture pixels, so this asks for more than 1000 lit
    // pixels in the frame itself.
    EXPECT_GT(lit, 4 * 1000);  // the quad, shaded in neutral grey (it has no material)
    // Scaled by whole pixels: each 2x2 block is one colour.
    for (int y = 0; y < 400; y += 2)
        for (int x = 0; x < 640; x += 2)
            for (int c = 0; c < 3; ++c) {
                const uint8_t v = image.rgb[(y * 640 + x) * 3 + c];
                ASSERT_EQ(image.rgb[(y * 640 + x + 1) * 3 + c], v);
                ASSERT_EQ(image.rgb[((y + 1) * 640 + x) * 3 + c], v);
            }
}

TEST(SceneToolRender, TextureOptionFillsTheSlotAndGivesThePalette) {
    const std::string scene = write_scene("tool_scene_texture.3ds", {});
    const std::string texture = write_texture("tool_orange.raw", 77, 63, 32, 0);
    const std::string out = ::testing::TempDir() + "tool_texture.png";
    const ToolRun run = run_tool("render " + scene + " --frame 30 --out " + out + " --texture 0=" + texture);
    ASSERT_EQ(run.code, 0) << run.err;
    const Image image = read_png(out);
    // Without --scale the picture keeps the frame's own width.
    ASSERT_EQ(image.width, 320);
    // The quad covers the middle of the picture: entry 77 shown as 8-bit.
    const uint8_t* centre = &image.rgb[(100 * 320 + 160) * 3];
    // Six bits widen to eight by repeating the top two: 63 gives 252 + 3 = 255, and 32 gives 128 +
    // 2 = 130.
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], (32 << 2) | (32 >> 4));
    EXPECT_EQ(centre[2], 0);
}

TEST(SceneToolRender, FailuresExitWithOneLineOnStandardError) {
    const std::string scene = write_scene("tool_scene_failures.3ds", {});
    const std::string out = ::testing::TempDir() + "tool_failure.png";
    // 5000 bytes hold the whole palette but just 4222 of the 65536 texels.
    const std::string short_texture = write_texture("tool_short.raw", 1, 1, 1, 1, 5000);
    struct Case {
        std::string arguments;
        std::string says;  // part of the message
    };
    // Each entry spoils one thing in an otherwise complete command, so the message can be tied to
    // that argument.
    const Case cases[] = {
        {"render " + ::testing::TempDir() + "no_such.3ds --frame 1 --out " + out, "file not found"},
        {"render " + scene + " --out " + out, "--frame"},
        {"render " + scene + " --frame 1", "--out"},
        {"render " + scene + " --frame x1 --out " + out, "--frame"},
        {"render " + scene + " --frame 1 --out " + out + " --scale 0", "--scale"},
        {"render " + scene + " --frame 1 --out " + out + " --texture 100=a.raw", "--texture"},
        {"render " + scene + " --frame 1 --out " + out + " --texture 3", "--texture"},
        {"render " + scene + " --frame 1 --out " + out + " --env -1", "--env"},
        {"render " + scene + " --frame 1 --out " + out + " --bogus", "--bogus"},
        {"render " + scene + " --frame 1 --out " + out + " --camera", "--camera"},
        {"render " + scene + " --frame 1 --out " + out + " --camera Nobody", "no camera named \"Nobody\""},
        {"render " + scene + " --frame 1 --out " + out + " --texture 0=" + short_texture, "too short"},
        {"render " + scene + " --frame 1 --out /nonexistent-dir/x.png", "cannot write"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.code, 1) << c.arguments;
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a test for the prefix.
        EXPECT_EQ(run.err.rfind("mode13-scene: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The first newline must be the last character. With no output at all both sides are the
        // largest size_t and this would hold; the prefix check above catches that case.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    }
}

}  // namespace
