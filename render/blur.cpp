#include "render/blur.h"

#include <cstdint>
#include <cstring>

#include "platform/picture_types.h"

// In place, in increasing index order: the left and upper neighbours already
// hold their new values, so the smear runs towards the lower right. A top-row
// pixel has no upper neighbour; it takes its own value there, so a frame of
// one colour stays that colour.
void blur_frame(uint8_t* frame) {
    constexpr int LAST = FRAME_SIZE - SCREEN_WIDTH - 1;  // 63679, the last pixel of row 198: not blurred
    // The new left neighbour stays in a register: the pass is one serial
    // chain through it, and a reload from memory would lengthen every link.
    uint32_t left = frame[0];
    for (int i = 1; i < SCREEN_WIDTH; ++i) {
        left = (left + frame[i + SCREEN_WIDTH] + frame[i + 1] + frame[i]) >> 2;
        frame[i] = static_cast<uint8_t>(left);
    }
    for (int i = SCREEN_WIDTH; i < LAST; ++i) {
        left = (left + frame[i + SCREEN_WIDTH] + frame[i + 1] + frame[i - SCREEN_WIDTH]) >> 2;
        frame[i] = static_cast<uint8_t>(left);
    }
    std::memset(frame + FRAME_SIZE - SCREEN_WIDTH, 0, SCREEN_WIDTH);
    // The top four rows and the first pixel of row 4: 1281 bytes.
    std::memset(frame, 0, 4 * SCREEN_WIDTH + 1);
}
