// Block memory for the nodes a load makes (see blocks.h).
#include "scene/blocks.h"

#include <cstdlib>

#include "scene/scene.h"

namespace {

// Blocks of a load up to kCutMost bytes are cut from chunks of kChunkBytes,
// so that a file of many small elements and nodes makes few allocations;
// larger ones (meshes with their arrays) are allocations of their own. The
// chunks stay small: released together, larger ones made the C library hand
// the memory back to the system after every scene and fault it in again.
constexpr size_t kChunkBytes = 16 * 1024;
constexpr size_t kCutMost = 4 * 1024;

// What is left of the chunk each list's small blocks are cut from.
struct Chunk {
    char* at = nullptr;
    size_t left = 0;
};

struct LoadBlocks {
    const Scene* scene = nullptr;  // the scene being loaded; null between loads
    Chunk chunks[2];               // by SCN_BLOCKS_WORLD, SCN_BLOCKS_MOTION
};
LoadBlocks load_blocks;

}  // namespace

void scn_blocks_begin(const Scene* scene) {
    load_blocks = LoadBlocks{};
    load_blocks.scene = scene;
}

void scn_blocks_end() { load_blocks = LoadBlocks{}; }

char* scn_block_new(int list, size_t size, uint32_t* storage) {
    size = scn_block_round_up(size);
    const bool loading = load_blocks.scene && load_blocks.scene == scn_engine.scene;
    if (loading && size <= kCutMost) {
        Chunk* chunk = &load_blocks.chunks[list == SCN_BLOCKS_MOTION ? 1 : 0];
        if (chunk->left < size) {
            char* start = static_cast<char*>(std::malloc(kChunkBytes));
            if (!start) return nullptr;
            chunk->at = start + size;
            chunk->left = kChunkBytes - size;
            *storage = SCN_STORAGE_CHUNK_START;
            return start;
        }
        char* block = chunk->at;
        chunk->at += size;
        chunk->left -= size;
        *storage = SCN_STORAGE_IN_CHUNK;
        return block;
    }
    *storage = SCN_STORAGE_OWN;
    return static_cast<char*>(std::malloc(size));
}
