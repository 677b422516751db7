// What the 3DS world and keyframer readers and the native-format reader
// share: the reader state, the chunk table rows, the chunk walk, the string
// reader and the allocation helpers whose blocks scn_free_world and
// scn_free_motion release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/scene.h"
#include "scene/scene_file.h"

// Nesting deeper than this is refused as a corrupted file: real files nest
// five or six levels, and a file of nothing but nested containers must not
// exhaust the stack.
constexpr int SCN_MAX_CHUNK_DEPTH = 64;

// The longest name kept; longer strings are cut here and the rest skipped.
constexpr size_t SCN_NAME_MAX = 63;

// One set of values for the whole engine, used by every handler of a load.
struct ReaderState {
    void* current_element;  // the element the following chunks fill
    uint32_t current_type;  // its WorldType, 0 when there is none
    WorldNode* current_node;  // its world node
    // Room that the current mesh object's block keeps for its point and face
    // lists, counted from their chunk headers when the mesh was created; null
    // once taken (or when there is none).
    Vertex* spare_vertices;
    Face* spare_faces;
    uint16_t spare_vertex_count, spare_face_count;
    // Where the current mesh's first point list starts, and the mesh matrix
    // that its point list may apply as it reads the points (file offsets of
    // the chunks; SIZE_MAX for none). `applied_matrix_at` is the matrix chunk
    // that has been applied so: that chunk then leaves the vertices alone.
    size_t points_at, pending_matrix_at, applied_matrix_at;
    // The same for the mapping list that the point list may read with it.
    size_t pending_mapping_at, applied_mapping_at;
    char* spare_files;  // the current material's room for its map file names
    // Keyframer: room for tracks counted in the node chunk being read, and
    // what is left of it in the block of the node its header made.
    size_t track_room;
    MotionNode* track_node;
    char* track_space;
    size_t track_space_left;
    uint16_t parent_id;     // the container whose level was entered last
    uint16_t previous_id;   // the last listed chunk whose handling finished
    uint16_t container_id;  // the chunk that directly encloses the one handled
    int32_t next_id;        // next element id (world) / current node id (keyframer)
    int depth;              // nesting level of the walk
    // The chunk being handled: its id and the file offset of its header, for
    // the load notes.
    uint16_t chunk_id;
    size_t chunk_at;
    char name_buffer[SCN_NAME_MAX + 1];
};
extern ReaderState scn_reader;

// A chunk handler reads its chunk's own data from just behind the header.
// The file it gets ends at the chunk's end.
using ChunkHandler = SceneError (*)(SceneFile* file);

struct ChunkEntry {
    uint16_t id;
    bool has_children;     // after the handler, walk the rest of the chunk
    ChunkHandler handler;  // null: the chunk has no data of its own to read
};

struct ChunkTable {
    const ChunkEntry* rows;
    int count;
};

// Walks the chunks from the current position to `end`, handing each listed
// one to its handler and descending into it when it has children, and always
// continuing at the chunk's end. 3 for a length below 6 or past the file's
// end, or a handler that reads past its chunk: where the next chunk starts,
// or what the chunk holds, is then unknown. Stepped past with a note: bytes
// too few for a header at the end of a container, bytes that form no chunk
// after the file's first chunk, and the contents of chunks nested deeper
// than SCN_MAX_CHUNK_DEPTH. A chunk that runs past its container's end but
// not past the file's is read whole, noted, and the container ends with it.
SceneError scn_3ds_walk(SceneFile* file, size_t end, uint16_t container_id, ChunkTable table);

// A load note about the chunk being handled (scn_reader.chunk_id / chunk_at).
void scn_3ds_note(int32_t code, const char* name);

// Reads a zero-terminated string into scn_reader.name_buffer, keeping at most
// 63 bytes; 3 when the chunk ends before the zero byte.
SceneError scn_3ds_read_name(SceneFile* file);

// The version check and top-level walk that both 3DS loaders share.
SceneError scn_3ds_load(SceneFile* file, ChunkTable table);

float scn_lens_to_fov(float lens);

// Track and key headers of the keyframer data.
SceneError scn_3ds_read_track_header(SceneFile* file, Track* track, int32_t* key_count);
SceneError scn_3ds_read_key_header(SceneFile* file, TrackKey* key, int32_t* frame);

extern const ChunkEntry scn_3ds_world_table[];
extern const int scn_3ds_world_table_count;
extern const ChunkEntry scn_3ds_motion_table[];
extern const int scn_3ds_motion_table_count;

// Native format: a block reader reads its payload; the file it gets ends at
// the block's end.
using BlockReader = SceneError (*)(SceneFile* file);
struct BlockEntry {
    uint16_t id;
    BlockReader reader;
};
SceneError scn_native_walk(SceneFile* file, size_t end, const BlockEntry* table, int count);

// Allocation of everything the lists own. Zero-filled; null when out of memory.
void* scn_io_alloc(size_t count, size_t size);
void scn_io_free(void* block);
// A copy of a string, or null when out of memory.
char* scn_io_strdup(const char* text);

template <typename T>
T* scn_io_new(size_t count = 1) {
    return static_cast<T*>(scn_io_alloc(count, sizeof(T)));
}

// Hands a track to a node (may be null): the slot for its kind takes it, a
// track it replaces is released, and a track no slot takes is released.
void scn_io_attach_track(int32_t kind, MotionNode* node, Track* track);
