#include "show/images.h"

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "show/pictures.h"
#include "show/screen.h"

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
}  // namespace

ImageError parse_picture(const uint8_t* bytes, size_t size, int width, int height, uint8_t* target) {
    if (width <= 0 || height <= 0) return IMAGE_BAD_ARGUMENT;
    size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (size < image_file_size(width, height)) {
        std::memset(target, 0, pixels);
        return IMAGE_TOO_SHORT;
    }
    std::memcpy(target, bytes + IMAGE_HEAD_SIZE, pixels);
    return IMAGE_OK;
}

ImageError parse_image_head(const uint8_t* bytes, size_t size, ImageHead* target) {
    if (size < IMAGE_HEAD_SIZE) {
        std::memset(target, 0, sizeof *target);
        return IMAGE_TOO_SHORT;
    }
    std::memcpy(target, bytes, sizeof *target);
    return IMAGE_OK;
}

ImageError parse_texture(const uint8_t* bytes, size_t size, TextureSlot* slot) {
    if (size < image_file_size(256, 256)) {
        std::memset(&slot->palette, 0, sizeof slot->palette);
        std::memset(slot->texels, 0, TEXTURE_SIZE);
        return IMAGE_TOO_SHORT;
    }
    std::memcpy(&slot->palette, bytes + sizeof ImageHead::header, sizeof slot->palette);
    std::memcpy(slot->texels, bytes + IMAGE_HEAD_SIZE, TEXTURE_SIZE);
    return IMAGE_OK;
}

ImageError load_picture(const char* file_name, int width, int height, uint8_t* target) {
    if (width <= 0 || height <= 0) return IMAGE_BAD_ARGUMENT;
    std::vector<uint8_t> bytes;
    if (!platform_read_file(file_name, &bytes)) {
        std::memset(target, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
        return IMAGE_NO_FILE;
    }
    return parse_picture(bytes.data(), bytes.size(), width, height, target);
}

ImageError load_image_head(const char* file_name, ImageHead* target) {
    std::vector<uint8_t> bytes;
    if (!platform_read_file(file_name, &bytes)) {
        std::memset(target, 0, sizeof *target);
        return IMAGE_NO_FILE;
    }
    return parse_image_head(bytes.data(), bytes.size(), target);
}

namespace {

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

ImageError load_texture(const char* file_name, int slot) {
    if (!valid_slot(slot)) return IMAGE_BAD_ARGUMENT;
    TextureSlot* target = &texture_slots[slot];
    release_page(slot);
    target->texels = texel_storage[slot];
    std::vector<uint8_t> bytes;
    ImageError error = IMAGE_NO_FILE;
    if (platform_read_file(file_name, &bytes)) {
        error = parse_texture(bytes.data(), bytes.size(), target);
    } else {
        std::memset(&target->palette, 0, sizeof target->palette);
        std::memset(target->texels, 0, TEXTURE_SIZE);
    }
    if (error != IMAGE_OK) return error;
    const uint8_t* rgb = target->palette.rgb;
    for (int e = 1; e < 256; ++e) {
        set_palette_entry(static_cast<uint8_t>(e), rgb[3 * e], rgb[3 * e + 1], rgb[3 * e + 2]);
    }
    return IMAGE_OK;
}

const char* image_error_text(ImageError error) {
    switch (error) {
        case IMAGE_OK: return "ok";
        case IMAGE_NO_FILE: return "missing";
        case IMAGE_TOO_SHORT: return "too short";
        case IMAGE_BAD_ARGUMENT: return "bad size or slot";
    }
    return "unknown error";
}

ShowPictures show_pictures;
ShowHeads show_heads;
