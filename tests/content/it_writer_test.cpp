// The Impulse Tracker writer, checked by loading what it writes with
// libopenmpt: cells, header fields and sample bodies come back as given.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "content/it_writer.h"

namespace {

// A small module in sample mode: two channels, one 8-row pattern, one
// looped sample.
ItModule tiny_module() {
    ItModule m;
    m.name = "tiny";
    m.channels = 2;
    ItSample s;
    s.name = "square";
    // The first 32 values are 8000 and the other 32 are -8000, so the 64 samples are one cycle of
    // a square wave and the loop repeats it whole.
    s.data.assign(64, 8000);
    for (int i = 32; i < 64; ++i) s.data[i] = -8000;
    s.loop = true;
    s.loop_begin = 0;
    // The loop end is one past the last looped sample. 64 equals the data size and is accepted,
    // while the refusal test below uses 65 as the first value too far.
    s.loop_end = 64;
    m.samples = {s};
    // The pattern's second argument has to agree with m.channels, because cells are stored for a
    // fixed channel count. A test that changes one must rebuild the other.
    m.patterns = {it_pattern_make(8, 2)};
    m.orders = {0};
    return m;
}

// The result is null when libopenmpt can't read the bytes, so callers check it first. A non-null
// module belongs to the caller, who must end with openmpt_module_destroy.
openmpt_module* load(const std::vector<uint8_t>& bytes) {
    return openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
}

// Formats one field of a cell in pattern 0, whichever command is asked for, so it serves the
// volume column as well as the effect. The library owns the string's allocation, so the text is
// copied before openmpt_free_string releases it, and a null becomes an empty string.
std::string effect_letter(openmpt_module* mod, int row, int channel, int command) {
    const char* text = openmpt_module_format_pattern_row_channel_command(mod, 0, row, channel, command);
    std::string result = text ? text : "";
    openmpt_free_string(text);
    return result;
}

TEST(ItWriter, CellsReadBackAsWrittenThroughTheChannelMemory) {
    // Repeated notes, instruments, volumes and effects on a channel travel
    // as "same as last" bits; the reader must still see every value.
    struct Case {
        int row, channel;
        ItCell cell;
        // Cells count notes from 0, so a written 60 is expected back as 61 and the top note 119 as
        // 120. An expected 0 means no note.
        int expect_note;          // libopenmpt counts notes from 1; 255 off, 254 cut, 253 fade
        const char* volume_kind;  // "v" volume, "p" pan, "" none
        int expect_volume;
        const char* effect;       // letter, "." for none
    };
    // The rows on channel 0 build on each other: row 1 repeats row 0 entirely, row 2 changes only
    // note and parameter, and row 6 brings back note 62 and instrument 1 after three rows that
    // carry neither. Channel 1 has a history of its own. Its volume 128 + 2 lies in the panning
    // range and must read back as pan 2, and a volume of -1 means the column is empty.
    const Case cases[] = {
        {0, 0, {60, 1, 64, it_effect('A'), 3}, 61, "v", 64, "A"},
        {1, 0, {60, 1, 64, it_effect('A'), 3}, 61, "v", 64, "A"},  // everything repeated
        {2, 0, {62, 1, 64, it_effect('A'), 4}, 63, "v", 64, "A"},  // new note and parameter
        {3, 0, {IT_NOTE_OFF, 0, -1, 0, 0}, 255, "", 0, "."},
        {4, 0, {IT_NOTE_CUT, 0, -1, 0, 0}, 254, "", 0, "."},
        {5, 0, {IT_NOTE_FADE, 0, -1, 0, 0}, 253, "", 0, "."},
        {6, 0, {62, 1, 20, it_effect('D'), 0x0F}, 63, "v", 20, "D"},  // after the note-off rows
        {0, 1, {0, 1, 128 + 2, it_effect('H'), 0x44}, 1, "p", 2, "H"},
        {1, 1, {119, 1, 0, it_effect('X'), 0x80}, 120, "v", 0, "X"},
        {2, 1, {IT_NOTE_NONE, 0, -1, it_effect('S'), 0xC3}, 0, "", 0, "S"},
        {7, 1, {119, 1, 0, it_effect('X'), 0x80}, 120, "v", 0, "X"},  // after empty rows
    };
    ItModule m = tiny_module();
    // All cases go into one pattern before a single write. Written one per module, they would
    // never meet the values remembered from earlier rows.
    for (const Case& c : cases) it_cell(&m.patterns[0], m.channels, c.row, c.channel) = c.cell;

    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(it_write_module(m, &bytes, &error)) << error;
    openmpt_module* mod = load(bytes);
    ASSERT_NE(mod, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " channel " + std::to_string(c.channel));
        EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(mod, 0, c.row, c.channel, OPENMPT_MODULE_COMMAND_NOTE),
                  c.expect_note);
        EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(mod, 0, c.row, c.channel,
                                                                 OPENMPT_MODULE_COMMAND_INSTRUMENT),
                  c.cell.instrument);
        const std::string kind = effect_letter(mod, c.row, c.channel, OPENMPT_MODULE_COMMAND_VOLUMEEFFECT);
        // An empty volume column is formatted as a single space, which is turned into the empty
        // string the table uses for "none".
        EXPECT_EQ(kind == " " ? std::string() : kind, c.volume_kind);
        // The volume number is compared only where the table expects a volume or pan. Zero is a
        // real volume, as in row 1 of channel 1, so the number alone can't tell an empty column.
        if (*c.volume_kind) {
            EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(mod, 0, c.row, c.channel,
                                                                     OPENMPT_MODULE_COMMAND_VOLUME),
                      c.expect_volume);
        }
        EXPECT_EQ(effect_letter(mod, c.row, c.channel, OPENMPT_MODULE_COMMAND_EFFECT), c.effect);
        // A parameter has meaning only beside a command, so cells without one are not asked for
        // it.
        if (c.cell.command) {
            EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(mod, 0, c.row, c.channel,
                                                                     OPENMPT_MODULE_COMMAND_PARAMETER),
                      c.cell.param);
        }
    }
    // The rows left empty stay empty.
    EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(mod, 0, 5, 1, OPENMPT_MODULE_COMMAND_NOTE), 0);
    EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(mod, 0, 7, 0, OPENMPT_MODULE_COMMAND_NOTE), 0);
    openmpt_module_destroy(mod);
}

// In the expected bytes, 0x81 is channel 1 with the top bit saying that a mask follows. Mask 0x07
// announces a new note, instrument and volume, and 0x70 is the same three bits shifted up by four,
// meaning "same as last". In row 2 the channel byte is plain 0x01, so the previous mask is used
// again. A 0 ends each row, which makes the rows 6, 3 and 2 bytes long.
TEST(ItWriter, RepeatedCellsPackIntoTheShortForms) {
    // Row 0: channel 1 with a new mask and note C-5, instrument 1, volume 64.
    // Row 1: the same cell, all three "same as last" bits, a new mask.
    // Row 2: the same again, and the mask too is the last one: one byte.
    ItPattern p = it_pattern_make(3, 1);
    for (int row = 0; row < 3; ++row) it_cell(&p, 1, row, 0) = ItCell{60, 1, 64, 0, 0};
    std::vector<uint8_t> packed;
    std::string error;
    ASSERT_TRUE(it_pack_pattern(p, 1, &packed, &error)) << error;
    const std::vector<uint8_t> expected = {0x81, 0x07, 60, 1, 64, 0, 0x81, 0x70, 0, 0x01, 0};
    EXPECT_EQ(packed, expected);
}

TEST(ItWriter, HeaderFieldsAndNamesReadBack) {
    ItModule m = tiny_module();
    m.name = "header check";
    m.initial_speed = 5;
    m.initial_tempo = 150;
    // The channel count and the patterns change together: both patterns below are made for 3
    // channels, and it_cell is given 3 as well so that it finds the right cell.
    m.channels = 3;
    m.patterns = {it_pattern_make(32, 3), it_pattern_make(48, 3)};
    it_cell(&m.patterns[1], 3, 0, 2) = ItCell{60, 1, -1, 0, 0};
    // 254 is a skip marker, not a pattern number. It still takes a place in the list, so four
    // orders are expected back and the pattern checks below look at positions 0, 2 and 3.
    m.orders = {1, 254, 0, 1};
    ItSample second = m.samples[0];
    second.name = "second";
    m.samples.push_back(second);
    ItInstrument a, b;
    a.name = "first instrument";
    // Instruments name their sample counting from 1, so 2 means the one called "second". The
    // libopenmpt name queries further down count from 0 and ask for that same sample as 1.
    a.sample = 2;
    a.volume.enabled = true;
    // Each node is a tick and a value. The ticks must rise from node to node, since the refusal
    // test has two nodes on one tick rejected.
    a.volume.nodes = {{0, 64}, {10, 32}, {20, 0}};
    b.name = "second instrument";
    b.sample = 1;
    m.instruments = {a, b};

    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(it_write_module(m, &bytes, &error)) << error;
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IMPM");
    openmpt_module* mod = load(bytes);
    ASSERT_NE(mod, nullptr);
    const char* title = openmpt_module_get_metadata(mod, "title");
    EXPECT_STREQ(title, "header check");
    openmpt_free_string(title);
    // Nothing has been rendered yet, so the current speed and tempo are still the initial ones
    // from the header.
    EXPECT_EQ(openmpt_module_get_current_speed(mod), 5);
    EXPECT_EQ(openmpt_module_get_current_tempo(mod), 150);
    EXPECT_EQ(openmpt_module_get_num_channels(mod), 3);
    EXPECT_EQ(openmpt_module_get_num_patterns(mod), 2);
    EXPECT_EQ(openmpt_module_get_pattern_num_rows(mod, 0), 32);
    EXPECT_EQ(openmpt_module_get_pattern_num_rows(mod, 1), 48);
    ASSERT_EQ(openmpt_module_get_num_orders(mod), 4);
    EXPECT_EQ(openmpt_module_get_order_pattern(mod, 0), 1);
    EXPECT_EQ(openmpt_module_get_order_pattern(mod, 2), 0);
    EXPECT_EQ(openmpt_module_get_order_pattern(mod, 3), 1);
    ASSERT_EQ(openmpt_module_get_num_samples(mod), 2);
    ASSERT_EQ(openmpt_module_get_num_instruments(mod), 2);
    const char* name = openmpt_module_get_sample_name(mod, 1);
    EXPECT_STREQ(name, "second");
    openmpt_free_string(name);
    name = openmpt_module_get_instrument_name(mod, 0);
    EXPECT_STREQ(name, "first instrument");
    openmpt_free_string(name);
    openmpt_module_destroy(mod);
}

// Renders one held note of a looped sine in sample mode and returns the
// left channel, 48000 frames a second.
std::vector<float> render_sine_note(int note, double seconds) {
    ItModule m = tiny_module();
    m.channels = 1;
    ItSample& s = m.samples[0];
    s.name = "sine";
    s.data.resize(100);
    // One full cycle fills the 100 samples, and a sample 100 would equal sample 0, so the loop
    // joins without a step. The loop end has to grow along with the data: left at 64, it would cut
    // the cycle short and change the pitch.
    for (int i = 0; i < 100; ++i) s.data[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * i / 100)));
    s.loop_end = 100;
    s.c5_speed = 44000;  // 100 samples a cycle: C-5 sounds at 440 Hz
    m.patterns = {it_pattern_make(64, 1)};
    it_cell(&m.patterns[0], 1, 0, 0) = ItCell{note, 1, 64, 0, 0};
    m.orders = {0};
    std::vector<uint8_t> bytes;
    std::string error;
    // A failed write or load gives an empty vector, which the caller's check for 48000 frames then
    // reports.
    if (!it_write_module(m, &bytes, &error)) return {};
    openmpt_module* mod = load(bytes);
    if (!mod) return {};
    const size_t frames = static_cast<size_t>(seconds * 48000);
    std::vector<float> left(frames), right(frames);
    // The call returns how many frames it rendered, which can be fewer than asked if the song ends
    // early. Trimming to that count lets the caller see the shortfall instead of trailing zeros.
    const size_t got = openmpt_module_read_float_stereo(mod, 48000, frames, left.data(), right.data());
    left.resize(got);
    openmpt_module_destroy(mod);
    return left;
}

TEST(ItWriter, SampleBodiesPlayAtTheirRateAndShape) {
    // A wrong byte order turns the sine into noise (many more zero
    // crossings); unsigned instead of signed turns it into a square (peak
    // and RMS nearly equal); a wrong rate field moves the pitch.
    const struct {
        // The expected pitch is 440 Hz times 2 to the power (note - 60) / 12, so 72 doubles it, 48
        // halves it and 69 gives about 740 Hz.
        int note;
        double hz;
    } cases[] = {{60, 440.0}, {72, 880.0}, {48, 220.0}, {69, 440.0 * std::pow(2.0, 9.0 / 12.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE("note " + std::to_string(c.note));
        const std::vector<float> wave = render_sine_note(c.note, 1.0);
        ASSERT_EQ(wave.size(), 48000u);
        // Measure from 0.1 s to 0.9 s, clear of the note's start.
        int crossings = 0;
        double sum2 = 0, peak = 0;
        for (size_t i = 4800; i < 43200; ++i) {
            if ((wave[i - 1] < 0) != (wave[i] < 0)) ++crossings;
            sum2 += wave[i] * wave[i];
            peak = std::max(peak, static_cast<double>(std::fabs(wave[i])));
        }
        // A cycle crosses zero twice and the window of 38400 frames lasts 0.8 s. At 440 Hz that
        // makes about 704 crossings, and 704 / 2 / 0.8 is 440 again.
        const double hz = crossings / 2.0 / 0.8;
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01);
        const double rms = std::sqrt(sum2 / 38400);
        // Silence would make the ratio below a division by zero, so the test stops here if there
        // is no real signal.
        ASSERT_GT(rms, 0.01);
        EXPECT_NEAR(peak / rms, std::sqrt(2.0), 0.1);
    }
}

TEST(ItWriter, RefusesWhatTheFormatCannotHold) {
    const struct {
        const char* what;
        std::function<void(ItModule*)> change;
        const char* reason;  // a word the error names
    } cases[] = {
        {"note past B-9", [](ItModule* m) { it_cell(&m->patterns[0], m->channels, 0, 0).note = 120; }, "note"},
        {"missing sample", [](ItModule* m) { it_cell(&m->patterns[0], m->channels, 0, 0).instrument = 2; }, "instrument"},
        {"parameter alone", [](ItModule* m) { it_cell(&m->patterns[0], m->channels, 0, 0).param = 7; }, "parameter"},
        {"volume column", [](ItModule* m) { it_cell(&m->patterns[0], m->channels, 0, 0).volume = 213; }, "volume"},
        {"order past the patterns", [](ItModule* m) { m->orders = {0, 1}; }, "order"},
        {"only skips", [](ItModule* m) { m->orders = {254}; }, "order"},
        {"no orders", [](ItModule* m) { m->orders.clear(); }, "order"},
        {"no rows", [](ItModule* m) { m->patterns[0] = it_pattern_make(0, m->channels); }, "rows"},
        {"201 rows", [](ItModule* m) { m->patterns[0] = it_pattern_make(201, m->channels); }, "rows"},
        {"cells short", [](ItModule* m) { m->patterns[0].cells.pop_back(); }, "cells"},
        {"65 channels", [](ItModule* m) { m->channels = 65; }, "channel"},
        {"pan count", [](ItModule* m) { m->channel_pan = {32}; }, "pan"},
        {"tempo 31", [](ItModule* m) { m->initial_tempo = 31; }, "tempo"},
        {"long name", [](ItModule* m) { m->name = std::string(26, 'x'); }, "name"},
        {"loop past the data", [](ItModule* m) { m->samples[0].loop_end = 65; }, "loop"},
        {"empty loop", [](ItModule* m) { m->samples[0].loop_begin = 64; }, "loop"},
        {"random vibrato", [](ItModule* m) { m->samples[0].vibrato_type = 3; }, "vibrato"},
        {"rate zero", [](ItModule* m) { m->samples[0].c5_speed = 0; }, "rate"},
        {"instrument sample", [](ItModule* m) {
             // The module has one sample, so sample 2 doesn't exist.
             ItInstrument ins;
             ins.sample = 2;
             m->instruments = {ins};
         }, "sample"},
        {"envelope ticks", [](ItModule* m) {
             ItInstrument ins;
             ins.volume.enabled = true;
             ins.volume.nodes = {{0, 64}, {10, 32}, {10, 0}};
             m->instruments = {ins};
         }, "envelope"},
        {"envelope sustain", [](ItModule* m) {
             ItInstrument ins;
             ins.volume.enabled = true;
             ins.volume.nodes = {{0, 64}, {10, 32}};
             ins.volume.sustain = true;
             // Sustain points are node indices counted from 0. With two nodes the last valid index
             // is 1, so 2 is the first one out of range.
             ins.volume.sustain_begin = ins.volume.sustain_end = 2;
             m->instruments = {ins};
         }, "envelope"},
        {"pattern over 64 KiB packed", [](ItModule* m) {
             // Every cell different from the one above it: no short forms.
             m->channels = 64;
             // The cells alternate between instruments 1 and 2, so a second sample is needed.
             // Without it the writer could refuse the missing sample before it got to the packed
             // size.
             m->samples.push_back(m->samples[0]);
             // 200 rows and 64 channels are both still allowed, so only the size is at fault. Each
             // of the 12800 cells needs at least a channel byte and five new values, 76800 bytes
             // in all, well over 65535.
             m->patterns[0] = it_pattern_make(200, 64);
             for (int row = 0; row < 200; ++row)
                 for (int ch = 0; ch < 64; ++ch)
                     it_cell(&m->patterns[0], 64, row, ch) =
                         ItCell{row % 2 ? 60 : 61, row % 2 + 1, row % 2 ? 10 : 11, it_effect('D'), row % 2 ? 1 : 2};
         }, "65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh valid module and spoils one thing, so the reason found in
        // the error belongs to that change.
        ItModule m = tiny_module();
        c.change(&m);
        // The output starts out filled to show that a refusal clears it and leaves no stale bytes
        // for a caller to use.
        std::vector<uint8_t> bytes = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(it_write_module(m, &bytes, &error));
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
