// Checking an Impulse Tracker module's bytes before a player sees them, and
// the kit's gain and failure lines: no player inside, so every sound kit,
// the browser's too, shares them.
#include "platform/sound_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sizes of the fixed parts of an Impulse Tracker file.
constexpr size_t IT_HEADER_SIZE = 192;        // up to the order list
constexpr size_t IT_SAMPLE_HEADER_SIZE = 80;  // "IMPS" record
constexpr size_t IT_INSTRUMENT_SIZE = 554;    // "IMPI" record, format 2.00 and later
constexpr size_t IT_PATTERN_HEAD_SIZE = 8;    // packed length, rows, 4 reserved

// Sample header flag and conversion bits.
constexpr uint8_t SAMPLE_HAS_DATA = 0x01;
constexpr uint8_t SAMPLE_16BIT = 0x02;
constexpr uint8_t SAMPLE_STEREO = 0x04;
constexpr uint8_t SAMPLE_COMPRESSED = 0x08;
constexpr uint8_t CONVERT_ADPCM = 0xFF;  // 4-bit delta with a 16-byte table

// A compressed sample is a chain of blocks, each with a 16-bit byte count,
// each decoding to at most this many samples.
constexpr uint32_t COMPRESSED_BLOCK_8BIT = 0x8000;
constexpr uint32_t COMPRESSED_BLOCK_16BIT = 0x4000;

// The densest the format stores a sample: compressed blocks spend at least
// one bit on each sample, so a 16-bit sample decodes to at most 16 times the
// bytes its body takes. Samples that decode to more than this many times
// the file's size, alone or together, announce lengths their blocks cannot
// hold or share one body over and over; libopenmpt would allocate all of it
// (a 1 MB file could ask for gigabytes), and walking the same long block
// chain for every sample would take minutes.
constexpr uint64_t MAX_DECODED_PER_FILE_BYTE = 16;

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True when [offset, offset + length) lies inside a file of size bytes.
bool fits(uint64_t offset, uint64_t length, size_t size) {
    return offset <= size && length <= size - offset;
}

SoundError truncated(std::string* reason, const std::string& what) {
    if (reason) *reason = what + " ends past the end of the file";
    return SOUND_TRUNCATED;
}

// Bytes a sample decodes to; 0 when it has no data.
uint64_t sample_decoded_bytes(const uint8_t* head) {
    const uint8_t flags = head[18];
    if (!(flags & SAMPLE_HAS_DATA)) return 0;
    const uint64_t channels = (flags & SAMPLE_STEREO) ? 2 : 1;
    return read_u32(head + 48) * channels * ((flags & SAMPLE_16BIT) ? 2 : 1);
}

// Bytes a sample body takes in the file; false when its blocks run past
// the end (compressed samples are walked block by block).
bool sample_body_fits(const uint8_t* bytes, size_t size, const uint8_t* head) {
    const uint8_t flags = head[18];
    const uint8_t convert = head[46];
    const uint64_t length = read_u32(head + 48);
    const uint64_t pointer = read_u32(head + 72);
    if (!(flags & SAMPLE_HAS_DATA) || length == 0) return true;
    const uint64_t channels = (flags & SAMPLE_STEREO) ? 2 : 1;
    const bool wide = (flags & SAMPLE_16BIT) != 0;

    if (flags & SAMPLE_COMPRESSED) {
        const uint64_t per_block = wide ? COMPRESSED_BLOCK_16BIT : COMPRESSED_BLOCK_8BIT;
        const uint64_t blocks = channels * ((length + per_block - 1) / per_block);
        uint64_t at = pointer;
        for (uint64_t i = 0; i < blocks; ++i) {
            if (!fits(at, 2, size)) return false;
            at += 2 + read_u16(bytes + at);
            if (at > size) return false;
        }
        return true;
    }
    if (convert == CONVERT_ADPCM && !wide) return fits(pointer, 16 + (length + 1) / 2, size);
    return fits(pointer, length * channels * (wide ? 2 : 1), size);
}

}  // namespace

SoundError sound_check_module(const uint8_t* bytes, size_t size, std::string* reason) {
    if (size < 4 || std::memcmp(bytes, "IMPM", 4) != 0) {
        if (reason) *reason = "no IMPM signature";
        return SOUND_NOT_IMPULSE_TRACKER;
    }
    if (size < IT_HEADER_SIZE) return truncated(reason, "the header");
    const uint64_t orders = read_u16(bytes + 32);
    const uint64_t instruments = read_u16(bytes + 34);
    const uint64_t samples = read_u16(bytes + 36);
    const uint64_t patterns = read_u16(bytes + 38);
    const uint16_t compatible_version = read_u16(bytes + 42);
    const uint16_t flags = read_u16(bytes + 44);

    const uint64_t tables = IT_HEADER_SIZE + orders;
    if (!fits(tables, 4 * (instruments + samples + patterns), size))
        return truncated(reason, "the offset table");
    const uint8_t* instrument_offsets = bytes + tables;
    const uint8_t* sample_offsets = instrument_offsets + 4 * instruments;
    const uint8_t* pattern_offsets = sample_offsets + 4 * samples;

    // Old-format instruments have another layout; only their signature is
    // required to be present. Instruments are only read in instrument mode.
    const uint64_t instrument_size =
        compatible_version >= 0x200 ? IT_INSTRUMENT_SIZE : 4;
    const bool uses_instruments = (flags & 0x04) != 0;
    for (uint64_t i = 0; i < instruments && uses_instruments; ++i) {
        const uint32_t at = read_u32(instrument_offsets + 4 * i);
        if (at != 0 && !fits(at, instrument_size, size))
            return truncated(reason, "instrument " + std::to_string(i + 1));
    }
    const uint64_t decoded_limit = MAX_DECODED_PER_FILE_BYTE * size;
    uint64_t decoded = 0;
    for (uint64_t i = 0; i < samples; ++i) {
        const uint32_t at = read_u32(sample_offsets + 4 * i);
        if (at == 0) continue;
        const std::string name = "sample " + std::to_string(i + 1);
        if (!fits(at, IT_SAMPLE_HEADER_SIZE, size)) return truncated(reason, name);
        // Before its body is walked, so that the walks of all samples
        // together stay within a few steps per byte of the file.
        const uint64_t sample_decoded = sample_decoded_bytes(bytes + at);
        if (sample_decoded > decoded_limit) return truncated(reason, name + "'s data");
        decoded += sample_decoded;
        if (decoded > decoded_limit) {
            if (reason) *reason = "samples 1 to " + std::to_string(i + 1) + " decode to more than the file can hold";
            return SOUND_TRUNCATED;
        }
        if (!sample_body_fits(bytes, size, bytes + at)) return truncated(reason, name + "'s data");
    }
    for (uint64_t i = 0; i < patterns; ++i) {
        const uint32_t at = read_u32(pattern_offsets + 4 * i);
        if (at == 0) continue;  // an empty 64-row pattern
        const std::string name = "pattern " + std::to_string(i);
        if (!fits(at, IT_PATTERN_HEAD_SIZE, size)) return truncated(reason, name);
        if (!fits(at + IT_PATTERN_HEAD_SIZE, read_u16(bytes + at), size))
            return truncated(reason, name);
    }
    if (reason) reason->clear();
    return SOUND_OK;
}

// The amplification is a percentage over the module's own mix as libopenmpt
// renders it (its global and mix volumes applied), taken as a loudness
// ratio: gain in decibel = 10 x log10(amplification / 100). The show's 200
// so makes +3 dB. On the content pack's song that peaks near -2 dBFS with an
// RMS near -18 dBFS: full, with headroom left. Doubling the amplitude
// instead (+6 dB, a plain percentage of the samples) drives the same song
// past full scale at its loud moments. Values at or below 0 give -100 dB,
// which is inaudible.
int32_t sound_gain_millibel(int amplification) {
    if (amplification <= 0) return -10000;
    const double db = 10.0 * std::log10(amplification / 100.0);
    return static_cast<int32_t>(std::lround(std::clamp(db, -100.0, 24.0) * 100.0));
}

std::string sound_failure_line(const char* subject, SoundError error, const std::string& reason) {
    std::string what;
    switch (error) {
        case SOUND_OK: return "";
        case SOUND_NO_FILE: what = reason.empty() ? "cannot be read" : reason; break;
        case SOUND_NOT_IMPULSE_TRACKER: what = "not an Impulse Tracker module"; break;
        case SOUND_TRUNCATED: what = "truncated module"; break;
        case SOUND_BAD_MODULE: what = "module cannot be loaded"; break;
        case SOUND_NO_DEVICE: what = "no audio device"; break;
    }
    if (error != SOUND_NO_FILE && !reason.empty()) what += " (" + reason + ")";
    std::string line = "mode13: ";
    if (subject && *subject) line += std::string(subject) + ": ";
    return line + what + "; playing in silence";
}
