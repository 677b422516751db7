// The song: A minor at 140 beats per minute, four rows to a beat, sixteen to
// a bar, four bars to a pattern. Eleven patterns played in thirteen orders:
//   intro, intro 2, build, build 2, main A, main B, main A, main B,
//   break, break 2, main A', main B', outro
// and the outro's closing E major resolves into the intro's A minor when
// the song starts over.
//
// Each section is described by its chords and a style for every part; the
// parts are written as one-bar strings, one character (drums) or one
// whitespace-separated token (melodies) per row.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "content/pack.h"
#include "content/song.h"
#include "content/synth.h"

namespace {

// Turns a table of section descriptions into a tracker module and then into song.it.
// content_write_song asks song_make_file for the finished bytes, which has song_make_module fill
// an ItModule with samples, instruments, patterns and the play order before the writer encodes it.
// Each Section goes through make_pattern, where the put_ functions stamp drums, bass, arpeggio,
// pad and lead into one grid of cells, and the echo is then derived from the lead cells already
// there. Sections are constant data, so changing the music mostly means editing strings and
// tables. Failures travel back as false with a reason in the caller's error string.
constexpr int ROWS_PER_BAR = 16;
constexpr int BARS_PER_PATTERN = 4;
constexpr int PATTERN_ROWS = ROWS_PER_BAR * BARS_PER_PATTERN;
// At speed 6 and tempo 140 a row lasts about 107 ms, so the echo trails by about 321 ms. Being
// counted in rows, it keeps its place in the beat if the tempo changes.
constexpr int ECHO_DELAY_ROWS = 3;  // a dotted eighth
// Tone portamento speed of the lead's glides: a whole tone in about a row.
constexpr int LEAD_GLIDE_SPEED = 0x30;

// Instruments, numbered as the cells name them.
enum Instrument {
    // Numbers start at 1 and index the m->instruments list in make_instruments, so INS_KICK must
    // stay its first entry and INS_ARP its tenth. Inserting a name here without inserting the
    // instrument at the same place shifts every later part to the wrong sound.
    INS_KICK = 1,
    INS_SNARE,
    INS_CLOSED_HAT,
    INS_OPEN_HAT,
    INS_CRASH,
    INS_BASS,       // plucked: decays to a low sustain
    INS_BASS_LONG,  // held notes
    INS_LEAD,
    INS_PAD,
    INS_ARP,
};

// Note numbers: C-5 = 60, A-5 = 69 (440 Hz).
struct Chord {
    // put_bass also takes the fifth from this, as bass + 7, so AM's 33 gives 45 for the high root
    // and 40 for the fifth.
    int bass;     // root in the low octave; the high one is 12 above
    int pad[3];   // voicing, moving little from chord to chord
    int arp[4];   // ascending chord tones for the arpeggio
};
// The M in these names doesn't mean major: 57, 60, 64 is A, C, E, a minor chord, and DM is minor
// too.
constexpr Chord AM = {33, {57, 60, 64}, {57, 60, 64, 69}};
constexpr Chord FM = {29, {57, 60, 65}, {53, 57, 60, 65}};
constexpr Chord CM = {36, {55, 60, 64}, {55, 60, 64, 67}};
constexpr Chord GM = {31, {55, 59, 62}, {55, 59, 62, 67}};
// Note 56 is G#, which makes this E major. Melodies over an EM bar therefore use G# rather than G.
constexpr Chord EM = {28, {56, 59, 64}, {56, 59, 64, 68}};
constexpr Chord DM = {38, {57, 62, 65}, {57, 62, 65, 69}};

// The FILL style differs from KICK_FOUR in the last bar only. The HALF styles play bars 0 and 1,
// or bars 2 and 3, and leave the channel empty for the rest.
enum KickStyle { KICK_NONE, KICK_FOUR, KICK_FOUR_FILL, KICK_FIRST_HALF, KICK_LAST_HALF };
// Both ROLL styles replace the last bar with a roll; SNARE_ROLL leaves the three bars before it
// silent, while SNARE_BACKBEAT_ROLL plays the backbeat there.
enum SnareStyle { SNARE_NONE, SNARE_BACKBEAT, SNARE_BACKBEAT_ROLL, SNARE_GHOSTS_FILL, SNARE_ROLL };
enum HatStyle { HATS_NONE, HATS_OFFBEAT, HATS_OPEN_OFFBEAT, HATS_SIXTEENTHS, HATS_BUSY };
enum BassStyle { BASS_NONE, BASS_LONG, BASS_OFFBEAT, BASS_OCTAVES, BASS_GALLOP };
enum ArpStyle { ARP_NONE, ARP_SOFT, ARP_FULL };

// One pattern's recipe. Entry i of chords and of lead both describe bar i, so a melody bar has to
// fit the chord at the same index. The constants below fill the fields by position, so a new or
// moved field means changing each of them.
struct Section {
    Chord chords[BARS_PER_PATTERN];
    KickStyle kick;
    SnareStyle snare;
    HatStyle hats;
    bool crash;
    BassStyle bass;
    const char* lead[BARS_PER_PATTERN];  // null: the lead rests
    ArpStyle arp;
    // Given to each of the three pad voices alike, on the 0 to 64 volume scale.
    int pad_volume;
};

// ---------------------------------------------------------------------------
// Melodies, one bar per string.

const char* const MAIN_A[] = {
    "E6 .  .  D6 .  .  C6 .  B5 .  C6 .  A5 .  .  . ",
    "A5 .  C6 .  F6 .  .  E6 .  .  C6 .  A5 .  C6 . ",
    "E6 .  .  G6 .  .  E6 .  D6 .  C6 .  D6 .  E6 . ",
    "D6 .  .  B5 .  .  G5 .  B5 .  D6 .  G6 .  .  ^ ",
};
// Shared by MAIN2 and MAIN4, whose chords end on EM; hence the G#5 in the last bar.
const char* const MAIN_B[] = {
    "E6 .  .  D6 .  .  C6 .  B5 .  C6 .  E6 .  A6 . ",
    "A6 .  .  .  .  .  G6 .  F6 .  E6 .  C6 .  F6 . ",
    "G6 .  .  F6 .  .  D6 .  B5 .  D6 .  G6 .  F6 . ",
    "E6 .  .  .  .  .  B5 .  G#5 . B5 .  E6 .  .  ^ ",
};
const char* const BUILD_PICKUP[] = {
    nullptr,
    nullptr,
    "E5 .  .  .  .  .  .  .  .  .  .  .  ^  .  .  . ",
    "G#5 . .  .  .  .  .  .  A5 .  B5 .  C6 .  D6 . ",
};
// A '~' may open a bar: the ~G6 here slides down from the A6 four rows earlier, in the bar before,
// because all bars of the lead run on one channel.
const char* const BREAK_A[] = {
    "F6 .  .  .  .  .  .  .  ~E6 . .  .  D6 .  .  . ",
    "C6 .  .  .  .  .  .  .  E6 .  .  .  A5 .  .  . ",
    "A5 .  .  .  C6 .  .  .  F6 .  .  .  A6 .  .  . ",
    "~G6 . .  .  .  .  .  .  .  .  .  .  D6 .  B5 . ",
};
const char* const BREAK_B[] = {
    "F6 .  .  .  .  .  .  .  ~E6 . .  .  D6 .  .  . ",
    "C6 .  .  .  .  .  .  .  E6 .  .  .  A6 .  .  . ",
    "A6 .  .  G6 .  .  F6 .  E6 .  F6 .  G6 .  A6 . ",
    "~G#6 . .  .  .  .  .  .  E6 .  .  .  B5 .  .  ^ ",
};
const char* const OUTRO[] = {
    "E6 .  .  D6 .  .  C6 .  B5 .  C6 .  A5 .  .  . ",
    "A5 .  .  .  .  .  .  .  .  .  .  .  ^  .  .  . ",
    nullptr,
    "B5 .  .  .  .  .  .  .  G#5 . .  .  .  .  .  ^ ",
};

// ---------------------------------------------------------------------------
// The sections, in the order they are first heard.

const Section INTRO = {{AM, FM, CM, GM}, KICK_NONE, SNARE_NONE, HATS_NONE, false,
                       BASS_NONE, {nullptr, nullptr, nullptr, nullptr}, ARP_SOFT, 28};
const Section INTRO2 = {{AM, FM, CM, GM}, KICK_NONE, SNARE_NONE, HATS_OFFBEAT, true,
                        BASS_LONG, {nullptr, nullptr, nullptr, nullptr}, ARP_SOFT, 24};
const Section BUILD = {{AM, FM, CM, GM}, KICK_FOUR, SNARE_NONE, HATS_OPEN_OFFBEAT, true,
                       BASS_OFFBEAT, {nullptr, nullptr, nullptr, nullptr}, ARP_FULL, 24};
const Section BUILD2 = {{AM, FM, GM, EM}, KICK_FOUR, SNARE_BACKBEAT_ROLL, HATS_OPEN_OFFBEAT, false,
                        BASS_OFFBEAT, {BUILD_PICKUP[0], BUILD_PICKUP[1], BUILD_PICKUP[2], BUILD_PICKUP[3]},
                        ARP_FULL, 24};
const Section MAIN1 = {{AM, FM, CM, GM}, KICK_FOUR, SNARE_BACKBEAT, HATS_SIXTEENTHS, true,
                       BASS_OCTAVES, {MAIN_A[0], MAIN_A[1], MAIN_A[2], MAIN_A[3]}, ARP_SOFT, 20};
const Section MAIN2 = {{AM, FM, GM, EM}, KICK_FOUR_FILL, SNARE_BACKBEAT, HATS_SIXTEENTHS, false,
                       BASS_OCTAVES, {MAIN_B[0], MAIN_B[1], MAIN_B[2], MAIN_B[3]}, ARP_SOFT, 20};
const Section BREAK1 = {{DM, AM, FM, GM}, KICK_NONE, SNARE_NONE, HATS_OFFBEAT, true,
                        BASS_LONG, {BREAK_A[0], BREAK_A[1], BREAK_A[2], BREAK_A[3]}, ARP_FULL, 26};
const Section BREAK2 = {{DM, AM, FM, EM}, KICK_LAST_HALF, SNARE_ROLL, HATS_OPEN_OFFBEAT, false,
                        BASS_OFFBEAT, {BREAK_B[0], BREAK_B[1], BREAK_B[2], BREAK_B[3]}, ARP_FULL, 26};
const Section MAIN3 = {{AM, FM, CM, GM}, KICK_FOUR, SNARE_BACKBEAT, HATS_BUSY, true,
                       BASS_GALLOP, {MAIN_A[0], MAIN_A[1], MAIN_A[2], MAIN_A[3]}, ARP_FULL, 20};
const Section MAIN4 = {{AM, FM, GM, EM}, KICK_FOUR_FILL, SNARE_GHOSTS_FILL, HATS_BUSY, false,
                       BASS_GALLOP, {MAIN_B[0], MAIN_B[1], MAIN_B[2], MAIN_B[3]}, ARP_FULL, 20};
const Section OUTRO_SECTION = {{AM, FM, GM, EM}, KICK_FIRST_HALF, SNARE_NONE, HATS_OFFBEAT, true,
                               BASS_LONG, {OUTRO[0], OUTRO[1], OUTRO[2], OUTRO[3]}, ARP_SOFT, 24};

// Unique patterns, and the order that plays them.
const Section* const PATTERNS[] = {&INTRO,  &INTRO2, &BUILD, &BUILD2, &MAIN1, &MAIN2,
                                   &BREAK1, &BREAK2, &MAIN3, &MAIN4,  &OUTRO_SECTION};
// Indices into PATTERNS, so inserting a pattern there means renumbering here. The 13 entries of 64
// rows come to 832 rows, about 89 seconds at the module's speed and tempo.
const int ORDERS[] = {0, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 10};

// ---------------------------------------------------------------------------
// Writing parts into a pattern.

void put_note(ItPattern* p, int row, int channel, int note, int instrument, int volume) {
    ItCell& cell = it_cell(p, SONG_CHANNELS, row, channel);
    cell.note = note;
    // Playable notes are 0 to 119; values above are special events such as note-off, which take no
    // instrument.
    cell.instrument = note <= 119 ? instrument : 0;
    cell.volume = volume;
}

// Sets the note field alone. On an instrument with a sustained envelope this releases the hold.
void put_off(ItPattern* p, int row, int channel) {
    ItCell& cell = it_cell(p, SONG_CHANNELS, row, channel);
    cell.note = IT_NOTE_OFF;
}

// A one-bar drum line: '.' rests, other characters pick an instrument and
// a volume through pick(character, &instrument, &volume).
template <typename Pick>
void put_drum_bar(ItPattern* p, int bar, int channel, const char* line, Pick pick) {
    // Stops at the bar's end or the string's end, whichever comes first, so a short line leaves
    // the remaining rows empty and a long one can't spill into the next bar.
    for (int i = 0; i < ROWS_PER_BAR && line[i]; ++i) {
        int instrument = 0, volume = 0;
        // Drums are all written at note 60, C-5, where a sample plays at its own c5_speed,
        // unshifted. A character that pick refuses is left as a rest.
        if (line[i] != '.' && pick(line[i], &instrument, &volume))
            put_note(p, bar * ROWS_PER_BAR + i, channel, 60, instrument, volume);
    }
}

// Accepts any character: 'X' is a full hit at 64, and anything else a softer one at 44.
bool pick_kick(char c, int* ins, int* vol) {
    *ins = INS_KICK;
    *vol = c == 'X' ? 64 : 44;
    return true;
}

bool pick_snare(char c, int* ins, int* vol) {
    *ins = INS_SNARE;
    *vol = c == 'X' ? 64 : c == 'x' ? 44 : 16;  // 'g': a ghost note
    return true;
}

// Open and closed hats share one channel, and both instruments cut on a new note, so a closed hat
// chokes a ringing open one. In "CcocCcoc" the open hat of row 2 is stopped by the closed hat of
// row 3.
bool pick_hat(char c, int* ins, int* vol) {
    switch (c) {
    case 'C': *ins = INS_CLOSED_HAT; *vol = 34; return true;
    case 'c': *ins = INS_CLOSED_HAT; *vol = 22; return true;
    case 'O': *ins = INS_OPEN_HAT; *vol = 32; return true;
    case 'o': *ins = INS_OPEN_HAT; *vol = 24; return true;
    default: return false;
    }
}

// Chooses a kick, snare and hat line afresh for each bar, a null line meaning silence. The bar
// index matters because fills, rolls and half-pattern kicks depend on it.
void put_drums(ItPattern* p, const Section& s) {
    for (int bar = 0; bar < BARS_PER_PATTERN; ++bar) {
        const bool last = bar == BARS_PER_PATTERN - 1;
        const char* kick = nullptr;
        switch (s.kick) {
        case KICK_NONE: break;
        case KICK_FOUR: kick = "X...X...X...X..."; break;
        case KICK_FOUR_FILL: kick = last ? "X...X...X...X.x." : "X...X...X...X..."; break;
        case KICK_FIRST_HALF: kick = bar < 2 ? "X...X...X...X..." : nullptr; break;
        case KICK_LAST_HALF: kick = bar >= 2 ? "X...X...X...X..." : nullptr; break;
        }
        if (kick) put_drum_bar(p, bar, SONG_CH_KICK, kick, pick_kick);

        const char* snare = nullptr;
        bool roll = false;
        switch (s.snare) {
        case SNARE_NONE: break;
        case SNARE_BACKBEAT: snare = "....X.......X..."; break;
        case SNARE_BACKBEAT_ROLL: snare = "....X.......X..."; roll = last; break;
        case SNARE_GHOSTS_FILL: snare = last ? "....X..g....XxXX" : "....X..g....X..g"; break;
        case SNARE_ROLL: roll = last; break;
        }
        // Tested before the line, so in the last bar of SNARE_BACKBEAT_ROLL the roll replaces the
        // backbeat. Volume climbs from 12 on row 0 to 57 on row 15, inside the limit of 64; a
        // steeper step would need checking against that limit.
        if (roll) {
            // Sixteenths swelling into the next section.
            for (int i = 0; i < ROWS_PER_BAR; ++i)
                put_note(p, bar * ROWS_PER_BAR + i, SONG_CH_SNARE, 60, INS_SNARE, 12 + 3 * i);
        } else if (snare) {
            put_drum_bar(p, bar, SONG_CH_SNARE, snare, pick_snare);
        }

        const char* hats = nullptr;
        switch (s.hats) {
        case HATS_NONE: break;
        case HATS_OFFBEAT: hats = "..c...c...c...c."; break;
        case HATS_OPEN_OFFBEAT: hats = "..o...o...o...o."; break;
        case HATS_SIXTEENTHS: hats = "CcocCcocCcocCcoc"; break;
        case HATS_BUSY: hats = last ? "CcOcCcOcCcOcCOCO" : "CcOcCcOcCcOcCcOc"; break;
        }
        if (hats) put_drum_bar(p, bar, SONG_CH_HATS, hats, pick_hat);
    }
    // Outside the bar loop, so the crash sounds once, on the pattern's first row.
    if (s.crash) put_note(p, 0, SONG_CH_CRASH, 60, INS_CRASH, 40);
}

void put_bass(ItPattern* p, const Section& s) {
    for (int bar = 0; bar < BARS_PER_PATTERN; ++bar) {
        const int row0 = bar * ROWS_PER_BAR;
        // All three pitches follow the bar's chord, which lets the same line string serve every
        // harmony.
        const int low = s.chords[bar].bass, high = low + 12, fifth = low + 7;
        const char* line = nullptr;
        switch (s.bass) {
        case BASS_NONE: break;
        // Writes its cells directly and leaves line null, so the loop below does nothing. The
        // note-off on row 14 gives the held note two rows to die away before the next bar's root.
        case BASS_LONG:
            put_note(p, row0, SONG_CH_BASS, low, INS_BASS_LONG, 44);
            put_off(p, row0 + 14, SONG_CH_BASS);
            break;
        case BASS_OFFBEAT: line = "..L...L...L...L."; break;
        case BASS_OCTAVES: line = "L.H.L.H.L.H.L.H."; break;
        // The last bar swaps in the fifth on row 11 and ends on two high roots as a turn into the
        // next pattern. No note-offs are needed, as each new note cuts the one before.
        case BASS_GALLOP: line = bar == BARS_PER_PATTERN - 1 ? "L.HLL.HLL.H5L.HH" : "L.HLL.HLL.HLL.HL"; break;
        }
        for (int i = 0; line && i < ROWS_PER_BAR; ++i) {
            const char c = line[i];
            if (c == 'L') put_note(p, row0 + i, SONG_CH_BASS, low, INS_BASS, 50);
            if (c == 'H') put_note(p, row0 + i, SONG_CH_BASS, high, INS_BASS, 40);
            if (c == '5') put_note(p, row0 + i, SONG_CH_BASS, fifth, INS_BASS, 44);
        }
    }
}

// Fills every row of the pattern by cycling through the four chord tones. Over AM, rows 0 to 3
// play 57, 60, 64, 69; in the full style rows 8 to 11 play 69, 72, 76, 81.
void put_arp(ItPattern* p, const Section& s) {
    if (s.arp == ARP_NONE) return;
    for (int bar = 0; bar < BARS_PER_PATTERN; ++bar) {
        const Chord& chord = s.chords[bar];
        for (int i = 0; i < ROWS_PER_BAR; ++i) {
            // Up through the chord, and in the full style an octave higher
            // in the second half of the bar.
            const int octave = s.arp == ARP_FULL && i >= ROWS_PER_BAR / 2 ? 12 : 0;
            const bool accent = i % 4 == 0;
            // The first of each group of four is louder, marking the beat; the soft style keeps
            // the same contrast at a lower level.
            const int volume = s.arp == ARP_FULL ? (accent ? 24 : 17) : (accent ? 16 : 11);
            put_note(p, bar * ROWS_PER_BAR + i, SONG_CH_ARP, chord.arp[i % 4] + octave, INS_ARP, volume);
        }
    }
}

// Puts one chord on the first row of each bar, a voice to a channel, so the pad channels must be
// three consecutive numbers from SONG_CH_PAD1. There are no note-offs: a new chord starts the old
// one fading through the instrument's new-note action.
void put_pad(ItPattern* p, const Section& s) {
    for (int bar = 0; bar < BARS_PER_PATTERN; ++bar)
        for (int v = 0; v < 3; ++v)
            put_note(p, bar * ROWS_PER_BAR, SONG_CH_PAD1 + v, s.chords[bar].pad[v], INS_PAD, s.pad_volume);
}

// A note token: a letter, '#' for sharp, an octave digit ("G#5").
bool parse_note(const std::string& token, int* note) {
    // Indexed by letter from A but counted from C, because octave numbers change at C.
    static const int semitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    // Lower case and flats are refused. *note is written only on success.
    if (token.size() < 2 || token.size() > 3 || token[0] < 'A' || token[0] > 'G') return false;
    int semitone = semitones[token[0] - 'A'];
    size_t at = 1;
    if (token[1] == '#') {
        ++semitone;
        ++at;
    }
    // The digit must be the last character, which rejects "G#" and three-character tokens without
    // a sharp.
    if (at != token.size() - 1 || token[at] < '0' || token[at] > '9') return false;
    // "G#5" gives 12 * 5 + 8 = 68. A sharp may carry into the next octave: "B#5" gives 72, the
    // same as "C6".
    const int value = 12 * (token[at] - '0') + semitone;
    // Reached only by "B#9", which comes to 120; "B9" is exactly 119 and passes.
    if (value > 119) return false;
    *note = value;
    return true;
}

// Writes one bar of the lead. A bad token found midway returns false with the earlier rows already
// written, so the pattern is not to be used after a failure.
bool put_melody_bar(ItPattern* p, int bar, const char* line, std::string* error) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) tokens.push_back(token);
    // Checked before any cell is touched. One dropped '.' would otherwise move all later notes of
    // the bar a row early.
    if (tokens.size() != ROWS_PER_BAR) {
        *error = std::string("song: melody bar not of ") + std::to_string(ROWS_PER_BAR) + " rows: " + line;
        return false;
    }
    for (int i = 0; i < ROWS_PER_BAR; ++i) {
        const std::string& token = tokens[i];
        const int row = bar * ROWS_PER_BAR + i;
        if (token == ".") continue;
        if (token == "^") {
            put_off(p, row, SONG_CH_LEAD);
            continue;
        }
        // "~E6": glide into the note from the one before.
        const bool glide = token[0] == '~';
        int note = 0;
        // A '~' with nothing valid after it, such as "~" or "~.", fails here as well.
        if (!parse_note(glide ? token.substr(1) : token, &note)) {
            *error = "song: bad note \"" + token + "\" in melody";
            return false;
        }
        // Notes on the beat a little louder than those between.
        put_note(p, row, SONG_CH_LEAD, note, INS_LEAD, i % 4 == 0 ? 42 : 36);
        if (glide) {
            ItCell& cell = it_cell(p, SONG_CHANNELS, row, SONG_CH_LEAD);
            // With a G effect in the cell, the player slides the sounding note towards the new
            // pitch instead of striking it again, so a glide needs a lead note still sounding
            // before it.
            cell.command = it_effect('G');
            cell.param = LEAD_GLIDE_SPEED;
        }
    }
    return true;
}

// The echo channel repeats the lead a little later and quieter, panned to
// the other side: the tape-delay trick of tracker songs. What would fall
// past the pattern's end is dropped, and the next pattern starts clean.
void put_echo(ItPattern* p) {
    // Starts at row 60, the last whose copy still fits: 60 + 3 is row 63, the final row.
    for (int row = PATTERN_ROWS - 1 - ECHO_DELAY_ROWS; row >= 0; --row) {
        const ItCell& lead = it_cell(p, SONG_CHANNELS, row, SONG_CH_LEAD);
        // Rests are skipped, but note-offs are copied, so the echo is released three rows after
        // the lead.
        if (lead.note == IT_NOTE_NONE) continue;
        ItCell& echo = it_cell(p, SONG_CHANNELS, row + ECHO_DELAY_ROWS, SONG_CH_ECHO);
        echo.note = lead.note;
        echo.instrument = lead.instrument;
        echo.volume = lead.note <= 119 ? 16 : -1;
        // Carries the glide over too; without it the echo would strike a note that the lead slides
        // into.
        echo.command = lead.command;
        echo.param = lead.param;
    }
}

// The grid is made empty first, since the put_ functions write only the cells they need. On
// failure *p is left half filled.
bool make_pattern(const Section& s, ItPattern* p, std::string* error) {
    *p = it_pattern_make(PATTERN_ROWS, SONG_CHANNELS);
    put_drums(p, s);
    put_bass(p, s);
    put_arp(p, s);
    put_pad(p, s);
    for (int bar = 0; bar < BARS_PER_PATTERN; ++bar)
        if (s.lead[bar] && !put_melody_bar(p, bar, s.lead[bar], error)) return false;
    // Has to follow the melody bars, because it reads the lead cells they wrote.
    put_echo(p);
    return true;
}

// ---------------------------------------------------------------------------
// Instruments.

ItSample make_sample(const char* name, const SynthSample& synth, int global_volume) {
    ItSample s;
    s.name = name;
    s.data = synth.pcm;
    s.c5_speed = synth.c5_speed;
    s.loop = synth.loop;
    s.loop_begin = synth.loop_begin;
    s.loop_end = synth.loop_end;
    s.global_volume = global_volume;
    return s;
}

// sustain_node is a zero-based index into nodes, and a negative value means no sustain. Using the
// same node for both ends of the sustain holds the level steady there until the note is released.
ItEnvelope envelope(std::vector<ItEnvelopeNode> nodes, int sustain_node) {
    ItEnvelope env;
    env.enabled = true;
    env.nodes = std::move(nodes);
    if (sustain_node >= 0) {
        env.sustain = true;
        env.sustain_begin = env.sustain_end = sustain_node;
    }
    return env;
}

// sample is a 1-based number in the order of m->samples. nna says what happens to a ringing note
// when the next one starts on its channel, and a larger fadeout makes a fading note vanish sooner.
ItInstrument make_instrument(const char* name, int sample, int nna, int fadeout, ItEnvelope volume) {
    ItInstrument ins;
    ins.name = name;
    ins.sample = sample;
    ins.new_note_action = nna;
    ins.fadeout = fadeout;
    ins.volume = std::move(volume);
    return ins;
}

void make_instruments(ItModule* m) {
    // Sample numbers 1..9 in this order.
    m->samples = {
        make_sample("kick", synth_kick(), 46),
        make_sample("snare", synth_snare(), 64),
        make_sample("closed hat", synth_closed_hat(), 60),
        make_sample("open hat", synth_open_hat(), 54),
        make_sample("crash", synth_crash(), 44),
        make_sample("bass", synth_bass(), 50),
        make_sample("lead", synth_lead(), 58),
        make_sample("pad", synth_pad(), 44),
        make_sample("arpeggio", synth_arp(), 60),
    };
    // A gentle vibrato that grows in over a held lead note.
    ItSample& lead = m->samples[6];
    // The list counts from 0, so samples[6] is sample number 7, the lead. Reordering the samples
    // means changing this index and the numbers passed to make_instrument.
    lead.vibrato_speed = 10;
    lead.vibrato_depth = 5;
    lead.vibrato_rate = 24;

    // Envelope ticks: 6 to a row, each 2.5 / 140 s = 17.9 ms.
    const ItEnvelope none;
    // Must keep the order of the Instrument enum. Both basses use sample 6 and differ only in
    // envelope and fadeout. The sustained envelopes hold at their last node, so fadeout finishes
    // those notes: 8 lets the pad linger where 96 clears the lead quickly. The arpeggio has no
    // sustain and reaches silence by tick 30, five rows, though a new note usually cuts it after
    // one.
    m->instruments = {
        make_instrument("kick", 1, IT_NNA_CUT, 0, none),
        make_instrument("snare", 2, IT_NNA_CUT, 0, none),
        make_instrument("closed hat", 3, IT_NNA_CUT, 0, none),
        make_instrument("open hat", 4, IT_NNA_CUT, 0, none),
        make_instrument("crash", 5, IT_NNA_CUT, 0, none),
        make_instrument("bass", 6, IT_NNA_CUT, 48, envelope({{0, 64}, {3, 52}, {12, 36}, {36, 28}}, 3)),
        make_instrument("bass long", 6, IT_NNA_CUT, 24, envelope({{0, 64}, {6, 56}, {24, 48}}, 2)),
        make_instrument("lead", 7, IT_NNA_FADE, 96, envelope({{0, 48}, {2, 64}, {14, 50}}, 2)),
        make_instrument("pad", 8, IT_NNA_FADE, 8, envelope({{0, 0}, {24, 56}, {48, 64}}, 2)),
        make_instrument("arpeggio", 9, IT_NNA_CUT, 0, envelope({{0, 64}, {6, 30}, {18, 10}, {30, 0}}, -1)),
    };
}

}  // namespace

// Clears *m first, so a module can be reused. On failure it keeps whatever was built so far.
bool song_make_module(ItModule* m, std::string* error) {
    *m = ItModule{};
    m->name = "mode13";
    m->channels = SONG_CHANNELS;
    // Speed is ticks per row and tempo sets the tick length of 2.5 / 140 s. Four rows of 6 ticks
    // last 24 * 2.5 / 140 = 0.43 s, one beat at 140. Changing the speed alone changes the beat and
    // how many rows each envelope spans.
    m->initial_speed = 6;
    m->initial_tempo = 140;
    m->global_volume = 128;
    m->mix_volume = 52;
    m->separation = 128;
    m->row_highlight_beat = 4;
    m->row_highlight_bar = 16;
    // One entry per channel, in channel order, from 0 at the left through 32 in the centre to 64
    // at the right. A new channel needs an entry here.
    m->channel_pan = {32, 32, 40, 26, 32, 26, 42, 38, 18, 32, 46};
    m->channel_volume.assign(SONG_CHANNELS, 64);
    make_instruments(m);
    for (const Section* s : PATTERNS) {
        ItPattern p;
        if (!make_pattern(*s, &p, error)) return false;
        m->patterns.push_back(std::move(p));
    }
    m->orders.assign(std::begin(ORDERS), std::end(ORDERS));
    return true;
}

bool song_make_file(std::vector<uint8_t>* bytes, std::string* error) {
    ItModule module;
    std::string reason;
    // The || stops at the first failure, so the writer never sees a half-built module and reason
    // holds the step that failed.
    if (!song_make_module(&module, &reason) || !it_write_module(module, bytes, &reason)) {
        *error = "song.it: " + reason;
        return false;
    }
    return true;
}

bool content_write_song(const std::string& dir, std::string* error) {
    std::vector<uint8_t> bytes;
    // The whole file is composed in memory before anything is opened, so a mistake in the song
    // leaves an existing song.it untouched.
    if (!song_make_file(&bytes, error)) return false;
    const std::string path = dir + "/song.it";
    // "wb" empties an existing file but doesn't create folders, so dir has to exist already.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered bytes and can fail, for example on a full disk, even after fwrite
    // reported success. It runs whatever fwrite returned, so the handle is released before the
    // file is removed.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        *error = path + ": cannot write";
        std::remove(path.c_str());  // leave no cut module behind for the show to trip on
        return false;
    }
    return true;
}
