// The chunk walk of 3DS files, the string reader, the version check, and the
// helpers the readers share.
#include <cstdlib>
#include <cstring>

#include "scene/io/bounded_read.h"
#include "scene/io/reader_3ds.h"

ReaderState scn_reader;

void* scn_io_alloc(size_t count, size_t size) {
    if (count == 0) count = 1;
    return std::calloc(count, size);
}

void scn_io_free(void* block) { std::free(block); }

char* scn_io_strdup(const char* text) {
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

// The rows of a table by id, built the first time a table is walked: a file
// has thousands of chunks, and a scan of the rows (or a hashed probe) for
// each of them showed in the load times. One byte per possible id holds the
// row plus one (0: no row), so a look-up is one load; only the pages of the
// ids a table lists are ever written.
namespace {

struct ChunkIndex {
    const ChunkEntry* rows;  // the table this index belongs to; null when free
    uint8_t row_of[65536];
};

ChunkIndex chunk_indexes[4];

// Null for a table too large for a byte per row (it is scanned instead).
const ChunkIndex* index_of(ChunkTable table) {
    if (table.count > 255) return nullptr;
    for (ChunkIndex& index : chunk_indexes)
        if (index.rows == table.rows) return &index;
    for (ChunkIndex& index : chunk_indexes) {
        if (index.rows) continue;
        // The first row with an id wins, as in a scan of the table.
        for (int i = table.count - 1; i >= 0; --i)
            index.row_of[table.rows[i].id] = static_cast<uint8_t>(i + 1);
        index.rows = table.rows;
        return &index;
    }
    return nullptr;
}

const ChunkEntry* find_row(ChunkTable table, const ChunkIndex* index, uint16_t id) {
    if (!index) {
        for (int i = 0; i < table.count; ++i)
            if (table.rows[i].id == id) return &table.rows[i];
        return nullptr;
    }
    int row = index->row_of[id];
    return row ? &table.rows[row - 1] : nullptr;
}

// One level of the walk; `index` is the table's (null: scanned). The
// container's header is at `container_at`. `file` spans the whole file: a
// chunk may run past its container (a writer that got the container's
// length wrong) but never past the file. The walk leaves file->pos where it
// stopped: past `end` when a chunk ran past it.
SceneError walk(SceneFile* file, size_t end, uint16_t container_id, size_t container_at,
                ChunkTable table, const ChunkIndex* index) {
    if (end > file->size) return SCN_ERR_CORRUPT;
    // Real files nest five or six levels; deeper contents are left out
    // rather than walked on a stack that may not hold them.
    if (scn_reader.depth >= SCN_MAX_CHUNK_DEPTH) {
        scn_note_add(SCN_NOTE_TOO_DEEP, container_id, container_at, nullptr);
        return SCN_OK;
    }
    ++scn_reader.depth;
    const bool top = scn_reader.depth == 1;
    scn_reader.parent_id = container_id;
    SceneError result = SCN_OK;
    const uint8_t* data = file->data;
    while (file->pos < end) {
        size_t p = file->pos;
        // Bytes too few for a header end the container: a writer's padding.
        if (end - p < 6) {
            if (top && p == 0) result = SCN_ERR_CORRUPT;
            else scn_note_add(SCN_NOTE_TRAILING_BYTES, container_id, p, nullptr);
            break;
        }
        uint16_t id = scn_load_u16(data + p);
        uint32_t length = scn_load_u32(data + p + 2);
        // A length below 6 would never move on, and one past the file's end
        // reads what is not there. After the file's first chunk, whose
        // length covers what the file holds, such bytes are no chunk at all:
        // padding or junk a writer left at the end.
        if (length < 6 || length > file->size - p) {
            if (top && p != 0) scn_note_add(SCN_NOTE_TRAILING_BYTES, 0, p, nullptr);
            else result = SCN_ERR_CORRUPT;
            break;
        }
        // A chunk past its container's end but inside the file: the
        // container's length is the wrong one (it is read whole, and the
        // container ends with it).
        if (length > end - p) scn_note_add(SCN_NOTE_CHUNK_OVERRUN, id, p, nullptr);
        size_t e = p + length;
        const ChunkEntry* row = find_row(table, index, id);
        if (row) {
            SceneFile chunk{data, e, p + 6, false};
            scn_reader.container_id = container_id;
            scn_reader.chunk_id = id;
            scn_reader.chunk_at = p;
            if (row->handler) result = row->handler(&chunk);
            if (result == SCN_OK && chunk.error) result = SCN_ERR_CORRUPT;
            if (result == SCN_OK && row->has_children) {
                SceneFile inside{data, file->size, chunk.pos, false};
                result = walk(&inside, e, id, p, table, index);
                if (inside.pos > e) e = inside.pos;
            }
            if (result != SCN_OK) break;
            scn_reader.previous_id = id;
        }
        file->pos = e;
    }
    --scn_reader.depth;
    return result;
}

}  // namespace

SceneError scn_3ds_walk(SceneFile* file, size_t end, uint16_t container_id, ChunkTable table) {
    return walk(file, end, container_id, file->pos >= 6 ? file->pos - 6 : 0, table, index_of(table));
}

void scn_3ds_note(int32_t code, const char* name) {
    scn_note_add(code, scn_reader.chunk_id, scn_reader.chunk_at, name);
}

SceneError scn_3ds_read_name(SceneFile* file) {
    const uint8_t* start = file->data + file->pos;
    size_t left = scn_file_left(file);
    const void* zero = (file->error || left == 0) ? nullptr : std::memchr(start, 0, left);
    if (!zero) {
        file->error = true;
        scn_reader.name_buffer[0] = 0;
        return SCN_ERR_CORRUPT;
    }
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - start);
    size_t kept = length < SCN_NAME_MAX ? length : SCN_NAME_MAX;
    std::memcpy(scn_reader.name_buffer, start, kept);
    scn_reader.name_buffer[kept] = 0;
    file->pos += length + 1;
    return SCN_OK;
}

// The file's version, where the file states one. A file laid out as 3D
// Studio writes it (main chunk, file version, editor data, mesh version)
// has the mesh version chunk at offset 22, whose low byte at offset 28 is
// the version. Files from other writers often leave that chunk out: then the
// file version chunk, the first inside the main chunk, holds it. Below 2 is
// old (4, which the load notes and reads on); a version chunk the file cuts
// off is a corrupted file (3); a file with neither is read, and its walk
// decides.
static SceneError check_version(const uint8_t* data, size_t size) {
    constexpr uint16_t kMain = 0x4D4D, kFileVersion = 0x0002, kMeshVersion = 0x3D3E;
    if (size == 0) return SCN_ERR_CORRUPT;
    if (size >= 24 && scn_load_u16(data + 22) == kMeshVersion) {
        if (size < 29) return SCN_ERR_CORRUPT;
        return data[28] < 2 ? SCN_ERR_VERSION : SCN_OK;
    }
    if (size >= 12 && scn_load_u16(data) == kMain && scn_load_u16(data + 6) == kFileVersion &&
        scn_load_u32(data + 8) >= 10) {
        if (size < 16) return SCN_ERR_CORRUPT;
        return scn_load_u32(data + 12) < 2 ? SCN_ERR_VERSION : SCN_OK;
    }
    return SCN_OK;
}

SceneError scn_3ds_load(SceneFile* file, ChunkTable table) {
    // Everything but the numbering, which the loader has set.
    int32_t next_id = scn_reader.next_id;
    scn_reader = ReaderState{};
    scn_reader.next_id = next_id;
    scn_reader.points_at = scn_reader.pending_matrix_at = scn_reader.applied_matrix_at = SIZE_MAX;
    scn_reader.pending_mapping_at = scn_reader.applied_mapping_at = SIZE_MAX;
    file->error = false;
    // An older version than 2 keeps the same chunks: it is read as a later
    // one (noted once, by the world load).
    SceneError version = check_version(file->data, file->size);
    if (version == SCN_ERR_VERSION) {
        if (table.rows == scn_3ds_world_table) scn_note_add(SCN_NOTE_OLD_VERSION, 0, 0, nullptr);
    } else if (version != SCN_OK) {
        return version;
    }
    file->pos = 0;
    return scn_3ds_walk(file, file->size, 0, table);
}

// The slot of each track kind per node type, -1 where the type has none.
static int slot_for(uint32_t type, int32_t kind) {
    switch (type) {
        case KEY_CAMERA: return kind == TRACK_POSITION ? 0 : kind == TRACK_FOV ? 1 : kind == TRACK_ROLL ? 2 : -1;
        case KEY_CAMERA_TARGET:
        case KEY_LIGHT_TARGET: return kind == TRACK_POSITION ? 0 : -1;
        case KEY_OMNI: return kind == TRACK_POSITION ? 0 : kind == TRACK_COLOR ? 1 : -1;
        case KEY_SPOT: return kind == TRACK_POSITION ? 0 : kind == TRACK_COLOR ? 1 : kind == TRACK_ROLL ? 2 : -1;
        case KEY_OBJECT:
            switch (kind) {
                case TRACK_POSITION: return 0;
                case TRACK_SCALE: return 1;
                case TRACK_ROTATION: return 2;
                case TRACK_MORPH: return 3;
                case TRACK_HIDE: return 4;
                default: return -1;
            }
        case KEY_AMBIENT: return kind == TRACK_COLOR ? 0 : -1;
        default: return -1;
    }
}

void scn_io_attach_track(int32_t kind, MotionNode* node, Track* track) {
    int slot = node && node->tracks ? slot_for(node->type, kind) : -1;
    if (slot < 0 || slot >= scn_track_slot_count(node->type)) {
        scn_track_free(track);
        return;
    }
    // A second track of the same kind replaces the first.
    scn_track_free(node->tracks[slot]);
    node->tracks[slot] = track;
}
