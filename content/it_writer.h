// A writer of Impulse Tracker modules (.it): a module description in plain
// records turns into the bytes of a file that trackers and players load.
//
// What it writes, in file order:
//   192-byte header "IMPM" (name, counts, flags, speed, tempo, volumes,
//       64 channel pans and volumes), the order list ending in 255, then
//       the offset tables of instruments, samples and patterns (u32 each)
//   instruments "IMPI", 554 bytes each (keyboard table, three envelopes)
//   sample headers "IMPS", 80 bytes each
//   patterns: 8-byte head (packed length, rows) and the packed rows
//   sample bodies: 16-bit signed little-endian, uncompressed
//
// Numbers in the records are the file's own: notes 0..119 with C-5 = 60,
// volumes 0..64, global volumes 0..128, pans 0..64 with 32 in the centre.
// Every field is checked before anything is written, so a description the
// format cannot hold gives an error instead of a file a player misreads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int IT_MAX_CHANNELS = 64;
constexpr int IT_MAX_ROWS = 200;
constexpr int IT_MAX_PATTERNS = 200;
constexpr int IT_MAX_ORDERS = 255;  // plus the closing 255
constexpr int IT_MAX_SAMPLES = 99;
constexpr int IT_MAX_INSTRUMENTS = 99;
constexpr int IT_MAX_ENVELOPE_NODES = 25;

// Note column values besides the notes 0..119.
constexpr int IT_NOTE_NONE = -1;
constexpr int IT_NOTE_FADE = 246;
constexpr int IT_NOTE_CUT = 254;
constexpr int IT_NOTE_OFF = 255;

// Effect letters as the file stores them: A = 1 ... Z = 26.
constexpr int it_effect(char letter) { return letter - 'A' + 1; }

// New note actions of an instrument.
enum ItNewNoteAction { IT_NNA_CUT = 0, IT_NNA_CONTINUE = 1, IT_NNA_OFF = 2, IT_NNA_FADE = 3 };

// One cell of a pattern. An absent part is IT_NOTE_NONE, instrument 0,
// volume -1 or command 0 (a parameter needs its command).
struct ItCell {
    int note = IT_NOTE_NONE;
    int instrument = 0;  // 1..instrument count (sample count in sample mode)
    int volume = -1;     // volume column byte 0..212: 0..64 volume, 128..192 pan, ...
    int command = 0;     // it_effect('A') ...
    int param = 0;       // 0..255
};

struct ItPattern {
    int rows = 64;              // 1..IT_MAX_ROWS
    std::vector<ItCell> cells;  // rows x module channel count, row by row
};

struct ItSample {
    std::string name;               // up to 25 characters
    std::string file_name;          // up to 12 characters
    std::vector<int16_t> data;      // mono, signed
    uint32_t c5_speed = 44100;      // playback rate of note C-5, 1..9999999
    int global_volume = 64;         // 0..64
    int default_volume = 64;        // 0..64
    int default_pan = -1;           // 0..64, or -1 to leave the channel's pan
    bool loop = false;
    bool ping_pong = false;
    uint32_t loop_begin = 0;        // loop_begin < loop_end <= data size
    uint32_t loop_end = 0;
    // Automatic vibrato: speed 0..64, depth 0..32, sweep rate 0..255,
    // waveform 0 sine, 1 ramp down, 2 square (the random one is left out so
    // that a module plays the same every time).
    int vibrato_speed = 0;
    int vibrato_depth = 0;
    int vibrato_rate = 0;
    int vibrato_type = 0;
};

struct ItEnvelopeNode {
    int tick = 0;   // 0..65535, rising from node to node, the first 0
    int value = 0;  // volume 0..64; pan and pitch -32..32
};

struct ItEnvelope {
    bool enabled = false;
    bool loop = false;
    bool sustain = false;
    int loop_begin = 0, loop_end = 0;        // node indices
    int sustain_begin = 0, sustain_end = 0;  // node indices
    std::vector<ItEnvelopeNode> nodes;       // 2..IT_MAX_ENVELOPE_NODES when enabled
};

// An instrument that plays one sample over the whole keyboard.
struct ItInstrument {
    std::string name;           // up to 25 characters
    std::string file_name;      // up to 12 characters
    int sample = 1;             // 1..sample count
    int new_note_action = IT_NNA_CUT;
    int fadeout = 0;            // 0..256: how fast a released note fades, 0 never
    int global_volume = 128;    // 0..128
    int default_pan = -1;       // 0..64, or -1 to leave the channel's pan
    ItEnvelope volume;
};

struct ItModule {
    std::string name;                  // up to 25 characters
    int channels = 4;                  // 1..IT_MAX_CHANNELS; the rest are switched off
    int initial_speed = 6;             // ticks per row, 1..255
    int initial_tempo = 125;           // beats per minute, 32..255
    int global_volume = 128;           // 0..128
    int mix_volume = 48;               // 0..128
    int separation = 128;              // stereo separation 0..128
    int row_highlight_beat = 4;        // rows per beat and per bar, for the tracker's display
    int row_highlight_bar = 16;
    bool linear_slides = true;
    std::vector<int> channel_pan;      // per channel 0..64; empty: all centred
    std::vector<int> channel_volume;   // per channel 0..64; empty: all 64
    std::vector<int> orders;           // pattern indices, or 254 to skip; up to IT_MAX_ORDERS
    std::vector<ItPattern> patterns;
    std::vector<ItSample> samples;
    // Empty: sample mode, the cells' instrument column names samples.
    std::vector<ItInstrument> instruments;
};

// The cell of a pattern at row and channel (no bounds check: callers index
// cells they sized with it_pattern_make).
ItCell& it_cell(ItPattern* pattern, int channels, int row, int channel);
// A pattern of rows empty rows for channels channels.
ItPattern it_pattern_make(int rows, int channels);

// The packed form of one pattern's rows (without the 8-byte head), using
// the per-channel memory of masks and values that the format offers.
// False with a reason when a cell holds a value the format cannot store.
bool it_pack_pattern(const ItPattern& pattern, int channels, std::vector<uint8_t>* out,
                     std::string* error);

// The whole file. False with a reason, and out left empty, when the module
// breaks a limit of the format.
bool it_write_module(const ItModule& module, std::vector<uint8_t>* out, std::string* error);
