// A minimal Impulse Tracker module built in memory for the music tests: one
// looped 16-bit sample, one pattern that plays it on one channel, an order
// list that repeats that pattern. Every byte of it belongs to something the
// header announces, so any cut of it is a truncated module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ItFixture {
    int mix_volume = 48;       // the module's own mix level, 0..128 (48 is the tracker's default)
    int global_volume = 128;   // 0..128
    int amplitude = 16000;     // peak of the square wave, in 16-bit units
    int rows = 16;
};

std::vector<uint8_t> make_it_module(const ItFixture& fixture = {});

// Offsets of the parts inside make_it_module's output, for tests that cut
// or corrupt one of them.
struct ItFixtureLayout {
    size_t sample_header;
    size_t pattern;
    size_t sample_data;
    size_t size;
};
ItFixtureLayout it_fixture_layout(const ItFixture& fixture = {});
