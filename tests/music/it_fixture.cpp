#include "tests/music/it_fixture.h"

#include <cstring>

namespace {

constexpr size_t HEADER = 192;
constexpr size_t ORDERS = 2;          // pattern 0, then the end marker
constexpr size_t SAMPLE_HEADER = 80;
constexpr size_t SAMPLE_FRAMES = 64;  // two periods of the square wave
constexpr int NOTE_C5 = 60;

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

size_t packed_pattern_size(const ItFixture& f) { return 6 + static_cast<size_t>(f.rows - 1); }

}  // namespace

ItFixtureLayout it_fixture_layout(const ItFixture& f) {
    ItFixtureLayout layout{};
    layout.sample_header = HEADER + ORDERS + 4 + 4;  // one sample offset, one pattern offset
    layout.pattern = layout.sample_header + SAMPLE_HEADER;
    layout.sample_data = layout.pattern + 8 + packed_pattern_size(f);
    layout.size = layout.sample_data + 2 * SAMPLE_FRAMES;
    return layout;
}

std::vector<uint8_t> make_it_module(const ItFixture& f) {
    const ItFixtureLayout layout = it_fixture_layout(f);
    std::vector<uint8_t> b(layout.size, 0);

    std::memcpy(&b[0], "IMPM", 4);
    std::memcpy(&b[4], "fixture", 7);
    put16(b, 30, 0x1004);  // row highlight
    put16(b, 32, ORDERS);
    put16(b, 34, 0);       // no instruments: sample mode
    put16(b, 36, 1);
    put16(b, 38, 1);
    put16(b, 40, 0x0214);  // made with / compatible with format 2.14
    put16(b, 42, 0x0214);
    put16(b, 44, 0x0009);  // stereo, linear slides
    b[48] = static_cast<uint8_t>(f.global_volume);
    b[49] = static_cast<uint8_t>(f.mix_volume);
    b[50] = 6;    // speed
    b[51] = 125;  // tempo
    b[52] = 128;  // panning separation
    for (int ch = 0; ch < 64; ++ch) {
        b[64 + ch] = ch == 0 ? 32 : 32 + 128;  // centre; channels past the first off
        b[128 + ch] = 64;
    }
    b[HEADER] = 0;
    b[HEADER + 1] = 255;
    put32(b, HEADER + ORDERS, static_cast<uint32_t>(layout.sample_header));
    put32(b, HEADER + ORDERS + 4, static_cast<uint32_t>(layout.pattern));

    const size_t s = layout.sample_header;
    std::memcpy(&b[s], "IMPS", 4);
    std::memcpy(&b[s + 4], "square.raw", 10);
    b[s + 17] = 64;    // global volume
    b[s + 18] = 0x13;  // has data, 16-bit, looped
    b[s + 19] = 64;    // default volume
    std::memcpy(&b[s + 20], "square", 6);
    b[s + 46] = 0x01;  // signed
    b[s + 47] = 32;
    put32(b, s + 48, SAMPLE_FRAMES);
    put32(b, s + 52, 0);
    put32(b, s + 56, SAMPLE_FRAMES);
    put32(b, s + 60, 8363);  // C-5 plays a 32-sample period at about 261 Hz
    put32(b, s + 72, static_cast<uint32_t>(layout.sample_data));

    const size_t p = layout.pattern;
    put16(b, p, static_cast<uint32_t>(packed_pattern_size(f)));
    put16(b, p + 2, static_cast<uint32_t>(f.rows));
    // Row 0, channel 1: note, sample and volume follow the mask; every row ends with 0.
    const uint8_t row0[] = {0x81, 0x07, NOTE_C5, 1, 64, 0};
    std::memcpy(&b[p + 8], row0, sizeof row0);  // the remaining rows are empty (0)

    for (size_t i = 0; i < SAMPLE_FRAMES; ++i) {
        const int v = (i % 32) < 16 ? f.amplitude : -f.amplitude;
        put16(b, layout.sample_data + 2 * i, static_cast<uint32_t>(v) & 0xFFFF);
    }
    return b;
}
