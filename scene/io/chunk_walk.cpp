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

static const ChunkEntry* find_row(ChunkTable table, uint16_t id) {
    for (int i = 0; i < table.count; ++i)
        if (table.rows[i].id == id) return &table.rows[i];
    return nullptr;
}

SceneError scn_3ds_walk(SceneFile* file, size_t end, uint16_t container_id, ChunkTable table) {
    if (end > file->size) return SCN_ERR_CORRUPT;
    if (scn_reader.depth >= SCN_MAX_CHUNK_DEPTH) return SCN_ERR_CORRUPT;
    ++scn_reader.depth;
    scn_reader.parent_id = container_id;
    SceneError result = SCN_OK;
    while (file->pos < end) {
        size_t p = file->pos;
        if (end - p < 6) {
            result = SCN_ERR_CORRUPT;
            break;
        }
        // The header is read through a view that ends at `end`.
        SceneFile header{file->data, end, p, false};
        uint16_t id = scn_read_u16(&header);
        uint32_t length = scn_read_u32(&header);
        // A length below 6 would never move on; one past the enclosing
        // chunk would read its neighbours.
        if (length < 6 || length > end - p) {
            result = SCN_ERR_CORRUPT;
            break;
        }
        size_t e = p + length;
        const ChunkEntry* row = find_row(table, id);
        if (row) {
            SceneFile chunk{file->data, e, p + 6, false};
            scn_reader.container_id = container_id;
            result = row->handler(&chunk);
            if (result == SCN_OK && chunk.error) result = SCN_ERR_CORRUPT;
            if (result == SCN_OK && row->has_children)
                result = scn_3ds_walk(&chunk, e, id, table);
            if (result != SCN_OK) break;
            scn_reader.previous_id = id;
        }
        file->pos = e;
    }
    --scn_reader.depth;
    return result;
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

SceneError scn_3ds_load(SceneFile* file, ChunkTable table) {
    scn_reader.current_element = nullptr;
    scn_reader.current_type = 0;
    scn_reader.parent_id = 0;
    scn_reader.previous_id = 0;
    scn_reader.container_id = 0;
    scn_reader.depth = 0;
    scn_reader.name_buffer[0] = 0;
    file->error = false;
    // The version is the byte at offset 28 (the low byte of the mesh version
    // that follows the main chunk, the file version and the editor header).
    if (file->size < 29) return SCN_ERR_CORRUPT;
    if (file->data[28] < 2) return SCN_ERR_VERSION;
    file->pos = 0;
    return scn_3ds_walk(file, file->size, 0, table);
}

void scn_io_attach_track(int32_t kind, int32_t node_id, Track* track) {
    MotionNode* node = nullptr;
    Scene* scene = scn_engine.scene;
    for (MotionNode* n = scene ? scene->motion_first : nullptr; n; n = n->next) {
        if (n->id == node_id) {
            node = n;
            break;
        }
    }
    if (!node || !node->tracks) {
        scn_track_free(track);
        return;
    }
    constexpr int kMaxSlots = 8;
    int slots = scn_track_slot_count(node->type);
    if (slots < 0) slots = 0;
    if (slots > kMaxSlots) slots = kMaxSlots;
    Track* before[kMaxSlots] = {};
    for (int i = 0; i < slots; ++i) before[i] = node->tracks[i];
    scn_attach_track(kind, node_id, track);
    bool taken = false;
    for (int i = 0; i < slots; ++i) {
        if (node->tracks[i] == track && before[i] != track) {
            taken = true;
            // A second track of the same kind replaces the first.
            if (before[i]) scn_track_free(before[i]);
        }
    }
    if (!taken) scn_track_free(track);
}
