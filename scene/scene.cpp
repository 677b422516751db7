// The engine's interface: start-up, scenes, loading through the loader
// table, the current scene, camera and frame, finding elements, building and
// releasing the world and motion lists, normals and the error texts.
#include "scene/scene.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/files.h"
#include "scene/scene_file.h"

SceneEngine scn_engine = {nullptr, nullptr, 0};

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
    // The chunks that the load's small blocks are cut from, one for each
    // list: what is left of the current one.
    struct Chunk {
        char* at = nullptr;
        size_t left = 0;
    } world_chunk, motion_chunk;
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

// Where the parts of a block lie: the node at its start, then the element,
// then the extra bytes, each on a 16-byte boundary.
constexpr size_t kBlockAlign = 16;
constexpr size_t round_up(size_t n) { return (n + kBlockAlign - 1) & ~(kBlockAlign - 1); }

// Blocks of a load up to kCutMost bytes are cut from chunks of kChunkBytes,
// so that a file of many small elements and nodes makes few allocations;
// larger ones (meshes with their arrays) are allocations of their own. The
// chunks stay small: released together, larger ones made the C library hand
// the memory back to the system after every scene and fault it in again.
constexpr size_t kChunkBytes = 16 * 1024;
constexpr size_t kCutMost = 4 * 1024;

// Memory for a node's block of `size` bytes (not cleared), and how it is
// held; null when out of memory.
char* new_block(LoadIndex::Chunk* chunk, size_t size, uint32_t* storage) {
    size = round_up(size);
    if (loading(scn_engine.scene) && size <= kCutMost) {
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

// Appends a node to the scene's world list (and to the load's index).
void append_world(Scene* scene, WorldNode* node) {
    node->prev = scene->world_last;
    if (scene->world_last)
        scene->world_last->next = node;
    else
        scene->world_first = node;
    scene->world_last = node;
    node->order = -1;
    if (loading(scene)) index_world_node(node);
}

// Links a node to its parent and appends it to the motion list.
void append_motion(Scene* scene, MotionNode* node, int32_t parent_id) {
    // The parent is looked for among the nodes already listed, so a node can
    // never become its own parent and the child chains stay free of cycles.
    if (parent_id != -1) {
        MotionNode* p = nullptr;
        scn_find_motion(parent_id, &p, nullptr);
        if (p) {
            node->parent = p;
            node->sibling = p->child;
            p->child = node;
        }
    }
    node->prev = scene->motion_last;
    if (scene->motion_last)
        scene->motion_last->next = node;
    else
        scene->motion_first = node;
    scene->motion_last = node;
    if (loading(scene)) index_motion_node(node);
}

// Slot of each TrackKind (1..8) per motion type; -1 where the type has none.
struct SlotRow {
    uint32_t type;
    int8_t slot[8];  // position, rotation, scale, fov, roll, color, morph, hide
};
constexpr SlotRow kSlots[] = {
    {KEY_CAMERA, {0, -1, -1, 1, 2, -1, -1, -1}},
    {KEY_CAMERA_TARGET, {0, -1, -1, -1, -1, -1, -1, -1}},
    {KEY_OMNI, {0, -1, -1, -1, -1, 1, -1, -1}},
    {KEY_SPOT, {0, -1, -1, -1, 2, 1, -1, -1}},
    {KEY_LIGHT_TARGET, {0, -1, -1, -1, -1, -1, -1, -1}},
    {KEY_OBJECT, {0, 2, 1, -1, -1, -1, 3, 4}},
    {KEY_AMBIENT, {-1, -1, -1, -1, -1, 0, -1, -1}},
};

int slot_for(uint32_t type, int32_t kind) {
    if (kind < TRACK_POSITION || kind > TRACK_HIDE) return -1;
    for (const SlotRow& row : kSlots)
        if (row.type == type) return row.slot[kind - 1];
    return -1;
}

// The row whose extension is the text after the last "." of the name,
// compared without regard to case; null when there is none.
const SceneLoaderRow* choose_loader(const char* file_name) {
    if (!file_name) return nullptr;
    const char* dot = std::strrchr(file_name, '.');
    if (!dot) return nullptr;
    const char* extension = dot + 1;
    for (int i = 0; i < scn_loader_count; ++i) {
        const char* a = extension;
        const char* b = scn_loader_table[i].extension;
        while (*a && *b) {
            char ca = *a;
            if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 'a' + 'A');
            if (ca != *b) break;
            ++a;
            ++b;
        }
        if (!*a && !*b) return &scn_loader_table[i];
    }
    return nullptr;
}

bool read_file(const char* file_name, std::vector<uint8_t>* bytes, SceneError* error) {
    try {
        if (platform_read_file(file_name, bytes)) return true;
        *error = SCN_ERR_NO_FILE;
    } catch (const std::bad_alloc&) {
        *error = SCN_ERR_MEMORY;
    }
    return false;
}

// Per component, the smallest and largest vertex position of each object.
void compute_boxes(Scene* scene) {
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        if (node->type != WORLD_OBJECT || !node->element) continue;
        MeshObject* object = static_cast<MeshObject*>(node->element);
        if (!object->vertices || object->vertex_count <= 0) continue;
        Vec3 lo = object->vertices[0].position, hi = lo;
        for (int32_t i = 1; i < object->vertex_count; ++i) {
            const Vec3& p = object->vertices[i].position;
            if (p.x < lo.x) lo.x = p.x;
            if (p.y < lo.y) lo.y = p.y;
            if (p.z < lo.z) lo.z = p.z;
            if (p.x > hi.x) hi.x = p.x;
            if (p.y > hi.y) hi.y = p.y;
            if (p.z > hi.z) hi.z = p.z;
        }
        object->box_min = lo;
        object->box_max = hi;
    }
}

// The part of a world load after the file is in memory.
SceneError run_world_loader(const SceneLoaderRow* row, const uint8_t* data, size_t size,
                            Scene* scene) {
    Scene* remembered = scn_engine.scene;
    scn_engine.scene = scene;
    SceneFile file = {data, size, 0, false};
    begin_load_index(scene);
    SceneError error = row->world(&file);
    end_load_index();
    if (error != SCN_OK) {
        if (remembered) scn_engine.scene = remembered;
        scn_free_world(scene);
        return error;
    }
    if (!row->keeps_boxes) compute_boxes(scene);
    if (scn_engine.flags & SCN_NORMALS) {
        for (WorldNode* node = scene->world_first; node; node = node->next)
            if (node->type == WORLD_OBJECT && node->element)
                scn_compute_normals(static_cast<MeshObject*>(node->element));
    }
    if (remembered) scn_engine.scene = remembered;
    return SCN_OK;
}

SceneError run_motion_loader(const SceneLoaderRow* row, const uint8_t* data, size_t size,
                             Scene* scene) {
    Scene* remembered = scn_engine.scene;
    scn_engine.scene = scene;
    SceneFile file = {data, size, 0, false};
    begin_load_index(scene);
    SceneError error = row->motion(&file);
    if (error != SCN_OK) {
        end_load_index();
        if (remembered) scn_engine.scene = remembered;
        scn_free_motion(scene);
        return error;
    }
    // Every element takes its frame-0 state; neither result is passed on.
    // The index still serves the update's look-ups of morph shapes by id.
    scn_set_frame(0.0f);
    scn_update();
    end_load_index();
    if (remembered) scn_engine.scene = remembered;
    return SCN_OK;
}

void clear_scene(Scene* scene) { *scene = Scene{}; }

// Releases a node of a list being released: a node of its own at once, a
// node that starts a chunk only once the whole list is done (the nodes after
// it may lie in its chunk; it waits in a chain through its `prev`), a node in
// a chunk not at all.
template <typename Node>
void release_node(Node* node, Node** chunks) {
    if (node->storage == SCN_STORAGE_CHUNK_START) {
        node->prev = *chunks;
        *chunks = node;
    } else if (node->storage != SCN_STORAGE_IN_CHUNK) {
        std::free(node);
    }
}

template <typename Node>
void free_chunks(Node* chunks) {
    while (chunks) {
        Node* next = chunks->prev;
        std::free(chunks);
        chunks = next;
    }
}

}  // namespace

int32_t scn_track_slot_count(uint32_t motion_type) {
    switch (motion_type) {
        case KEY_CAMERA: return 3;
        case KEY_CAMERA_TARGET: return 1;
        case KEY_OMNI: return 2;
        case KEY_SPOT: return 5;
        case KEY_LIGHT_TARGET: return 1;
        case KEY_OBJECT: return 5;
        case KEY_AMBIENT: return 1;
        default: return 0;
    }
}

SceneError scn_init(uint32_t flags) {
    scn_engine.scene = nullptr;
    scn_engine.camera = nullptr;
    scn_engine.flags = flags;
    return SCN_OK;
}

SceneError scn_alloc_scene(Scene** out) {
    if (!out) return SCN_ERR_NULL;
    Scene* scene = static_cast<Scene*>(std::calloc(1, sizeof(Scene)));
    if (!scene) return SCN_ERR_MEMORY;
    *out = scene;
    return SCN_OK;
}

SceneError scn_load_world(const char* file_name, Scene* scene) {
    const SceneLoaderRow* row = choose_loader(file_name);
    if (!row) return SCN_ERR_FORMAT;
    if (!scene) return SCN_ERR_NULL;
    clear_scene(scene);
    std::vector<uint8_t> bytes;
    SceneError error = SCN_OK;
    if (!read_file(file_name, &bytes, &error)) return error;
    return run_world_loader(row, bytes.data(), bytes.size(), scene);
}

SceneError scn_load_world_bytes(const char* file_name, const uint8_t* data, size_t size,
                                Scene* scene) {
    const SceneLoaderRow* row = choose_loader(file_name);
    if (!row) return SCN_ERR_FORMAT;
    if (!scene) return SCN_ERR_NULL;
    clear_scene(scene);
    if (!data) size = 0;
    return run_world_loader(row, data, size, scene);
}

SceneError scn_load_motion(const char* file_name, Scene* scene) {
    if (!scene || !scene->world_first) return SCN_ERR_NO_SCENE;
    const SceneLoaderRow* row = choose_loader(file_name);
    if (!row) return SCN_ERR_FORMAT;
    std::vector<uint8_t> bytes;
    SceneError error = SCN_OK;
    if (!read_file(file_name, &bytes, &error)) return error;
    return run_motion_loader(row, bytes.data(), bytes.size(), scene);
}

SceneError scn_load_motion_bytes(const char* file_name, const uint8_t* data, size_t size,
                                 Scene* scene) {
    if (!scene || !scene->world_first) return SCN_ERR_NO_SCENE;
    const SceneLoaderRow* row = choose_loader(file_name);
    if (!row) return SCN_ERR_FORMAT;
    if (!data) size = 0;
    return run_motion_loader(row, data, size, scene);
}

SceneError scn_set_scene(Scene* scene) {
    if (!scene) return SCN_ERR_NULL;
    scn_engine.scene = scene;
    return SCN_OK;
}

SceneError scn_set_camera(Camera* camera) {
    scn_engine.camera = camera;
    return SCN_OK;
}

SceneError scn_find_by_name(const char* name, WorldNode** out) {
    Scene* scene = scn_engine.scene;
    if (!scene || !scene->world_first) return SCN_ERR_NO_SCENE;
    if (!name || !out) return SCN_ERR_NULL;
    *out = nullptr;
    if (names_serve(scene)) {
        const NameSlot& slot = load_index.name_slots[name_slot(name, hash_name(name))];
        if (slot.name_head >= 0) *out = slot.head_node;
        return SCN_OK;
    }
    // The first bytes are compared first: most names differ there.
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        const ElementHead* head = static_cast<const ElementHead*>(node->element);
        if (head && head->name && head->name[0] == name[0] && std::strcmp(head->name, name) == 0) {
            *out = node;
            break;
        }
    }
    return SCN_OK;
}

SceneError scn_find_by_id(int32_t id, WorldNode** out) {
    Scene* scene = scn_engine.scene;
    if (!scene || !scene->world_first) return SCN_ERR_NO_SCENE;
    if (!out) return SCN_ERR_NULL;
    *out = nullptr;
    if (ids_serve(scene)) {
        int32_t at = load_index.id_slots[id_slot(id)].id_at;
        if (at >= 0) *out = world_at(at);
        return SCN_OK;
    }
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        const ElementHead* head = static_cast<const ElementHead*>(node->element);
        if (head && head->id == id) {
            *out = node;
            break;
        }
    }
    return SCN_OK;
}

SceneError scn_get_frames(float* start, float* end) {
    Scene* scene = scn_engine.scene;
    if (!scene || !scene->motion_first) return SCN_ERR_NO_SCENE;
    if (scene->frame_end - scene->frame_start == 0.0f) return SCN_ERR_NO_FRAMES;
    if (!start || !end) return SCN_ERR_NULL;
    *start = scene->frame_start;
    *end = scene->frame_end;
    return SCN_OK;
}

SceneError scn_set_frame(float frame) {
    Scene* scene = scn_engine.scene;
    if (!scene || !scene->motion_first) return SCN_ERR_NO_SCENE;
    if (scene->frame_end - scene->frame_start == 0.0f) return SCN_ERR_NO_FRAMES;
    if (!(scene->frame_start <= frame && frame < scene->frame_end)) return SCN_ERR_FRAME;
    scene->frame = frame;
    return SCN_OK;
}

SceneError scn_free_world(Scene* scene) {
    if (!scene || !scene->world_first) return SCN_ERR_NULL;
    WorldNode* chunks = nullptr;
    WorldNode* node = scene->world_first;
    while (node) {
        WorldNode* next = node->next;
        void* element = node->element;
        // What a reader put in the node's block goes with the node.
        auto release = [node](void* part) {
            if (!scn_in_block(node, node->block_size, part)) std::free(part);
        };
        switch (node->type) {
            case WORLD_CAMERA:
                // The engine must not keep a camera that no longer exists.
                if (scn_engine.camera == element) scn_engine.camera = nullptr;
                if (element) release(static_cast<Camera*>(element)->name);
                break;
            case WORLD_LIGHT:
                if (element) release(static_cast<Light*>(element)->name);
                break;
            case WORLD_AMBIENT:
                if (element) release(static_cast<Ambient*>(element)->name);
                break;
            case WORLD_OBJECT:
                if (element) {
                    MeshObject* object = static_cast<MeshObject*>(element);
                    release(object->name);
                    release(object->vertices);
                    release(object->faces);
                }
                break;
            case WORLD_MATERIAL:
                if (element) {
                    Material* material = static_cast<Material*>(element);
                    release(material->name);
                    release(material->texture.file);
                    release(material->bump.file);
                    release(material->reflection.file);
                }
                break;
            default:
                break;
        }
        release(element);
        release_node(node, &chunks);
        node = next;
    }
    free_chunks(chunks);
    scene->world_first = nullptr;
    scene->world_last = nullptr;
    return SCN_OK;
}

SceneError scn_free_motion(Scene* scene) {
    if (!scene || !scene->motion_first) return SCN_ERR_NULL;
    MotionNode* chunks = nullptr;
    MotionNode* node = scene->motion_first;
    while (node) {
        MotionNode* next = node->next;
        if (node->tracks) {
            // Every slot of the type's block, the spot's two spare ones too,
            // so that nothing stored there is left behind. A track in the
            // node's block only gives back keys added from elsewhere.
            int32_t slots = scn_track_slot_count(node->type);
            for (int32_t i = 0; i < slots; ++i) scn_track_free(node->tracks[i]);
            if (!scn_in_block(node, node->block_size, node->tracks)) std::free(node->tracks);
        }
        release_node(node, &chunks);
        node = next;
    }
    free_chunks(chunks);
    scene->motion_first = nullptr;
    scene->motion_last = nullptr;
    return SCN_OK;
}

const char* scn_error_text(SceneError code) {
    static const char* const kTexts[] = {
        "not enough memory",
        "file not found",
        "corrupted file",
        "unsupported version",
        "unsupported format",
        "invalid frame number",
        "invalid object name",
        "no frames in keyframer",
        "scene not loaded",
        "null pointer assignment",
        "invalid parameter",
        "less than 2 keys in spline",
        "cannot inverse singular matrix",
        "bad object id",
        "object already exist",
    };
    if (code >= 1 && code <= 15) return kTexts[code - 1];
    return "internal error";
}

SceneError scn_add_world(uint32_t type, void* element) {
    Scene* scene = scn_engine.scene;
    if (!scene) return SCN_ERR_NO_SCENE;
    WorldNode* node = static_cast<WorldNode*>(std::calloc(1, sizeof(WorldNode)));
    if (!node) return SCN_ERR_MEMORY;
    node->type = type;
    node->element = element;
    append_world(scene, node);
    return SCN_OK;
}

void* scn_add_world_block(uint32_t type, size_t element_size, const char* name, int32_t id,
                          size_t extra, WorldNode** out, void** extra_bytes) {
    Scene* scene = scn_engine.scene;
    if (!scene || !name) return nullptr;
    const size_t element_at = round_up(sizeof(WorldNode));
    const size_t name_at = element_at + round_up(element_size);
    const size_t extra_at = name_at + SCN_BLOCK_NAME;
    if (extra > SIZE_MAX - extra_at) return nullptr;
    // The extra bytes are left as they are: the reader writes every field of
    // what it keeps there, and a vertex array is too large to clear first.
    uint32_t storage = SCN_STORAGE_OWN;
    char* block = new_block(&load_index.world_chunk, extra_at + extra, &storage);
    if (!block) return nullptr;
    std::memset(block, 0, extra_at);
    WorldNode* node = reinterpret_cast<WorldNode*>(block);
    node->storage = storage;
    node->type = type;
    node->element = block + element_at;
    node->block_size = extra_at + extra;
    // Named and numbered before the node is listed: the index reads both.
    ElementHead* head = static_cast<ElementHead*>(node->element);
    head->name = block + name_at;
    size_t length = std::strlen(name);
    if (length >= SCN_BLOCK_NAME) length = SCN_BLOCK_NAME - 1;
    std::memcpy(head->name, name, length);
    head->id = id;
    append_world(scene, node);
    *out = node;
    if (extra_bytes) *extra_bytes = block + extra_at;
    return node->element;
}

SceneError scn_set_name(WorldNode* node, const char* name) {
    if (!node || !node->element || !name) return SCN_ERR_NULL;
    ElementHead* head = static_cast<ElementHead*>(node->element);
    size_t length = std::strlen(name);
    // A name in the node's block is overwritten there when the new one fits;
    // otherwise the new name is an allocation of its own.
    bool in_place = scn_in_block(node, node->block_size, head->name) && length < SCN_BLOCK_NAME;
    char* copy = nullptr;
    if (!in_place) {
        copy = static_cast<char*>(std::malloc(length + 1));
        if (!copy) return SCN_ERR_MEMORY;
        std::memcpy(copy, name, length + 1);
    }
    bool indexed = loading(scn_engine.scene) && load_index.names_active && node->order >= 0 &&
                   size_t(node->order) < load_index.world.size() &&
                   load_index.world[size_t(node->order)].node == node;
    if (indexed) unlink_name(node->order);
    if (in_place) {
        std::memmove(head->name, name, length + 1);
    } else {
        if (!scn_in_block(node, node->block_size, head->name)) std::free(head->name);
        head->name = copy;
    }
    if (indexed) link_name(node->order);
    return SCN_OK;
}

SceneError scn_add_motion(uint32_t type, int32_t id, int32_t parent_id, Track** slots,
                          void* element) {
    Scene* scene = scn_engine.scene;
    if (!scene) return SCN_ERR_NO_SCENE;
    MotionNode* node = static_cast<MotionNode*>(std::calloc(1, sizeof(MotionNode)));
    if (!node) return SCN_ERR_MEMORY;
    node->type = type;
    node->id = id;
    node->tracks = slots;
    node->element = element;
    append_motion(scene, node, parent_id);
    return SCN_OK;
}

MotionNode* scn_add_motion_block(uint32_t type, int32_t id, int32_t parent_id, void* element,
                                 size_t extra, void** extra_bytes) {
    Scene* scene = scn_engine.scene;
    if (!scene) return nullptr;
    int32_t slot_count = scn_track_slot_count(type);
    const size_t slots_at = round_up(sizeof(MotionNode));
    const size_t extra_at =
        slots_at + round_up(sizeof(Track*) * static_cast<size_t>(slot_count > 0 ? slot_count : 1));
    if (extra > SIZE_MAX - extra_at) return nullptr;
    uint32_t storage = SCN_STORAGE_OWN;
    char* block = new_block(&load_index.motion_chunk, extra_at + extra, &storage);
    if (!block) return nullptr;
    std::memset(block, 0, extra_at + extra);
    MotionNode* node = reinterpret_cast<MotionNode*>(block);
    node->storage = storage;
    node->type = type;
    node->id = id;
    node->tracks = reinterpret_cast<Track**>(block + slots_at);
    node->element = element;
    node->block_size = extra_at + extra;
    append_motion(scene, node, parent_id);
    if (extra_bytes) *extra_bytes = block + extra_at;
    return node;
}

SceneError scn_find_motion(int32_t id, MotionNode** first, MotionNode** last) {
    Scene* scene = scn_engine.scene;
    if (first) *first = nullptr;
    if (last) *last = nullptr;
    if (!scene) return SCN_ERR_NO_SCENE;
    if (loading(scene)) {
        // The node appended last is the last with its id, and often the one
        // asked for: the tracks after its header, the children after it.
        const LoadIndex& x = load_index;
        MotionNode* recent = x.last_node;
        if (recent && recent == scene->motion_last && recent->id == id &&
            (x.last_node_first || !first)) {
            if (first) *first = recent;
            if (last) *last = recent;
            return SCN_OK;
        }
    }
    if (node_index_serves(scene)) {
        const NodeSlot& slot = load_index.node_slots[node_slot(id)];
        if (first) *first = slot.first;
        if (last) *last = slot.last;
        return SCN_OK;
    }
    for (MotionNode* n = scene->motion_first; n; n = n->next) {
        if (n->id != id) continue;
        if (first && !*first) *first = n;
        if (last) *last = n;
        else break;
    }
    return SCN_OK;
}

SceneError scn_attach_track(int32_t kind, int32_t id, Track* track) {
    Scene* scene = scn_engine.scene;
    if (!scene || !scene->motion_first) return SCN_ERR_NO_SCENE;
    MotionNode* node = nullptr;
    scn_find_motion(id, &node, nullptr);
    if (!node) return SCN_ERR_NOT_FOUND;
    int slot = slot_for(node->type, kind);
    if (slot >= 0 && node->tracks) node->tracks[slot] = track;
    return SCN_OK;
}
