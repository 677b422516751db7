#include "render/textures.h"

#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

// The texels of every slot, each on its own 64 KiB boundary.
alignas(TEXTURE_SIZE) uint8_t texel_storage[TEXTURE_SLOT_COUNT][TEXTURE_SIZE];

struct SlotTable {
    SlotTable() {
        for (int k = 0; k < TEXTURE_SLOT_COUNT; ++k) texture_slots[k].texels = texel_storage[k];
    }
};

}  // namespace

TextureSlot texture_slots[TEXTURE_SLOT_COUNT];

namespace {

const SlotTable slot_table;

// Pages are owned by slots: slot k owns texel_storage[k]. A slot either reads
// its own page or the page of an owner that reads its own; so a slot that
// reads another's page leaves its own page unused.
//
// Before slot k changes what it reads, the slots reading k's page are handed
// a copy of it: the first of them takes it into its own (unused) page and
// the others follow that one.
void release_page(int slot) {
    uint8_t* own = texel_storage[slot];
    if (texture_slots[slot].texels != own) return;  // reads another's page: own page unused
    uint8_t* moved = nullptr;
    for (int t = 0; t < TEXTURE_SLOT_COUNT; ++t) {
        if (t == slot || texture_slots[t].texels != own) continue;
        if (!moved) {
            moved = texel_storage[t];
            std::memcpy(moved, own, TEXTURE_SIZE);
        }
        texture_slots[t].texels = moved;
    }
}

bool valid_slot(int slot) { return slot >= 0 && slot < TEXTURE_SLOT_COUNT; }

}  // namespace

void share_texture(int from, int to) {
    if (!valid_slot(from) || !valid_slot(to) || from == to) return;
    texture_slots[to].palette = texture_slots[from].palette;
    if (texture_slots[to].texels == texture_slots[from].texels) return;
    release_page(to);  // may move `from` too, when it read to's page
    texture_slots[to].texels = texture_slots[from].texels;
}

TextureSlot* texture_slot_unshare(int slot) {
    if (!valid_slot(slot)) return nullptr;
    release_page(slot);
    texture_slots[slot].texels = texel_storage[slot];
    return &texture_slots[slot];
}

bool texture_slot_parse(const uint8_t* bytes, size_t size, TextureSlot* slot) {
    if (size < TEXTURE_FILE_SIZE) {
        std::memset(&slot->palette, 0, sizeof slot->palette);
        std::memset(slot->texels, 0, TEXTURE_SIZE);
        return false;
    }
    std::memcpy(&slot->palette, bytes + sizeof ImageHead::header, sizeof slot->palette);
    std::memcpy(slot->texels, bytes + IMAGE_HEAD_SIZE, TEXTURE_SIZE);
    return true;
}

bool texture_slot_load(const char* file_name, int slot) {
    TextureSlot* target = texture_slot_unshare(slot);
    if (target == nullptr) return false;
    std::vector<uint8_t> bytes;
    if (!platform_read_file(file_name, &bytes)) {
        std::memset(&target->palette, 0, sizeof target->palette);
        std::memset(target->texels, 0, TEXTURE_SIZE);
        return false;
    }
    return texture_slot_parse(bytes.data(), bytes.size(), target);
}
