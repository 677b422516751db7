// The list of load notes: a fixed array, so that noting never allocates and
// a file full of faults cannot grow it.
#include "scene/load_notes.h"

#include <cstring>

namespace {

// Collects the faults met during a load in one static list that is read back by index.
// scn_note_end_world marks how far the list has come and scn_note_begin_motion rewinds to that
// mark, so a repeated motion load replaces its own notes and keeps the world's. The mark has to be
// set after the last world note and before the first motion note.
struct NoteList {
    SceneNote notes[SCN_NOTE_MAX];
    int count;
    int dropped;
    // Where the world load's notes end (the motion load's start after them).
    int world_count;
    int world_dropped;
};

NoteList note_list;

}  // namespace

int scn_note_count() { return note_list.count; }

// The pointer leads into the static array, so a later clear, or a rewind followed by new notes,
// changes what it shows.
const SceneNote* scn_note_get(int index) {
    if (index < 0 || index >= note_list.count) return nullptr;
    return &note_list.notes[index];
}

int scn_note_dropped() { return note_list.dropped; }

const char* scn_note_text(int32_t code) {
    switch (code) {
        case SCN_NOTE_NODE_NO_ELEMENT: return "keyframer object node names no element: kept as a dummy";
        case SCN_NOTE_NODE_SKIPPED: return "keyframer node names no element of its kind: left out";
        case SCN_NOTE_EMPTY_MESH: return "mesh with an empty point or face list";
        case SCN_NOTE_FACES_NO_POINTS: return "face list before any point list: its faces left out";
        case SCN_NOTE_FACE_INDEX: return "faces naming vertices the mesh does not have: left out";
        case SCN_NOTE_SECOND_LIST: return "a mesh's second point or face list: left out";
        case SCN_NOTE_MATERIAL_MISSING: return "faces name a material the file does not have: drawn without one";
        case SCN_NOTE_GROUP_INDEX: return "material group names faces the mesh does not have: those left out";
        case SCN_NOTE_MORPH_MISSING: return "morph key names no mesh object: key left out";
        case SCN_NOTE_OLD_VERSION: return "file version below 2: read as a later one";
        case SCN_NOTE_TOO_DEEP: return "chunks nested too deep: their contents left out";
        case SCN_NOTE_TRAILING_BYTES: return "bytes that form no chunk after the last one: left out";
        case SCN_NOTE_CHUNK_OVERRUN: return "chunk runs past the end of the chunk holding it: read whole";
        case SCN_NOTE_KEY_FRAME: return "key frame that no whole frame number holds: key left out";
        default: return "unknown note";
    }
}

void scn_note_add(int32_t code, uint16_t chunk, size_t offset, const char* name) {
    NoteList& list = note_list;
    // Both halves of a load walk the same file: a fault seen by both is one.
    for (int i = 0; i < list.count; ++i) {
        const SceneNote& seen = list.notes[i];
        // The name takes no part in the match: the first name noted stays.
        if (seen.code == code && seen.chunk == chunk && seen.offset == offset) return;
    }
    // Repeats of a stored note have returned by now, so they don't count as dropped even when the
    // list is full.
    if (list.count >= SCN_NOTE_MAX) {
        ++list.dropped;
        return;
    }
    SceneNote& note = list.notes[list.count++];
    note.code = code;
    note.chunk = chunk;
    note.offset = offset;
    size_t length = name ? std::strlen(name) : 0;
    // Leaves room for the terminator; a null name has length 0 and is stored as an empty string.
    if (length >= SCN_NOTE_NAME) length = SCN_NOTE_NAME - 1;
    if (length) std::memcpy(note.name, name, length);
    note.name[length] = 0;
}

// Zeroes the world marks too, so a rewind right after it gives an empty list.
void scn_note_clear() { note_list = NoteList{}; }

void scn_note_begin_motion() {
    // With 3 world notes and 2 motion notes, count goes from 5 back to 3 and the next note
    // overwrites notes[3].
    note_list.count = note_list.world_count;
    note_list.dropped = note_list.world_dropped;
}

void scn_note_end_world() {
    note_list.world_count = note_list.count;
    note_list.world_dropped = note_list.dropped;
}
