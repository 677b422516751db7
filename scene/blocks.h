// The memory of the blocks that the readers keep a node in together with
// what it owns (scn_add_world_block, scn_add_motion_block): while a load
// runs, small blocks are cut one after another from larger chunks, one
// chain of chunks for each list; the node at the start of a chunk releases
// it once the whole list is released (SCN_STORAGE_*). Engine-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scene/scene_types.h"

// Where the parts of a block lie: the node at its start, then the element,
// then the extra bytes, each on a 16-byte boundary.
constexpr size_t SCN_BLOCK_ALIGN = 16;
constexpr size_t scn_block_round_up(size_t n) {
    return (n + SCN_BLOCK_ALIGN - 1) & ~(SCN_BLOCK_ALIGN - 1);
}

// Cutting from chunks happens between these two, for a load into `scene`
// while it is the current scene; the chunks left over are forgotten at the
// end (their first nodes own them).
void scn_blocks_begin(const Scene* scene);
void scn_blocks_end();

// Which list a block is for: each list's blocks come from chunks of its own.
constexpr int SCN_BLOCKS_WORLD = 0;
constexpr int SCN_BLOCKS_MOTION = 1;

// Memory for a node's block of `size` bytes (not cleared), and how it is
// held (*storage); null when out of memory.
char* scn_block_new(int list, size_t size, uint32_t* storage);

// Gives back a block of its own of `size` bytes (its node's block_size):
// a large one is kept for a later load's large blocks (a mesh with its
// arrays), so that loading scene after scene does not fault the same memory
// in again each time; at most SCN_BLOCKS_KEPT_MOST bytes are kept.
constexpr size_t SCN_BLOCKS_KEPT_MOST = 96u << 20;
void scn_block_free(void* block, size_t size);
// Hands every kept block back to the C library.
void scn_blocks_free_kept();

// Releases a node of a list being released: a node of its own at once, a
// node that starts a chunk only once the whole list is done (the nodes after
// it may lie in its chunk; it waits in a chain through its `prev`), a node in
// a chunk not at all. scn_blocks_free_chunks then releases that chain.
template <typename Node>
void scn_block_release(Node* node, Node** chunks) {
    if (node->storage == SCN_STORAGE_CHUNK_START) {
        node->prev = *chunks;
        *chunks = node;
    } else if (node->storage != SCN_STORAGE_IN_CHUNK) {
        scn_block_free(node, node->block_size);
    }
}

template <typename Node>
void scn_blocks_free_chunks(Node* chunks) {
    while (chunks) {
        Node* next = chunks->prev;
        std::free(chunks);
        chunks = next;
    }
}
