// The 3D part driver on small 3DS files: camera choice, load messages, frames
// past the end, repeatability and the part without a camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/output.h"
#include "render/blur.h"
#include "render/driver.h"
#include "render/render.h"
#include "render/textures.h"
#include "tests/render/render_fixtures.h"

namespace {

using Picture = std::vector<uint8_t>;

// Copies the frame out of render_buffer, so a picture kept by a test stays as it was when later
// draws overwrite the buffer.
Picture picture() { return Picture(render_buffer, render_buffer + FRAME_SIZE); }

// Counts the nonzero bytes. Zero stands for an undrawn pixel, which holds only while the textures
// used contain no zero texels.
int covered(const Picture& p) {
    int n = 0;
    for (uint8_t value : p) n += value != 0;
    return n;
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        headless_reset();
        // A checker with no zero texels in slot 0, the quad's.
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u)
                texture_slots[0].texels[v * 256 + u] = ((u / 32 + v / 32) & 1) ? 40 : 200;
        texture_slots[0].env_mapped = 0;
        platform_clear_captured_output();
        platform_capture_output(true);
    }
    // Runs even when a failed ASSERT leaves a test early, so a part still set up does not reach
    // the next test. Tests that already tore down call render_teardown a second time here.
    void TearDown() override {
        render_teardown();
        platform_capture_output(false);
        platform_clear_captured_output();
        headless_reset();
    }

    // One picture of the file at a frame.
    Picture draw_file(const std::string& path, int frame) {
        // Sets up and tears down by itself, so the caller must not expect a part of its own to be
        // still loaded afterwards.
        render_setup(path.c_str());
        render_draw(frame, DRAW_CLEAR);
        Picture p = picture();
        render_teardown();
        return p;
    }
};

TEST_F(Driver, CameraNamedCamera01IsChosenOverRolli) {
    const std::string both = write_scene("both.3ds", {});
    const std::string only01 = write_scene("camera01.3ds", {false, true});
    const std::string only_rolli = write_scene("rolli.3ds", {true, false});

    render_setup(both.c_str());
    // The whole captured text is compared, so one extra or missing message fails the test.
    EXPECT_EQ(platform_captured_output(), "ok!\nok!\n");
    ASSERT_NE(render_state.camera, nullptr);
    EXPECT_STREQ(render_state.camera->name, "Camera01");
    EXPECT_EQ(render_state.camera->screen_width, 320.0f);
    EXPECT_EQ(render_state.camera->screen_height, 200.0f);
    // The aspect is a value of its own, not height over width, which would be 200 / 320 = 0.625.
    EXPECT_EQ(render_state.camera->aspect, 0.75f);
    render_draw(10, DRAW_CLEAR);
    const Picture from_both = picture();
    render_teardown();

    const Picture from_camera01 = draw_file(only01, 10);
    render_setup(only_rolli.c_str());
    ASSERT_NE(render_state.camera, nullptr);
    EXPECT_STREQ(render_state.camera->name, "rolli");
    render_draw(10, DRAW_CLEAR);
    const Picture from_rolli = picture();
    render_teardown();

    // Two blank pictures would also compare equal, so coverage is checked first. The last
    // comparison shows that the two cameras give different views, without which the match with
    // Camera01 would prove nothing.
    EXPECT_GT(covered(from_both), 1000);
    EXPECT_GT(covered(from_rolli), 1000);
    EXPECT_EQ(from_both, from_camera01);
    EXPECT_NE(from_both, from_rolli);
}

TEST_F(Driver, MeshNamedLikeTheCameraIsNotTakenForIt) {
    const std::string path = write_scene("mesh_named_camera01.3ds", {true, false, true});
    render_setup(path.c_str());
    ASSERT_NE(render_state.camera, nullptr);
    // Camera01 exists here only as a mesh, so a lookup by name alone that ignored the object's
    // kind would fail to end at rolli.
    EXPECT_STREQ(render_state.camera->name, "rolli");
}

TEST_F(Driver, MissingFileGivesBothMessagesAndAnEmptyPart) {
    const std::string path = ::testing::TempDir() + "no_such_scene.3ds";
    render_setup(path.c_str());
    EXPECT_EQ(platform_captured_output(), "error(after):file not found\nerror(after): scene not loaded\n");
    EXPECT_EQ(render_state.camera, nullptr);

    // Starts from a nonzero frame, so a draw that returned without clearing would be caught.
    std::memset(render_buffer, 9, sizeof render_buffer);
    render_draw(1, DRAW_CLEAR);
    EXPECT_EQ(covered(picture()), 0);
}

TEST_F(Driver, PartWithoutACameraShowsOnlyTheClearedOrBlurredFrame) {
    const std::string path = write_scene("no_camera.3ds", {false, false});
    render_setup(path.c_str());
    EXPECT_EQ(platform_captured_output(), "ok!\nok!\n");
    EXPECT_EQ(render_state.camera, nullptr);

    // Blur mode: the previous picture blurred, nothing drawn over it.
    for (int i = 0; i < FRAME_SIZE; ++i) render_buffer[i] = static_cast<uint8_t>(i * 7);
    // The expected picture is taken before the draw and goes through the same blur_frame, so this
    // tests what the driver does with the blur, not the blur's arithmetic.
    Picture expected = picture();
    blur_frame(expected.data());
    render_draw(5, DRAW_BLUR);
    EXPECT_EQ(picture(), expected);

    render_draw(5, DRAW_CLEAR);
    EXPECT_EQ(covered(picture()), 0);
}

TEST_F(Driver, BlurModeDrawsTheSceneOverTheBlurredPreviousPicture) {
    const std::string path = write_scene("blur.3ds", {});
    render_setup(path.c_str());
    render_draw(30, DRAW_CLEAR);
    // Drawn over a cleared frame, this picture doubles as a mask: nonzero bytes are exactly the
    // pixels the scene covers at frame 30.
    const Picture scene = picture();
    for (int i = 0; i < FRAME_SIZE; ++i) render_buffer[i] = static_cast<uint8_t>((i * 13) >> 3);
    Picture expected = picture();
    blur_frame(expected.data());
    for (int i = 0; i < FRAME_SIZE; ++i) {
        // Where the scene has 200 the result must be 200, whatever the blur left; where it has 0
        // the blurred byte must show through.
        if (scene[i] != 0) expected[i] = scene[i];
    }
    render_draw(30, DRAW_BLUR);
    EXPECT_EQ(picture(), expected);
}

TEST_F(Driver, FramePastTheEndDrawsTheLastValidFrame) {
    const std::string path = write_scene("past_end.3ds", {});
    render_setup(path.c_str());
    render_draw(60, DRAW_CLEAR);
    const Picture at_60 = picture();
    // The same scene is asked for frame 1002 and must match frame 60, so the number is held at the
    // end and neither wraps round nor blanks the picture.
    render_draw(1002, DRAW_CLEAR);
    EXPECT_EQ(picture(), at_60);
    render_draw(20, DRAW_CLEAR);
    EXPECT_NE(picture(), at_60);  // the quad moves
}

TEST_F(Driver, SameFrameTwiceGivesTheSamePicture) {
    const std::string path = write_scene("repeat.3ds", {});
    render_setup(path.c_str());
    render_draw(30, DRAW_CLEAR);
    const Picture first = picture();
    render_draw(30, DRAW_CLEAR);
    EXPECT_EQ(picture(), first);
    // A different frame in between would expose state carried from one draw to the next, such as
    // positions updated from the previous frame instead of computed afresh.
    render_draw(80, DRAW_CLEAR);
    render_draw(30, DRAW_CLEAR);
    EXPECT_EQ(picture(), first);
    EXPECT_GT(covered(first), 1000);
}

TEST_F(Driver, SetUpTwiceWithoutTeardownAndTeardownTwiceAreHarmless) {
    const std::string path = write_scene("twice.3ds", {});
    render_setup(path.c_str());
    render_setup(path.c_str());
    render_draw(30, DRAW_CLEAR);
    EXPECT_GT(covered(picture()), 1000);
    render_teardown();
    render_teardown();
    render_draw(30, DRAW_CLEAR);
    // The buffer still held the quad from the draw before the teardowns, so zero coverage shows
    // that drawing with nothing loaded still clears.
    EXPECT_EQ(covered(picture()), 0);
}

TEST_F(Driver, StrangeCoordinatesAreDrawnAroundNotThrough) {
    // The NaN, huge and eye-point corners may take their faces with them, but
    // the ordinary quad still shows and nothing is written outside the frame
    // (the sanitizer build watches the buffers).
    for (int i = 0; i < TEXTURE_SIZE; ++i) texture_slots[1].texels[i] = 77;
    const std::string strange = write_scene("strange.3ds", {false, true, false, true});
    const std::string plain = write_scene("plain.3ds", {false, true});
    const Picture without = draw_file(plain, 40);
    // Drops the messages from draw_file's own setup, which would otherwise precede those compared
    // below.
    platform_clear_captured_output();
    render_setup(strange.c_str());
    EXPECT_EQ(platform_captured_output(), "ok!\nok!\n");
    render_draw(40, DRAW_CLEAR);
    const Picture with = picture();
    int quad_pixels_kept = 0, quad_pixels = 0;
    for (int i = 0; i < FRAME_SIZE; ++i) {
        if (without[i] == 0) continue;
        ++quad_pixels;
        // A quad pixel may keep its value or be covered by a slot 1 face. If 200 turned into 0 or
        // 40, the quad was lost or shifted there and the count falls short.
        quad_pixels_kept += with[i] == without[i] || with[i] == 77;
    }
    // Without this minimum, an empty plain picture would pass the next check as 0 == 0.
    EXPECT_GT(quad_pixels, 1000);
    EXPECT_EQ(quad_pixels_kept, quad_pixels);
}

}  // namespace
