// The per-load index of the world and motion lists (see load_index.h).
#include "scene/load_index.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "scene/scene.h"

namespace {

// While a loader runs, the lists it builds are indexed: element names (the
// first element in list order with each name), element ids (the first with
// each id) and motion node ids (the first and the last node with each id). A
// file of many elements or nodes would otherwise make every look-up, parent
// search and track attachment walk the whole list. Each table is built at
// the first look-up that needs it once its list holds a few entries, kept up
// as the list grows and released when the load ends; a failed allocation
// only switches that table off, and the operations then walk the lists as
// before, so results never depend on it.
//
// Once a world table is built, every world node carries its place in the
// list (`order`) until the load ends. Names change while loading (a material's name chunk, a node's
// instance name), so the elements of each name form a chain in list order,
// through the entries of their places.
constexpr int32_t kFree = -1;
constexpr int32_t kEmptied = -2;  // a name whose chain emptied

struct WorldEntry {
    WorldNode* node;
    int32_t name_prev, name_next;  // places in the chain of its name
};

// Slots of the open-addressed tables. Each keeps its key (or the key's hash),
// so that a probe reads no element.
struct NameSlot {
    uint32_t name_hash;
    int32_t name_head, name_tail;
    WorldNode* head_node;  // the node at name_head: compared and found without the entries
};
struct IdSlot {
    int32_t id;
    int32_t id_at;
};
struct NodeSlot {
    int32_t id;
    MotionNode* first;
    MotionNode* last;
};

struct LoadIndex {
    Scene* scene = nullptr;  // the scene being loaded; null between loads
    size_t node_count = 0;
    std::vector<WorldEntry> world;  // by place, once a world table is built
    bool names_active = false, names_failed = false;
    std::vector<NameSlot> name_slots;
    size_t names_used = 0;  // name slots taken, emptied ones included
    bool ids_active = false, ids_failed = false;
    std::vector<IdSlot> id_slots;
    size_t ids_used = 0;
    bool motion_active = false, motion_failed = false;
    std::vector<NodeSlot> node_slots;
    size_t node_ids_used = 0;
    // The motion node appended last, and whether no node before it had its
    // id: the tracks that follow a node header, and the children that follow
    // their parent, find it without a look-up.
    MotionNode* last_node = nullptr;
    bool last_node_first = false;
};
LoadIndex load_index;

// A full 64-bit mix: the tables take the low bits, and ids and names that
// differ in their last digit are regular in theirs, which a single multiply
// leaves in long probe runs.
uint32_t hash_int(uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ull;
    v ^= v >> 33;
    return static_cast<uint32_t>(v);
}
uint32_t hash_name(const char* name) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h = (h ^ *p) * 16777619u;
    return hash_int(h);
}

const char* name_of(const WorldNode* node) {
    const ElementHead* head = static_cast<const ElementHead*>(node->element);
    return head ? head->name : nullptr;
}
int32_t id_of(const WorldNode* node) { return static_cast<const ElementHead*>(node->element)->id; }
WorldNode* world_at(int32_t at) { return load_index.world[size_t(at)].node; }

// The name slot of `name`, or the free slot where it would go.
size_t name_slot(const char* name, uint32_t h) {
    std::vector<NameSlot>& slots = load_index.name_slots;
    size_t mask = slots.size() - 1;
    size_t reuse = SIZE_MAX;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        int32_t head = slots[i].name_head;
        if (head == kFree) return reuse != SIZE_MAX ? reuse : i;
        if (head == kEmptied) {
            if (reuse == SIZE_MAX) reuse = i;
        } else if (slots[i].name_hash == h && std::strcmp(name_of(slots[i].head_node), name) == 0) {
            return i;
        }
    }
}

size_t id_slot(int32_t id) {
    std::vector<IdSlot>& slots = load_index.id_slots;
    size_t mask = slots.size() - 1;
    for (size_t i = hash_int(static_cast<uint32_t>(id)) & mask;; i = (i + 1) & mask) {
        if (slots[i].id_at == kFree || slots[i].id == id) return i;
    }
}

size_t node_slot(int32_t id) {
    std::vector<NodeSlot>& slots = load_index.node_slots;
    size_t mask = slots.size() - 1;
    for (size_t i = hash_int(static_cast<uint32_t>(id)) & mask;; i = (i + 1) & mask) {
        if (!slots[i].first || slots[i].id == id) return i;
    }
}

// Puts place `at` into the chain of its element's current name, keeping the
// chain in list order. Appended elements and renamed new ones go to an end;
// only a rename of an older element into a used name walks the chain.
void link_name(int32_t at) {
    LoadIndex& x = load_index;
    WorldEntry& entry = x.world[size_t(at)];
    entry.name_prev = entry.name_next = kFree;
    const char* name = name_of(entry.node);
    if (!name) return;
    uint32_t h = hash_name(name);
    NameSlot& slot = x.name_slots[name_slot(name, h)];
    if (slot.name_head < 0) {
        if (slot.name_head == kFree) ++x.names_used;
        slot.name_hash = h;
        slot.name_head = slot.name_tail = at;
        slot.head_node = entry.node;
        return;
    }
    int32_t after = slot.name_tail;
    while (after != kFree && after > at) after = x.world[size_t(after)].name_prev;
    int32_t before = after == kFree ? slot.name_head : x.world[size_t(after)].name_next;
    entry.name_prev = after;
    entry.name_next = before;
    if (after == kFree) {
        slot.name_head = at;
        slot.head_node = entry.node;
    } else {
        x.world[size_t(after)].name_next = at;
    }
    if (before == kFree) slot.name_tail = at; else x.world[size_t(before)].name_prev = at;
}

// Takes place `at` out of the chain of its element's current name.
void unlink_name(int32_t at) {
    LoadIndex& x = load_index;
    const WorldEntry& entry = x.world[size_t(at)];
    const char* name = name_of(entry.node);
    if (!name) return;
    NameSlot& slot = x.name_slots[name_slot(name, hash_name(name))];
    int32_t prev = entry.name_prev, next = entry.name_next;
    if (prev == kFree) {
        slot.name_head = next;
        slot.head_node = next == kFree ? nullptr : world_at(next);
    } else {
        x.world[size_t(prev)].name_next = next;
    }
    if (next == kFree) slot.name_tail = prev; else x.world[size_t(next)].name_prev = prev;
    if (slot.name_head == kFree) slot.name_head = slot.name_tail = kEmptied;
}

// Enters place `at` into the id table unless an earlier element has its id.
void enter_id(int32_t at) {
    LoadIndex& x = load_index;
    WorldNode* node = world_at(at);
    if (!node->element) return;
    int32_t id = id_of(node);
    IdSlot& slot = x.id_slots[id_slot(id)];
    if (slot.id_at == kFree) {
        slot.id = id;
        slot.id_at = at;
        ++x.ids_used;
    }
}

// A table size that keeps `count` entries at most half full.
size_t capacity_for(size_t count) {
    size_t capacity = 64;
    while (capacity < count * 2) capacity *= 2;
    return capacity;
}

void rebuild_names(size_t capacity) {
    LoadIndex& x = load_index;
    x.name_slots.assign(capacity, NameSlot{0, kFree, kFree, nullptr});
    x.names_used = 0;
    for (size_t at = 0; at < x.world.size(); ++at) link_name(int32_t(at));
}

void rebuild_ids(size_t capacity) {
    LoadIndex& x = load_index;
    x.id_slots.assign(capacity, IdSlot{0, kFree});
    x.ids_used = 0;
    for (size_t at = 0; at < x.world.size(); ++at) enter_id(int32_t(at));
}

// The entries of every world node by place, for the first world table; the
// nodes learn their places.
void fill_world_entries() {
    LoadIndex& x = load_index;
    if (!x.world.empty()) return;
    x.world.reserve(64);
    for (WorldNode* n = x.scene->world_first; n; n = n->next) {
        if (x.world.size() >= INT32_MAX / 4) throw std::bad_alloc();
        n->order = int32_t(x.world.size());
        x.world.push_back(WorldEntry{n, kFree, kFree});
    }
}

void build_names() {
    LoadIndex& x = load_index;
    try {
        fill_world_entries();
        rebuild_names(capacity_for(x.world.size() * 2));
        x.names_active = true;
    } catch (const std::bad_alloc&) {
        x.name_slots.clear();
        x.names_failed = true;
    }
}

void build_ids() {
    LoadIndex& x = load_index;
    try {
        fill_world_entries();
        rebuild_ids(capacity_for(x.world.size() * 2));
        x.ids_active = true;
    } catch (const std::bad_alloc&) {
        x.id_slots.clear();
        x.ids_failed = true;
    }
}

// Enters a motion node into the node table; true when no node before it had
// its id.
bool enter_node(MotionNode* node) {
    LoadIndex& x = load_index;
    NodeSlot& slot = x.node_slots[node_slot(node->id)];
    slot.last = node;
    if (slot.first) return false;
    slot.id = node->id;
    slot.first = node;
    ++x.node_ids_used;
    return true;
}

void rebuild_node_table(size_t capacity) {
    LoadIndex& x = load_index;
    x.node_slots.assign(capacity, NodeSlot{0, nullptr, nullptr});
    x.node_ids_used = 0;
    for (MotionNode* n = x.scene->motion_first; n; n = n->next) enter_node(n);
}

void build_node_index() {
    LoadIndex& x = load_index;
    try {
        rebuild_node_table(capacity_for(x.node_count * 2));
        x.motion_active = true;
    } catch (const std::bad_alloc&) {
        x.node_slots.clear();
        x.motion_failed = true;
    }
}

// Below this many entries a list is walked instead: motion nodes are looked
// up for every node and track, world elements only by some chunks, so the
// world tables are built at the first look-up into a list this long.
constexpr size_t kIndexFrom = 8;
constexpr int32_t kWorldIndexFrom = 32;

// A node just appended to the world list of the scene being loaded.
void index_world_node(WorldNode* node) {
    LoadIndex& x = load_index;
    node->order = -1;
    if (!x.names_active && !x.ids_active) return;  // places come with a table
    try {
        if (x.world.size() >= INT32_MAX / 4) throw std::bad_alloc();
        x.world.push_back(WorldEntry{node, kFree, kFree});
        int32_t at = int32_t(x.world.size() - 1);
        node->order = at;
        if (x.names_active) {
            if ((x.names_used + 1) * 2 > x.name_slots.size())
                rebuild_names(x.name_slots.size() * 2);  // links the new node too
            else
                link_name(at);
        }
        if (x.ids_active) {
            if ((x.ids_used + 1) * 2 > x.id_slots.size())
                rebuild_ids(x.id_slots.size() * 2);
            else
                enter_id(at);
        }
    } catch (const std::bad_alloc&) {
        x.world.clear();
        x.name_slots.clear();
        x.id_slots.clear();
        x.names_active = x.ids_active = false;
        x.names_failed = x.ids_failed = true;
    }
}

// A node just appended to the motion list of the scene being loaded.
void index_motion_node(MotionNode* node) {
    LoadIndex& x = load_index;
    ++x.node_count;
    x.last_node = node;
    if (!x.motion_active) {
        if (!x.motion_failed && x.node_count >= kIndexFrom) {
            build_node_index();  // enters this node too
            if (x.motion_active) {
                x.last_node_first = x.node_slots[node_slot(node->id)].first == node;
                return;
            }
        }
        if (x.motion_failed) {
            x.last_node = nullptr;  // no table: every look-up walks the list
            return;
        }
        // A short list: an earlier node with the id is found by a walk.
        x.last_node_first = true;
        for (MotionNode* n = x.scene->motion_first; n != node; n = n->next)
            if (n->id == node->id) x.last_node_first = false;
        return;
    }
    try {
        if ((x.node_ids_used + 1) * 2 > x.node_slots.size()) {
            rebuild_node_table(x.node_slots.size() * 2);  // enters the new node too
            x.last_node_first = x.node_slots[node_slot(node->id)].first == node;
            return;
        }
        x.last_node_first = enter_node(node);
    } catch (const std::bad_alloc&) {
        x.node_slots.clear();
        x.motion_active = false;
        x.motion_failed = true;
        x.last_node = nullptr;
    }
}

// Tables up to this many entries keep their memory for the next load: most
// files need small ones, and making them anew for every load showed. Larger
// ones are released.
constexpr size_t kKeptEntries = 4096;

template <typename T>
void clear_table(std::vector<T>* table) {
    if (table->capacity() > kKeptEntries)
        std::vector<T>().swap(*table);
    else
        table->clear();
}

void end_load_index() {
    LoadIndex& x = load_index;
    clear_table(&x.world);
    clear_table(&x.name_slots);
    clear_table(&x.id_slots);
    clear_table(&x.node_slots);
    std::vector<WorldEntry> world = std::move(x.world);
    std::vector<NameSlot> name_slots = std::move(x.name_slots);
    std::vector<IdSlot> id_slots = std::move(x.id_slots);
    std::vector<NodeSlot> node_slots = std::move(x.node_slots);
    x = LoadIndex{};
    x.world = std::move(world);
    x.name_slots = std::move(name_slots);
    x.id_slots = std::move(id_slots);
    x.node_slots = std::move(node_slots);
}

// Starts a load's index over the lists the scene already has.
void begin_load_index(Scene* scene) {
    end_load_index();
    LoadIndex& x = load_index;
    x.scene = scene;
    for (MotionNode* n = scene->motion_first; n; n = n->next) ++x.node_count;
    if (x.node_count >= kIndexFrom) build_node_index();
}

bool loading(const Scene* scene) { return scene && load_index.scene == scene; }

// True when the world list is long enough for a table: it is walked only as
// far as that.
bool world_is_long(const Scene* scene) {
    int32_t count = 0;
    for (const WorldNode* n = scene->world_first; n && count < kWorldIndexFrom; n = n->next) ++count;
    return count >= kWorldIndexFrom;
}

// True when the name table answers look-ups in `scene`; built at the first
// look-up into a long enough list of a running load.
bool names_serve(const Scene* scene) {
    LoadIndex& x = load_index;
    if (!loading(scene)) return false;
    if (!x.names_active && !x.names_failed && world_is_long(scene)) build_names();
    return x.names_active;
}
bool ids_serve(const Scene* scene) {
    LoadIndex& x = load_index;
    if (!loading(scene)) return false;
    if (!x.ids_active && !x.ids_failed && world_is_long(scene)) build_ids();
    return x.ids_active;
}
bool node_index_serves(const Scene* scene) {
    return loading(scene) && load_index.motion_active;
}

}  // namespace

void scn_index_begin(Scene* scene) { begin_load_index(scene); }
void scn_index_end() { end_load_index(); }
bool scn_index_loading(const Scene* scene) { return loading(scene); }
void scn_index_add_world(WorldNode* node) { index_world_node(node); }
void scn_index_add_motion(MotionNode* node) { index_motion_node(node); }

bool scn_index_find_name(const Scene* scene, const char* name, WorldNode** out) {
    if (!names_serve(scene)) return false;
    const NameSlot& slot = load_index.name_slots[name_slot(name, hash_name(name))];
    *out = slot.name_head >= 0 ? slot.head_node : nullptr;
    return true;
}

bool scn_index_find_id(const Scene* scene, int32_t id, WorldNode** out) {
    if (!ids_serve(scene)) return false;
    int32_t at = load_index.id_slots[id_slot(id)].id_at;
    *out = at >= 0 ? world_at(at) : nullptr;
    return true;
}

bool scn_index_find_motion(const Scene* scene, int32_t id, MotionNode** first, MotionNode** last) {
    if (loading(scene)) {
        // The node appended last is the last with its id, and often the one
        // asked for: the tracks after its header, the children after it.
        const LoadIndex& x = load_index;
        MotionNode* recent = x.last_node;
        if (recent && recent == scene->motion_last && recent->id == id &&
            (x.last_node_first || !first)) {
            if (first) *first = recent;
            if (last) *last = recent;
            return true;
        }
    }
    if (!node_index_serves(scene)) return false;
    const NodeSlot& slot = load_index.node_slots[node_slot(id)];
    if (first) *first = slot.first;
    if (last) *last = slot.last;
    return true;
}

bool scn_index_unlink_name(WorldNode* node) {
    const LoadIndex& x = load_index;
    bool indexed = loading(scn_engine.scene) && x.names_active && node->order >= 0 &&
                   size_t(node->order) < x.world.size() && x.world[size_t(node->order)].node == node;
    if (indexed) unlink_name(node->order);
    return indexed;
}

void scn_index_link_name(WorldNode* node) { link_name(node->order); }
