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
// each id), elements by address, and motion node ids (the first and the last
// node with each id). A file of many elements or nodes would otherwise make
// every look-up, parent search and track attachment walk the whole list.
// Each half (world, motion) is built once its list holds a few entries and
// released when the load ends; a failed allocation only switches that half
// off, and the operations then walk the lists as before, so results never
// depend on it.
//
// Names change while loading (a material's name chunk, a node's instance
// name), so the elements of each name form a chain in list order, through
// the entries of the elements' positions in the world list.
constexpr int32_t kFree = -1;
constexpr int32_t kEmptied = -2;  // a name whose chain emptied

struct WorldEntry {
    WorldNode* node;
    int32_t name_prev, name_next;  // positions in the chain of its name
};

// Slots of three open-addressed tables of the same size: names (the chain's
// first and last position), ids (the first position with the id) and element
// addresses (the element's position). Each keeps its key, so that a probe
// reads no element.
struct NameSlot {
    uint32_t name_hash;
    int32_t name_head, name_tail;
};
struct IdSlot {
    int32_t id;
    int32_t id_at;
};
struct AddressSlot {
    const void* address;
    int32_t address_at;
};

struct NodeSlot {
    int32_t id;
    MotionNode* first;
    MotionNode* last;
};

struct LoadIndex {
    Scene* scene = nullptr;  // the scene being loaded; null between loads
    size_t world_count = 0, node_count = 0;
    bool world_active = false, motion_active = false;
    bool world_failed = false, motion_failed = false;
    std::vector<WorldEntry> world;
    std::vector<NameSlot> name_slots;
    std::vector<IdSlot> id_slots;
    std::vector<AddressSlot> address_slots;
    size_t names_used = 0;  // name slots taken, emptied ones included
    std::vector<NodeSlot> node_slots;
    size_t ids_used = 0;  // node slots taken
};
LoadIndex load_index;

// A full 64-bit mix: the tables take the low bits, and ids, addresses of
// equal-sized records and names that differ in their last digit are all
// regular in theirs, which a single multiply leaves in long probe runs.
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
        } else if (slots[i].name_hash == h && std::strcmp(name_of(world_at(head)), name) == 0) {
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

size_t address_slot(const void* element) {
    std::vector<AddressSlot>& slots = load_index.address_slots;
    size_t mask = slots.size() - 1;
    for (size_t i = hash_int(reinterpret_cast<uintptr_t>(element)) & mask;; i = (i + 1) & mask) {
        if (slots[i].address_at == kFree || slots[i].address == element) return i;
    }
}

size_t node_slot(int32_t id) {
    std::vector<NodeSlot>& slots = load_index.node_slots;
    size_t mask = slots.size() - 1;
    for (size_t i = hash_int(static_cast<uint32_t>(id)) & mask;; i = (i + 1) & mask) {
        if (!slots[i].first || slots[i].id == id) return i;
    }
}

// Puts position `at` into the chain of its element's current name, keeping
// the chain in list order. Appended elements and renamed new ones go to an
// end; only a rename of an older element into a used name walks the chain.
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
        return;
    }
    int32_t after = slot.name_tail;
    while (after != kFree && after > at) after = x.world[size_t(after)].name_prev;
    int32_t before = after == kFree ? slot.name_head : x.world[size_t(after)].name_next;
    entry.name_prev = after;
    entry.name_next = before;
    if (after == kFree) slot.name_head = at; else x.world[size_t(after)].name_next = at;
    if (before == kFree) slot.name_tail = at; else x.world[size_t(before)].name_prev = at;
}

// Takes position `at` out of the chain of its element's current name.
void unlink_name(int32_t at) {
    LoadIndex& x = load_index;
    const WorldEntry& entry = x.world[size_t(at)];
    const char* name = name_of(entry.node);
    if (!name) return;
    NameSlot& slot = x.name_slots[name_slot(name, hash_name(name))];
    int32_t prev = entry.name_prev, next = entry.name_next;
    if (prev == kFree) slot.name_head = next; else x.world[size_t(prev)].name_next = next;
    if (next == kFree) slot.name_tail = prev; else x.world[size_t(next)].name_prev = prev;
    if (slot.name_head == kFree) slot.name_head = slot.name_tail = kEmptied;
}

// Enters position `at` into the id and address tables.
void enter_element(int32_t at) {
    LoadIndex& x = load_index;
    WorldNode* node = world_at(at);
    if (!node->element) return;
    int32_t id = id_of(node);
    IdSlot& by_id = x.id_slots[id_slot(id)];
    if (by_id.id_at == kFree) {
        by_id.id = id;
        by_id.id_at = at;
    }
    AddressSlot& by_address = x.address_slots[address_slot(node->element)];
    by_address.address = node->element;
    by_address.address_at = at;
}

// A table size that keeps `count` entries below a quarter full.
size_t capacity_for(size_t count) {
    size_t capacity = 64;
    while (capacity < count * 4) capacity *= 2;
    return capacity;
}

void rebuild_world_tables(size_t capacity) {
    LoadIndex& x = load_index;
    x.name_slots.assign(capacity, NameSlot{0, kFree, kFree});
    x.id_slots.assign(capacity, IdSlot{0, kFree});
    x.address_slots.assign(capacity, AddressSlot{nullptr, kFree});
    x.names_used = 0;
    for (size_t at = 0; at < x.world.size(); ++at) {
        link_name(int32_t(at));
        enter_element(int32_t(at));
    }
}

void build_world_index() {
    LoadIndex& x = load_index;
    try {
        x.world.reserve(x.world_count * 2);
        for (WorldNode* n = x.scene->world_first; n; n = n->next)
            x.world.push_back(WorldEntry{n, kFree, kFree});
        rebuild_world_tables(capacity_for(x.world.size()));
        x.world_active = true;
    } catch (const std::bad_alloc&) {
        x.world.clear();
        x.world_failed = true;
    }
}

void rebuild_node_table(size_t capacity) {
    LoadIndex& x = load_index;
    x.node_slots.assign(capacity, NodeSlot{0, nullptr, nullptr});
    x.ids_used = 0;
    for (MotionNode* n = x.scene->motion_first; n; n = n->next) {
        NodeSlot& slot = x.node_slots[node_slot(n->id)];
        if (!slot.first) {
            slot.id = n->id;
            slot.first = n;
            ++x.ids_used;
        }
        slot.last = n;
    }
}

void build_node_index() {
    LoadIndex& x = load_index;
    try {
        rebuild_node_table(capacity_for(x.node_count));
        x.motion_active = true;
    } catch (const std::bad_alloc&) {
        x.motion_failed = true;
    }
}

// Below this many entries a list is walked instead: motion nodes are looked
// up for every node and track, world elements only by some chunks, so the
// world tables are built at the first look-up into a list this long.
constexpr size_t kIndexFrom = 8;
constexpr size_t kWorldIndexFrom = 32;

// A node just appended to the world list.
void index_world_node(WorldNode* node) {
    LoadIndex& x = load_index;
    if (!x.world_active) {
        ++x.world_count;
        return;
    }
    try {
        if (x.world.size() >= INT32_MAX / 4) throw std::bad_alloc();
        x.world.push_back(WorldEntry{node, kFree, kFree});
        size_t capacity = x.id_slots.size();
        if (x.world.size() * 2 > capacity || (x.names_used + 1) * 2 > capacity) {
            rebuild_world_tables(capacity * 2);  // enters the new node too
            return;
        }
        int32_t at = int32_t(x.world.size() - 1);
        link_name(at);
        enter_element(at);
    } catch (const std::bad_alloc&) {
        x.world_active = false;
        x.world_failed = true;
    }
}

// A node just appended to the motion list.
void index_motion_node(MotionNode* node) {
    LoadIndex& x = load_index;
    if (!x.motion_active) {
        if (++x.node_count >= kIndexFrom && !x.motion_failed) build_node_index();
        return;
    }
    try {
        if ((x.ids_used + 1) * 2 > x.node_slots.size()) {
            rebuild_node_table(x.node_slots.size() * 2);  // enters the new node too
            return;
        }
        NodeSlot& slot = x.node_slots[node_slot(node->id)];
        if (!slot.first) {
            slot.id = node->id;
            slot.first = node;
            ++x.ids_used;
        }
        slot.last = node;
    } catch (const std::bad_alloc&) {
        x.motion_active = false;
        x.motion_failed = true;
    }
}

void end_load_index() {
    load_index = LoadIndex{};  // releases every table
}

// Starts a load's index over the lists the scene already has.
void begin_load_index(Scene* scene) {
    end_load_index();
    LoadIndex& x = load_index;
    x.scene = scene;
    for (WorldNode* n = scene->world_first; n; n = n->next) ++x.world_count;
    for (MotionNode* n = scene->motion_first; n; n = n->next) ++x.node_count;
    if (x.node_count >= kIndexFrom) build_node_index();
}

// True when the world tables answer look-ups in `scene`; builds them at the
// first look-up into a long enough list of a running load.
bool index_serves(const Scene* scene) {
    LoadIndex& x = load_index;
    if (x.scene != scene || !scene) return false;
    if (!x.world_active && !x.world_failed && x.world_count >= kWorldIndexFrom) build_world_index();
    return x.world_active;
}
bool node_index_serves(const Scene* scene) {
    return load_index.scene == scene && load_index.motion_active;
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
    compute_boxes(scene);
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
    end_load_index();
    if (error != SCN_OK) {
        if (remembered) scn_engine.scene = remembered;
        scn_free_motion(scene);
        return error;
    }
    // Every element takes its frame-0 state; neither result is passed on.
    scn_set_frame(0.0f);
    scn_update();
    if (remembered) scn_engine.scene = remembered;
    return SCN_OK;
}

void clear_scene(Scene* scene) { *scene = Scene{}; }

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
    if (index_serves(scene)) {
        int32_t head = load_index.name_slots[name_slot(name, hash_name(name))].name_head;
        if (head >= 0) *out = world_at(head);
        return SCN_OK;
    }
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        const ElementHead* head = static_cast<const ElementHead*>(node->element);
        if (head && head->name && std::strcmp(head->name, name) == 0) {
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
    if (index_serves(scene)) {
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
    WorldNode* node = scene->world_first;
    while (node) {
        WorldNode* next = node->next;
        void* element = node->element;
        switch (node->type) {
            case WORLD_CAMERA:
                // The engine must not keep a camera that no longer exists.
                if (scn_engine.camera == element) scn_engine.camera = nullptr;
                if (element) std::free(static_cast<Camera*>(element)->name);
                break;
            case WORLD_LIGHT:
                if (element) std::free(static_cast<Light*>(element)->name);
                break;
            case WORLD_AMBIENT:
                if (element) std::free(static_cast<Ambient*>(element)->name);
                break;
            case WORLD_OBJECT:
                if (element) {
                    MeshObject* object = static_cast<MeshObject*>(element);
                    std::free(object->name);
                    std::free(object->vertices);
                    std::free(object->faces);
                }
                break;
            case WORLD_MATERIAL:
                if (element) {
                    Material* material = static_cast<Material*>(element);
                    std::free(material->name);
                    std::free(material->texture.file);
                    std::free(material->bump.file);
                    std::free(material->reflection.file);
                }
                break;
            default:
                break;
        }
        std::free(element);
        std::free(node);
        node = next;
    }
    scene->world_first = nullptr;
    scene->world_last = nullptr;
    return SCN_OK;
}

SceneError scn_free_motion(Scene* scene) {
    if (!scene || !scene->motion_first) return SCN_ERR_NULL;
    MotionNode* node = scene->motion_first;
    while (node) {
        MotionNode* next = node->next;
        if (node->tracks) {
            // Every slot of the type's block, the spot's two spare ones too,
            // so that nothing stored there is left behind.
            int32_t slots = scn_track_slot_count(node->type);
            for (int32_t i = 0; i < slots; ++i) scn_track_free(node->tracks[i]);
            std::free(node->tracks);
        }
        std::free(node);
        node = next;
    }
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
    node->prev = scene->world_last;
    if (scene->world_last)
        scene->world_last->next = node;
    else
        scene->world_first = node;
    scene->world_last = node;
    if (load_index.scene == scene) index_world_node(node);
    return SCN_OK;
}

SceneError scn_set_name(void* element, const char* name) {
    if (!element || !name) return SCN_ERR_NULL;
    size_t length = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return SCN_ERR_MEMORY;
    std::memcpy(copy, name, length + 1);
    ElementHead* head = static_cast<ElementHead*>(element);
    int32_t at = kFree;
    if (index_serves(scn_engine.scene)) {
        at = load_index.address_slots[address_slot(element)].address_at;
        if (at >= 0) unlink_name(at);
    }
    std::free(head->name);
    head->name = copy;
    if (at >= 0) link_name(at);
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
    if (load_index.scene == scene) index_motion_node(node);
    return SCN_OK;
}

SceneError scn_find_motion(int32_t id, MotionNode** first, MotionNode** last) {
    Scene* scene = scn_engine.scene;
    if (first) *first = nullptr;
    if (last) *last = nullptr;
    if (!scene) return SCN_ERR_NO_SCENE;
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
