#include <gtest/gtest.h>

#include "platform/vga_clock.h"

namespace {

TEST(ShownArea, LargestWholeFactorOf320x240ThatFitsCentred) {
    struct Case {
        int width, height;
        VgaArea area;
    };
    const Case cases[] = {
        {1280, 960, {0, 0, 1280, 960}},      // the default window: factor 4
        {1920, 1080, {320, 60, 1280, 960}},  // height decides: 1080 / 240 = 4
        {2560, 1440, {320, 0, 1920, 1440}},  // factor 6
        {1279, 960, {159, 120, 960, 720}},   // a pixel short of factor 4: 3
        {640, 1000, {0, 260, 640, 480}},     // width decides
        {320, 240, {0, 0, 320, 240}},
        {200, 100, {-60, -70, 320, 240}},    // smaller than one factor: still 1, cut at the edges
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vga_shown_area(c.width, c.height), c.area) << c.width << "x" << c.height;
    }
}

}  // namespace
