// Load notes: what the readers stepped past while loading a file that was
// not quite what they expect (a keyframer node naming no element, a face
// naming a missing vertex, a material that does not exist, ...). The load
// goes on without it; the notes say what was left out and where, so that a
// tool can tell the user. The engine never prints them.
//
// One list for the whole engine. scn_load_world (and its _bytes form) starts
// it afresh; scn_load_motion drops the notes of an earlier motion load and
// adds its own after the world's, so after loading both halves of a file the
// list holds the notes of that file. At most SCN_NOTE_MAX notes are kept;
// scn_note_dropped counts the ones that did not fit.
//
//   for (int i = 0; i < scn_note_count(); ++i) {
//       const SceneNote* note = scn_note_get(i);
//       printf("note: %s (chunk 0x%04X at %zu, \"%s\")\n", scn_note_text(note->code),
//              note->chunk, note->offset, note->name);
//   }
#pragma once

#include <cstddef>
#include <cstdint>

// What was stepped past.
constexpr int32_t SCN_NOTE_NODE_NO_ELEMENT = 1;      // object node naming nothing: kept as a dummy
constexpr int32_t SCN_NOTE_NODE_SKIPPED = 2;         // node naming nothing, or an element of another kind
constexpr int32_t SCN_NOTE_EMPTY_MESH = 3;           // point or face list with a count of 0
constexpr int32_t SCN_NOTE_FACES_NO_POINTS = 4;      // face list before any point list: left out
constexpr int32_t SCN_NOTE_FACE_INDEX = 5;           // faces naming missing vertices: left out
constexpr int32_t SCN_NOTE_SECOND_LIST = 6;          // a mesh's second point or face list: left out
constexpr int32_t SCN_NOTE_MATERIAL_MISSING = 7;     // material group / face naming no material
constexpr int32_t SCN_NOTE_GROUP_INDEX = 8;          // material group naming missing faces
constexpr int32_t SCN_NOTE_MORPH_MISSING = 9;        // morph key naming no object: key left out
constexpr int32_t SCN_NOTE_OLD_VERSION = 10;         // version below 2: read as a later one
constexpr int32_t SCN_NOTE_TOO_DEEP = 11;            // chunks nested too deep: their insides left out
constexpr int32_t SCN_NOTE_TRAILING_BYTES = 12;      // bytes after the last chunk that form no chunk
constexpr int32_t SCN_NOTE_KEY_FRAME = 13;           // key frame no whole number holds: key left out
constexpr int32_t SCN_NOTE_CHUNK_OVERRUN = 14;       // chunk past its container's end: read whole

// Notes kept per load; enough for every kind many times over.
constexpr int SCN_NOTE_MAX = 64;
constexpr size_t SCN_NOTE_NAME = 64;

struct SceneNote {
    int32_t code;       // SCN_NOTE_*
    uint16_t chunk;     // id of the chunk (3DS) or block (SCB) stepped past; 0 for none
    size_t offset;      // file offset of that chunk's header
    char name[SCN_NOTE_NAME];  // the element it belongs to, "" when none (cut to 63 bytes)
};

// The notes of the last load, in the order they arose.
int scn_note_count();
// Null for an index outside 0 .. count - 1.
const SceneNote* scn_note_get(int index);
// Notes that arose after the list was full.
int scn_note_dropped();
// What a note code means, one line without a full stop.
const char* scn_note_text(int32_t code);

// For the readers and the loads: add a note (name may be null), and clear
// the list. A note identical to one in the list (same code, chunk, offset)
// is not added again.
void scn_note_add(int32_t code, uint16_t chunk, size_t offset, const char* name);
void scn_note_clear();
// The motion load's start: back to the notes the world load left.
void scn_note_begin_motion();
// The world load's end: what it noted stays through the motion load.
void scn_note_end_world();
