// Block memory for the nodes a load makes (see blocks.h).
#include "scene/blocks.h"

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// Large blocks given back, kept for the next load: each at least
// kKeepLeast bytes.
constexpr size_t kKeepLeast = 256 * 1024;
constexpr int kKeptSlots = 128;
struct KeptBlock {
    char* at;
    size_t size;
    uint64_t given_back;  // when: the count of blocks given back before it
};
struct KeptBlocks {
    KeptBlock blocks[kKeptSlots];
    int count = 0;
    size_t bytes = 0;
    uint64_t given_back = 0;
};
KeptBlocks kept;

// A kept block for `size` bytes, or null. Of the blocks that hold it without
// being more than twice as large, the one given back last: its memory is the
// likeliest to be in the cache still; else the smallest that holds it; when
// none is that large, the largest, grown to the size (the C library moves a
// large block's pages rather than copying them, so only the growth is new
// memory).
char* take_kept(size_t size) {
    if (kept.count == 0) return nullptr;
    int recent = -1, best = -1, largest = 0;
    for (int i = 0; i < kept.count; ++i) {
        const KeptBlock& k = kept.blocks[i];
        if (k.size >= size && (best < 0 || k.size < kept.blocks[best].size)) best = i;
        if (k.size >= size && k.size / 2 <= size &&
            (recent < 0 || k.given_back > kept.blocks[recent].given_back))
            recent = i;
        if (k.size > kept.blocks[largest].size) largest = i;
    }
    const int pick = recent >= 0 ? recent : best >= 0 ? best : largest;
    char* block = kept.blocks[pick].at;
    if (best < 0) {
        char* grown = static_cast<char*>(std::realloc(block, size));
        if (!grown) return nullptr;
        block = grown;
    }
    kept.bytes -= kept.blocks[pick].size;
    kept.blocks[pick] = kept.blocks[--kept.count];
    return block;
}

}  // namespace

void scn_block_free(void* block, size_t size) {
    if (!block) return;
#if defined(__GLIBC__)
    // A kept block that served a smaller request holds more than the node
    // that had it knows: kept at its whole size, it serves a later large
    // request without growing.
    const size_t usable = malloc_usable_size(block);
    if (usable > size) size = usable;
#endif
    if (size < kKeepLeast || kept.count == kKeptSlots || size > SCN_BLOCKS_KEPT_MOST - kept.bytes) {
        std::free(block);
        return;
    }
    kept.blocks[kept.count++] = KeptBlock{static_cast<char*>(block), size, kept.given_back++};
    kept.bytes += size;
}

void scn_blocks_free_kept() {
    for (int i = 0; i < kept.count; ++i) std::free(kept.blocks[i].at);
    kept = KeptBlocks{};
}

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
    if (size >= kKeepLeast) {
        if (char* block = take_kept(size)) return block;
    }
    return static_cast<char*>(std::malloc(size));
}
