// Impulse Tracker writer: checks a module description against the format's
// limits, then lays out header, tables, instruments, sample headers,
// patterns and sample bodies in that order.
#include "content/it_writer.h"

#include <array>
#include <string>
#include <vector>

namespace {

// Turns a module description into one byte buffer in two passes. it_write_module first has
// check_module test sizes, ranges and cross references, then packs the patterns with
// it_pack_pattern, which also checks the single cells. With the packed lengths known, it works out
// where the blocks will lie and only then appends bytes through the put_ helpers, so a refused
// module leaves the output empty. The block sizes used for the offsets must equal what the put_
// functions append, and the blocks must be appended in the order in which the offsets were added
// up.
constexpr size_t IT_HEADER_SIZE = 0xC0;
// The fields up to the end of the keyboard table take 304 bytes, three envelopes of 82 bytes add
// 246, and four zeros of padding make 554.
constexpr size_t IT_INSTRUMENT_SIZE = 554;
constexpr size_t IT_SAMPLE_HEADER_SIZE = 80;
constexpr size_t IT_PATTERN_HEAD_SIZE = 8;
// Written as the tracker version the file is made with and the oldest that
// reads it: the 2.14 layout of instruments and samples used here.
constexpr uint16_t IT_FORMAT_VERSION = 0x0214;

constexpr uint16_t IT_FLAG_STEREO = 1;
constexpr uint16_t IT_FLAG_INSTRUMENTS = 4;
constexpr uint16_t IT_FLAG_LINEAR_SLIDES = 8;
constexpr uint16_t IT_SPECIAL_HIGHLIGHTS = 4;  // the row highlight bytes are meant

constexpr uint8_t IT_SAMPLE_HAS_DATA = 1;
constexpr uint8_t IT_SAMPLE_16BIT = 2;
constexpr uint8_t IT_SAMPLE_LOOP = 16;
constexpr uint8_t IT_SAMPLE_PING_PONG = 64;
constexpr uint8_t IT_CONVERT_SIGNED = 1;

constexpr uint8_t IT_ENVELOPE_ON = 1;
constexpr uint8_t IT_ENVELOPE_LOOP = 2;
constexpr uint8_t IT_ENVELOPE_SUSTAIN = 4;

constexpr uint8_t IT_PAN_UNUSED = 0x80;      // instrument pan bit: do not apply
constexpr uint8_t IT_PAN_USED = 0x80;        // sample pan bit: apply
constexpr uint8_t IT_CHANNEL_DISABLED = 0x80;

// Channel-variable and mask bits of the packed pattern rows.
constexpr uint8_t PACK_READ_MASK = 0x80;
// Each MASK_LAST_ bit is its plain counterpart shifted up by four, 1 to 16 and 8 to 128. A plain
// bit means the value follows in the stream, a "last" bit that the channel's remembered value is
// used.
constexpr uint8_t MASK_NOTE = 1, MASK_INSTRUMENT = 2, MASK_VOLUME = 4, MASK_COMMAND = 8;
constexpr uint8_t MASK_LAST_NOTE = 16, MASK_LAST_INSTRUMENT = 32, MASK_LAST_VOLUME = 64,
                  MASK_LAST_COMMAND = 128;

// Keeps just the low eight bits, so 300 would become 44. The range checks must have run before a
// value gets here.
void put_u8(std::vector<uint8_t>* out, int value) { out->push_back(static_cast<uint8_t>(value)); }

// Low byte first whatever the host's byte order: 0x0214 goes out as 14 02.
void put_u16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value & 0xFF));
    out->push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put_u32(std::vector<uint8_t>* out, uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

// A fixed-width text field, zero-padded; the caller has checked its length.
void put_text(std::vector<uint8_t>* out, const std::string& text, size_t width) {
    // Text longer than the width would be cut here without a word, and a text that fills it would
    // have no closing zero.
    for (size_t i = 0; i < width; ++i) out->push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Returns false so that a check can report and leave in one statement. A null error pointer just
// drops the reason.
bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

// Both ends count as inside. When high is below low nothing passes, which the callers use to
// refuse indices into an empty list.
bool in_range(int value, int low, int high) { return value >= low && value <= high; }

// Names leave room for the terminating zero the format expects.
bool check_text(const std::string& text, size_t width, const std::string& what, std::string* error) {
    // The width counts the closing zero: 26 lets 25 characters through. File names are checked
    // against 13 because their 12-byte field is followed by a separate zero byte.
    if (text.size() >= width) return fail(error, what + " longer than " + std::to_string(width - 1));
    return true;
}

// Checks a cell by itself, without knowing the module. Whether its instrument exists is tested in
// check_module.
bool check_cell(const ItCell& cell, std::string* error) {
    const bool note_ok = cell.note == IT_NOTE_NONE || in_range(cell.note, 0, 119) ||
                         cell.note == IT_NOTE_FADE || cell.note == IT_NOTE_CUT ||
                         cell.note == IT_NOTE_OFF;
    if (!note_ok) return fail(error, "note " + std::to_string(cell.note) + " out of range");
    if (!in_range(cell.instrument, 0, 255))
        return fail(error, "instrument " + std::to_string(cell.instrument) + " out of range");
    if (!in_range(cell.volume, -1, 212))
        return fail(error, "volume column " + std::to_string(cell.volume) + " out of range");
    if (!in_range(cell.command, 0, 26))
        return fail(error, "command " + std::to_string(cell.command) + " out of range");
    if (!in_range(cell.param, 0, 255))
        return fail(error, "parameter " + std::to_string(cell.param) + " out of range");
    // The packed row carries a parameter only along with its command, so a lone one would be lost
    // silently.
    if (cell.command == 0 && cell.param != 0) return fail(error, "parameter without a command");
    return true;
}

// A disabled envelope passes whatever its nodes hold, because put_envelope replaces them with a
// flat line.
bool check_envelope(const ItEnvelope& env, std::string* error) {
    if (!env.enabled) return true;
    const int count = static_cast<int>(env.nodes.size());
    if (count < 2 || count > IT_MAX_ENVELOPE_NODES) return fail(error, "envelope needs 2 to 25 nodes");
    if (env.nodes[0].tick != 0) return fail(error, "envelope must start at tick 0");
    for (int i = 0; i < count; ++i) {
        if (!in_range(env.nodes[i].tick, 0, 0xFFFF) || !in_range(env.nodes[i].value, 0, 64))
            return fail(error, "envelope node out of range");
        // Equal ticks are refused as well: 0, 10, 10 fails at the third node.
        if (i > 0 && env.nodes[i].tick <= env.nodes[i - 1].tick)
            return fail(error, "envelope ticks must rise");
    }
    // Loop ends are node indices, not ticks, and both are inclusive, so a loop may begin and end
    // on the same node. With 3 nodes the highest index is 2.
    if (env.loop && !(in_range(env.loop_begin, 0, count - 1) && in_range(env.loop_end, env.loop_begin, count - 1)))
        return fail(error, "envelope loop outside its nodes");
    if (env.sustain &&
        !(in_range(env.sustain_begin, 0, count - 1) && in_range(env.sustain_end, env.sustain_begin, count - 1)))
        return fail(error, "envelope sustain outside its nodes");
    return true;
}

bool check_sample(const ItSample& s, std::string* error) {
    if (!check_text(s.name, 26, "sample name", error) || !check_text(s.file_name, 13, "sample file name", error))
        return false;
    // The limit is 1073741823 values, which at two bytes each stays just under 2 GiB.
    if (s.data.size() > 0x7FFFFFFFu / 2) return fail(error, "sample too long");
    if (s.c5_speed < 1 || s.c5_speed > 9999999) return fail(error, "sample rate out of range");
    if (!in_range(s.global_volume, 0, 64) || !in_range(s.default_volume, 0, 64) ||
        !in_range(s.default_pan, -1, 64))
        return fail(error, "sample volume or pan out of range");
    // loop_end is one past the last looped value, so it may equal the data size. An empty sample
    // can't loop, since no begin lies below an end of 0.
    if (s.loop && !(s.loop_begin < s.loop_end && s.loop_end <= s.data.size()))
        return fail(error, "sample loop outside its data");
    if (!in_range(s.vibrato_speed, 0, 64) || !in_range(s.vibrato_depth, 0, 32) ||
        !in_range(s.vibrato_rate, 0, 255) || !in_range(s.vibrato_type, 0, 2))
        return fail(error, "sample vibrato out of range");
    return true;
}

// Checks all that depends on more than one record: list sizes, and the references from orders to
// patterns, instruments to samples and cells to instruments. The values inside the cells are left
// to it_pack_pattern, which it_write_module runs before it writes anything.
bool check_module(const ItModule& m, std::string* error) {
    if (!check_text(m.name, 26, "module name", error)) return false;
    if (!in_range(m.channels, 1, IT_MAX_CHANNELS)) return fail(error, "channel count out of range");
    if (!in_range(m.initial_speed, 1, 255) || !in_range(m.initial_tempo, 32, 255))
        return fail(error, "speed or tempo out of range");
    if (!in_range(m.global_volume, 0, 128) || !in_range(m.mix_volume, 0, 128) || !in_range(m.separation, 0, 128))
        return fail(error, "module volume or separation out of range");
    if (!in_range(m.row_highlight_beat, 0, 255) || !in_range(m.row_highlight_bar, 0, 255))
        return fail(error, "row highlight out of range");
    // An empty list stands for the defaults. Any other list must cover exactly the channels in
    // use, as it is indexed by channel when the header is written.
    if (!m.channel_pan.empty() && static_cast<int>(m.channel_pan.size()) != m.channels)
        return fail(error, "channel pans do not match the channel count");
    if (!m.channel_volume.empty() && static_cast<int>(m.channel_volume.size()) != m.channels)
        return fail(error, "channel volumes do not match the channel count");
    for (int pan : m.channel_pan)
        if (!in_range(pan, 0, 64)) return fail(error, "channel pan out of range");
    for (int volume : m.channel_volume)
        if (!in_range(volume, 0, 64)) return fail(error, "channel volume out of range");

    const int patterns = static_cast<int>(m.patterns.size());
    if (patterns > IT_MAX_PATTERNS) return fail(error, "too many patterns");
    if (m.orders.empty() || static_cast<int>(m.orders.size()) > IT_MAX_ORDERS)
        return fail(error, "order list must hold 1 to 255 entries");
    // Skip entries alone would leave nothing to play, so at least one order must name a real
    // pattern.
    bool plays = false;
    for (int order : m.orders) {
        if (order == 254) continue;
        // With no patterns the range is 0 to -1 and any index fails. An explicit 255 fails too,
        // since there are at most 200 patterns; the writer adds the closing one itself.
        if (!in_range(order, 0, patterns - 1))
            return fail(error, "order names pattern " + std::to_string(order) + ", which does not exist");
        plays = true;
    }
    if (!plays) return fail(error, "order list plays no pattern");

    if (static_cast<int>(m.samples.size()) > IT_MAX_SAMPLES) return fail(error, "too many samples");
    if (static_cast<int>(m.instruments.size()) > IT_MAX_INSTRUMENTS) return fail(error, "too many instruments");
    for (const ItSample& s : m.samples)
        if (!check_sample(s, error)) return false;
    const int sample_count = static_cast<int>(m.samples.size());
    for (const ItInstrument& ins : m.instruments) {
        if (!check_text(ins.name, 26, "instrument name", error) ||
            !check_text(ins.file_name, 13, "instrument file name", error))
            return false;
        // Sample numbers start at 1. With no samples the range is empty, so a module that has
        // instruments needs at least one sample.
        if (!in_range(ins.sample, 1, sample_count)) return fail(error, "instrument names a missing sample");
        if (!in_range(ins.new_note_action, 0, 3) || !in_range(ins.fadeout, 0, 256) ||
            !in_range(ins.global_volume, 0, 128) || !in_range(ins.default_pan, -1, 64))
            return fail(error, "instrument setting out of range");
        if (!check_envelope(ins.volume, error)) return false;
    }
    // The instrument column counts samples when the module has no instruments. The header flag set
    // in it_write_module follows the same test, and the two must agree.
    const int playable = m.instruments.empty() ? sample_count : static_cast<int>(m.instruments.size());
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const ItPattern& pattern = m.patterns[p];
        if (!in_range(pattern.rows, 1, IT_MAX_ROWS)) return fail(error, "pattern rows out of range");
        if (pattern.cells.size() != static_cast<size_t>(pattern.rows) * m.channels)
            return fail(error, "pattern " + std::to_string(p) + " cells do not match rows x channels");
        // Just the upper end is tested here: 0 means no instrument, and negative numbers are
        // refused later by check_cell.
        for (const ItCell& cell : pattern.cells)
            if (cell.instrument > playable)
                return fail(error, "pattern " + std::to_string(p) + " plays instrument " +
                                       std::to_string(cell.instrument) + ", which does not exist");
    }
    return true;
}

// Appends 82 bytes whatever the node count: six of settings, 25 node slots of three bytes and a
// closing zero. flat_value is the level of the line used when the envelope is off.
void put_envelope(std::vector<uint8_t>* out, const ItEnvelope& env, int flat_value) {
    // A switched-off envelope still gets two nodes, so that a tracker that
    // switches it on finds a sane flat line.
    std::vector<ItEnvelopeNode> nodes = env.nodes;
    if (!env.enabled) nodes = {{0, flat_value}, {100, flat_value}};
    uint8_t flags = 0;
    if (env.enabled) flags |= IT_ENVELOPE_ON;
    if (env.enabled && env.loop) flags |= IT_ENVELOPE_LOOP;
    if (env.enabled && env.sustain) flags |= IT_ENVELOPE_SUSTAIN;
    put_u8(out, flags);
    put_u8(out, static_cast<int>(nodes.size()));
    put_u8(out, env.loop_begin);
    put_u8(out, env.loop_end);
    put_u8(out, env.sustain_begin);
    put_u8(out, env.sustain_end);
    // Unused slots are written as zeros to keep the size fixed; the node count above tells how
    // many are meant.
    for (int i = 0; i < IT_MAX_ENVELOPE_NODES; ++i) {
        const bool used = i < static_cast<int>(nodes.size());
        // The value is stored as a signed byte, so -32 would go out as 0xE0, while 0 to 64 stay as
        // they are.
        put_u8(out, used ? static_cast<uint8_t>(static_cast<int8_t>(nodes[i].value)) : 0);
        put_u16(out, used ? static_cast<uint32_t>(nodes[i].tick) : 0);
    }
    put_u8(out, 0);
}

// The order of the calls is the file layout, so adding, dropping or reordering one shifts the
// fields behind it. The padding at the end hides a missing byte but can't take back an extra one.
void put_instrument(std::vector<uint8_t>* out, const ItInstrument& ins) {
    const size_t start = out->size();
    out->insert(out->end(), {'I', 'M', 'P', 'I'});
    put_text(out, ins.file_name, 12);
    put_u8(out, 0);
    put_u8(out, ins.new_note_action);
    put_u8(out, 0);  // duplicate check off
    put_u8(out, 0);
    put_u16(out, static_cast<uint32_t>(ins.fadeout));
    put_u8(out, 0);   // pitch-pan separation
    put_u8(out, 60);  // pitch-pan centre C-5
    put_u8(out, ins.global_volume);
    // Here the high bit means the pan is ignored: -1 is stored as 32 | 0x80 = 160, and 40 as plain
    // 40.
    put_u8(out, ins.default_pan < 0 ? 32 | IT_PAN_UNUSED : ins.default_pan);
    put_u8(out, 0);  // no random volume
    put_u8(out, 0);  // no random pan
    put_u16(out, IT_FORMAT_VERSION);
    put_u8(out, 1);  // samples used
    put_u8(out, 0);
    put_text(out, ins.name, 26);
    put_u8(out, 0);  // filter cutoff off
    put_u8(out, 0);  // filter resonance off
    put_u8(out, 0);  // MIDI channel: none
    put_u8(out, 0xFF);
    put_u16(out, 0xFFFF);
    // The keyboard table holds 120 pairs of note and sample. Each key maps to its own note, so the
    // one sample is played at the pitch of the key.
    for (int note = 0; note < 120; ++note) {
        put_u8(out, note);
        put_u8(out, ins.sample);
    }
    // Volume rests at 64, its full level, and the other two at 0, their neutral level, so the
    // stand-by lines change nothing if they are switched on.
    put_envelope(out, ins.volume, 64);
    put_envelope(out, ItEnvelope{}, 0);  // pan
    put_envelope(out, ItEnvelope{}, 0);  // pitch
    while (out->size() < start + IT_INSTRUMENT_SIZE) put_u8(out, 0);
}

// data_offset is counted from the start of the file, and it_write_module has worked it out before
// any body exists.
void put_sample_header(std::vector<uint8_t>* out, const ItSample& s, uint32_t data_offset) {
    const size_t start = out->size();
    out->insert(out->end(), {'I', 'M', 'P', 'S'});
    put_text(out, s.file_name, 12);
    put_u8(out, 0);
    put_u8(out, s.global_volume);
    uint8_t flags = 0;
    // An empty sample keeps its numbered slot but claims no data, and its offset below is written
    // as 0 to match.
    if (!s.data.empty()) flags |= IT_SAMPLE_HAS_DATA | IT_SAMPLE_16BIT;
    if (s.loop) flags |= IT_SAMPLE_LOOP;
    if (s.loop && s.ping_pong) flags |= IT_SAMPLE_PING_PONG;
    put_u8(out, flags);
    put_u8(out, s.default_volume);
    put_text(out, s.name, 26);
    put_u8(out, IT_CONVERT_SIGNED);
    // The high bit works the other way round than in an instrument: it switches the pan on, so 40
    // is stored as 168 and -1 as plain 32.
    put_u8(out, s.default_pan < 0 ? 32 : s.default_pan | IT_PAN_USED);
    // Length and loop points count sample values, not bytes: 100 values are written as 100
    // although their body takes 200 bytes.
    put_u32(out, static_cast<uint32_t>(s.data.size()));
    put_u32(out, s.loop ? s.loop_begin : 0);
    put_u32(out, s.loop ? s.loop_end : 0);
    put_u32(out, s.c5_speed);
    put_u32(out, 0);  // no sustain loop
    put_u32(out, 0);
    put_u32(out, s.data.empty() ? 0 : data_offset);
    put_u8(out, s.vibrato_speed);
    put_u8(out, s.vibrato_depth);
    put_u8(out, s.vibrato_rate);
    put_u8(out, s.vibrato_type);
    while (out->size() < start + IT_SAMPLE_HEADER_SIZE) put_u8(out, 0);
}

}  // namespace

// Cells lie row by row, so with 4 channels, row 2 and channel 1 give index 9. The channel count
// must be the one the pattern was made with, and the reference holds only until the cells vector
// is resized.
ItCell& it_cell(ItPattern* pattern, int channels, int row, int channel) {
    return pattern->cells[static_cast<size_t>(row) * channels + channel];
}

// The cells start with all parts absent, so an untouched pattern packs to one zero byte per row.
ItPattern it_pattern_make(int rows, int channels) {
    ItPattern pattern;
    pattern.rows = rows;
    pattern.cells.assign(static_cast<size_t>(rows) * channels, ItCell{});
    return pattern;
}

// Compares each cell with its channel's memory to choose the shortest form. Take note 60 with
// instrument 1 in channel 0 on three rows: the first gives 81 03 3C 01, the second 81 30, as both
// values repeat, and the third just 01, as the mask repeats too. A 00 closes each row. On a bad
// cell the bytes packed so far stay in out, which is why it_write_module packs into buffers of its
// own.
bool it_pack_pattern(const ItPattern& pattern, int channels, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    if (!in_range(channels, 1, IT_MAX_CHANNELS) || pattern.rows < 0 ||
        pattern.cells.size() != static_cast<size_t>(pattern.rows) * channels)
        return fail(error, "pattern cells do not match rows x channels");

    // The reader keeps, per channel, the last mask and the last value of each
    // column; a cell that repeats a value says so with the "last" bits and
    // leaves the byte out. The memory starts afresh with every pattern.
    struct Memory {
        bool has_mask = false;
        uint8_t mask = 0;
        // These flags are needed because 0 is a real note and a real volume; without them a first
        // note 0 would seem to repeat the initial memory.
        bool has_note = false, has_instrument = false, has_volume = false, has_command = false;
        int note = 0, instrument = 0, volume = 0, command = 0, param = 0;
    };
    std::array<Memory, IT_MAX_CHANNELS> memory{};

    for (int row = 0; row < pattern.rows; ++row) {
        for (int ch = 0; ch < channels; ++ch) {
            const ItCell& cell = pattern.cells[static_cast<size_t>(row) * channels + ch];
            if (!check_cell(cell, error)) return false;
            Memory& mem = memory[ch];
            uint8_t mask = 0;
            if (cell.note != IT_NOTE_NONE)
                mask |= (mem.has_note && mem.note == cell.note) ? MASK_LAST_NOTE : MASK_NOTE;
            if (cell.instrument > 0)
                mask |= (mem.has_instrument && mem.instrument == cell.instrument) ? MASK_LAST_INSTRUMENT
                                                                                  : MASK_INSTRUMENT;
            if (cell.volume >= 0)
                mask |= (mem.has_volume && mem.volume == cell.volume) ? MASK_LAST_VOLUME : MASK_VOLUME;
            // Command and parameter share one bit, so a change in either sends both again.
            if (cell.command > 0)
                mask |= (mem.has_command && mem.command == cell.command && mem.param == cell.param)
                            ? MASK_LAST_COMMAND
                            : MASK_COMMAND;
            // An empty cell takes no bytes and leaves the memory alone, so a later cell can still
            // repeat values from before the gap.
            if (mask == 0) continue;

            const bool same_mask = mem.has_mask && mem.mask == mask;
            // Channels are stored from 1 because a zero byte ends the row. The highest, 64, leaves
            // the top bit free to announce a mask byte.
            put_u8(out, (ch + 1) | (same_mask ? 0 : PACK_READ_MASK));
            if (!same_mask) {
                put_u8(out, mask);
                mem.has_mask = true;
                mem.mask = mask;
            }
            // The values must follow in mask order, note, instrument, volume, command, because the
            // reader has only the mask to tell them apart.
            if (mask & MASK_NOTE) {
                put_u8(out, cell.note);
                mem.has_note = true;
                mem.note = cell.note;
            }
            if (mask & MASK_INSTRUMENT) {
                put_u8(out, cell.instrument);
                mem.has_instrument = true;
                mem.instrument = cell.instrument;
            }
            if (mask & MASK_VOLUME) {
                put_u8(out, cell.volume);
                mem.has_volume = true;
                mem.volume = cell.volume;
            }
            if (mask & MASK_COMMAND) {
                put_u8(out, cell.command);
                put_u8(out, cell.param);
                mem.has_command = true;
                mem.command = cell.command;
                mem.param = cell.param;
            }
        }
        put_u8(out, 0);  // end of row
    }
    // The pattern head stores the length in 16 bits. A full module can exceed that: 200 rows of 64
    // cells at 7 bytes, plus the row ends, make 89800.
    if (out->size() > 0xFFFF) {
        out->clear();
        return fail(error, "packed pattern longer than 65535 bytes");
    }
    return true;
}

// Packs all patterns before laying out the file, since their lengths decide where later blocks
// begin and a bad cell must be found while out is still empty.
bool it_write_module(const ItModule& m, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    if (!check_module(m, error)) return false;

    std::vector<std::vector<uint8_t>> packed(m.patterns.size());
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        std::string reason;
        if (!it_pack_pattern(m.patterns[p], m.channels, &packed[p], &reason))
            return fail(error, "pattern " + std::to_string(p) + ": " + reason);
    }

    const size_t order_count = m.orders.size() + 1;  // with the closing 255
    const size_t instrument_count = m.instruments.size();
    const size_t sample_count = m.samples.size();
    const size_t pattern_count = m.patterns.size();

    // Offsets of every block, in the order they are written.
    const size_t tables_at = IT_HEADER_SIZE + order_count;
    std::vector<uint32_t> instrument_at, sample_header_at, pattern_at, sample_data_at;
    // With one entry each and one order, the tables start at 194 and end at 206. The instrument
    // then lies at 206, the sample header at 760 and the pattern at 840; 64 empty rows take 72
    // bytes with the head, so the sample body starts at 912.
    uint64_t end = tables_at + 4 * (instrument_count + sample_count + pattern_count);
    for (size_t i = 0; i < instrument_count; ++i, end += IT_INSTRUMENT_SIZE) instrument_at.push_back(static_cast<uint32_t>(end));
    for (size_t i = 0; i < sample_count; ++i, end += IT_SAMPLE_HEADER_SIZE) sample_header_at.push_back(static_cast<uint32_t>(end));
    for (size_t i = 0; i < pattern_count; ++i) {
        pattern_at.push_back(static_cast<uint32_t>(end));
        end += IT_PATTERN_HEAD_SIZE + packed[i].size();
    }
    for (size_t i = 0; i < sample_count; ++i) {
        sample_data_at.push_back(static_cast<uint32_t>(end));
        end += 2 * static_cast<uint64_t>(m.samples[i].data.size());
    }
    // The sum is kept in 64 bits so that this test sees the true size. Offsets cut to 32 bits
    // above are never written if it fails.
    if (end > 0xFFFFFFFFu) return fail(error, "module larger than 4 GiB");

    std::vector<uint8_t>& f = *out;
    f.reserve(static_cast<size_t>(end));
    f.insert(f.end(), {'I', 'M', 'P', 'M'});
    put_text(&f, m.name, 26);
    put_u8(&f, m.row_highlight_beat);
    put_u8(&f, m.row_highlight_bar);
    put_u16(&f, static_cast<uint32_t>(order_count));
    put_u16(&f, static_cast<uint32_t>(instrument_count));
    put_u16(&f, static_cast<uint32_t>(sample_count));
    put_u16(&f, static_cast<uint32_t>(pattern_count));
    put_u16(&f, IT_FORMAT_VERSION);
    put_u16(&f, IT_FORMAT_VERSION);
    uint16_t flags = IT_FLAG_STEREO;
    if (!m.instruments.empty()) flags |= IT_FLAG_INSTRUMENTS;
    if (m.linear_slides) flags |= IT_FLAG_LINEAR_SLIDES;
    put_u16(&f, flags);
    put_u16(&f, IT_SPECIAL_HIGHLIGHTS);
    put_u8(&f, m.global_volume);
    put_u8(&f, m.mix_volume);
    put_u8(&f, m.initial_speed);
    put_u8(&f, m.initial_tempo);
    put_u8(&f, m.separation);
    put_u8(&f, 0);   // pitch wheel depth
    put_u16(&f, 0);  // no message
    put_u32(&f, 0);
    put_u32(&f, 0);  // reserved
    // All 64 slots are written whatever the channel count. Unused ones get 32 | 0x80 = 160,
    // centred and switched off.
    for (int ch = 0; ch < IT_MAX_CHANNELS; ++ch) {
        if (ch >= m.channels) put_u8(&f, 32 | IT_CHANNEL_DISABLED);
        else put_u8(&f, m.channel_pan.empty() ? 32 : m.channel_pan[ch]);
    }
    for (int ch = 0; ch < IT_MAX_CHANNELS; ++ch)
        put_u8(&f, ch < m.channels && !m.channel_volume.empty() ? m.channel_volume[ch] : 64);
    for (int order : m.orders) put_u8(&f, order);
    // This byte is included in order_count, so leaving it out would shift the tables and all
    // blocks behind them.
    put_u8(&f, 255);

    // The tables hold offsets from the start of the file, in the same sequence as the counts in
    // the header.
    for (uint32_t offset : instrument_at) put_u32(&f, offset);
    for (uint32_t offset : sample_header_at) put_u32(&f, offset);
    for (uint32_t offset : pattern_at) put_u32(&f, offset);

    // From here on the blocks must follow the order of the offset sums above.
    for (const ItInstrument& ins : m.instruments) put_instrument(&f, ins);
    for (size_t i = 0; i < sample_count; ++i) put_sample_header(&f, m.samples[i], sample_data_at[i]);
    for (size_t i = 0; i < pattern_count; ++i) {
        put_u16(&f, static_cast<uint32_t>(packed[i].size()));
        put_u16(&f, static_cast<uint32_t>(m.patterns[i].rows));
        put_u32(&f, 0);
        f.insert(f.end(), packed[i].begin(), packed[i].end());
    }
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
    for (const ItSample& s : m.samples)
        for (int16_t value : s.data) put_u16(&f, static_cast<uint16_t>(value));
    return true;
}
