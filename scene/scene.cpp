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
// The index is built when a load starts and released when it ends; a failed
// growth only switches it off, and every operation then walks the lists as
// before, so results never depend on it.
//
// Names change while loading (a material's name chunk, a node's instance
// name), so the elements of each name form a chain in list order, through
// arrays indexed by an element's position in the world list.
struct LoadIndex {
    bool active = false;
    Scene* scene = nullptr;
    // Per world element, by its position in the list.
    std::vector<WorldNode*> world;
    std::vector<int32_t> name_prev, name_next;
    // Open-addressed tables of positions (-1 free). Name slots hold the
    // chain's first and last position; -2 marks a chain that emptied.
    std::vector<uint32_t> name_hash;
    std::vector<int32_t> name_head, name_tail;
    size_t name_used = 0;
    std::vector<int32_t> id_slot;  // first position with each id
    size_t id_used = 0;
    std::vector<int32_t> address_slot;  // position of each element
    // Motion nodes by id.
    std::vector<MotionNode*> node_first, node_last;
    size_t node_used = 0;
};
LoadIndex load_index;

constexpr int32_t kFree = -1;
constexpr int32_t kEmptied = -2;

uint32_t hash_name(const char* name) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h = (h ^ *p) * 16777619u;
    return h;
}
uint32_t hash_int(uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return static_cast<uint32_t>(v);
}

const char* name_of(const WorldNode* node) {
    const ElementHead* head = static_cast<const ElementHead*>(node->element);
    return head ? head->name : nullptr;
}
int32_t id_of(const WorldNode* node) { return static_cast<const ElementHead*>(node->element)->id; }

// The name slot of `name`, or the free slot where it would go.
size_t name_slot(const char* name, uint32_t h) {
    LoadIndex& x = load_index;
    size_t mask = x.name_head.size() - 1;
    size_t reuse = SIZE_MAX;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        int32_t head = x.name_head[i];
        if (head == kFree) return reuse != SIZE_MAX ? reuse : i;
        if (head == kEmptied) {
            if (reuse == SIZE_MAX) reuse = i;
        } else if (x.name_hash[i] == h && std::strcmp(name_of(x.world[size_t(head)]), name) == 0) {
            return i;
        }
    }
}

size_t id_slot(int32_t id) {
    LoadIndex& x = load_index;
    size_t mask = x.id_slot.size() - 1;
    for (size_t i = hash_int(static_cast<uint32_t>(id)) & mask;; i = (i + 1) & mask) {
        int32_t at = x.id_slot[i];
        if (at == kFree || id_of(x.world[size_t(at)]) == id) return i;
    }
}

size_t address_slot(const void* element) {
    LoadIndex& x = load_index;
    size_t mask = x.address_slot.size() - 1;
    for (size_t i = hash_int(reinterpret_cast<uintptr_t>(element)) & mask;; i = (i + 1) & mask) {
        int32_t at = x.address_slot[i];
        if (at == kFree || x.world[size_t(at)]->element == element) return i;
    }
}

size_t node_slot(int32_t id) {
    LoadIndex& x = load_index;
    size_t mask = x.node_first.size() - 1;
    for (size_t i = hash_int(static_cast<uint32_t>(id)) & mask;; i = (i + 1) & mask) {
        MotionNode* at = x.node_first[i];
        if (!at || at->id == id) return i;
    }
}

// Puts position `at` into the chain of its element's current name, keeping
// the chain in list order. Appended elements and renamed new ones go to an
// end; only a rename of an older element into a used name walks the chain.
void link_name(int32_t at) {
    LoadIndex& x = load_index;
    const char* name = name_of(x.world[size_t(at)]);
    x.name_prev[size_t(at)] = x.name_next[size_t(at)] = kFree;
    if (!name) return;
    uint32_t h = hash_name(name);
    size_t slot = name_slot(name, h);
    int32_t head = x.name_head[slot];
    if (head < 0) {
        if (head == kFree) ++x.name_used;
        x.name_hash[slot] = h;
        x.name_head[slot] = x.name_tail[slot] = at;
        return;
    }
    int32_t after = x.name_tail[slot];
    while (after != kFree && after > at) after = x.name_prev[size_t(after)];
    int32_t before = after == kFree ? head : x.name_next[size_t(after)];
    x.name_prev[size_t(at)] = after;
    x.name_next[size_t(at)] = before;
    if (after == kFree) x.name_head[slot] = at; else x.name_next[size_t(after)] = at;
    if (before == kFree) x.name_tail[slot] = at; else x.name_prev[size_t(before)] = at;
}

// Takes position `at` out of the chain of its element's current name.
void unlink_name(int32_t at) {
    LoadIndex& x = load_index;
    const char* name = name_of(x.world[size_t(at)]);
    if (!name) return;
    size_t slot = name_slot(name, hash_name(name));
    int32_t prev = x.name_prev[size_t(at)], next = x.name_next[size_t(at)];
    if (prev == kFree) x.name_head[slot] = next; else x.name_next[size_t(prev)] = next;
    if (next == kFree) x.name_tail[slot] = prev; else x.name_prev[size_t(next)] = prev;
    if (x.name_head[slot] == kFree) x.name_head[slot] = x.name_tail[slot] = kEmptied;
}

// Doubles a table (and re-enters its entries) when it is half full.
void rebuild_world_tables(size_t capacity) {
    LoadIndex& x = load_index;
    x.name_hash.assign(capacity, 0);
    x.name_head.assign(capacity, kFree);
    x.name_tail.assign(capacity, kFree);
    x.id_slot.assign(capacity, kFree);
    x.address_slot.assign(capacity, kFree);
    x.name_used = x.id_used = 0;
    for (size_t at = 0; at < x.world.size(); ++at) {
        link_name(int32_t(at));
        if (x.world[at]->element) {
            size_t s = id_slot(id_of(x.world[at]));
            if (x.id_slot[s] == kFree) {
                x.id_slot[s] = int32_t(at);
                ++x.id_used;
            }
            x.address_slot[address_slot(x.world[at]->element)] = int32_t(at);
        }
    }
}

void index_world_node(WorldNode* node) {
    LoadIndex& x = load_index;
    if (!x.active) return;
    try {
        if (x.world.size() >= INT32_MAX / 2) throw std::bad_alloc();
        x.world.push_back(node);
        x.name_prev.push_back(kFree);
        x.name_next.push_back(kFree);
        int32_t at = int32_t(x.world.size() - 1);
        size_t capacity = x.id_slot.size();
        if ((x.world.size() + 1) * 2 > capacity || (x.name_used + 1) * 2 > capacity) {
            rebuild_world_tables(capacity * 2);
            return;
        }
        link_name(at);
        if (!node->element) return;
        size_t s = id_slot(id_of(node));
        if (x.id_slot[s] == kFree) {
            x.id_slot[s] = at;
            ++x.id_used;
        }
        x.address_slot[address_slot(node->element)] = at;
    } catch (const std::bad_alloc&) {
        x.active = false;
    }
}

void rebuild_node_table(size_t capacity) {
    LoadIndex& x = load_index;
    x.node_first.assign(capacity, nullptr);
    x.node_last.assign(capacity, nullptr);
    x.node_used = 0;
    for (MotionNode* n = x.scene->motion_first; n; n = n->next) {
        size_t s = node_slot(n->id);
        if (!x.node_first[s]) {
            x.node_first[s] = n;
            ++x.node_used;
        }
        x.node_last[s] = n;
    }
}

void index_motion_node(MotionNode* node) {
    LoadIndex& x = load_index;
    if (!x.active) return;
    try {
        if ((x.node_used + 1) * 2 > x.node_first.size()) {
            rebuild_node_table(x.node_first.size() * 2);  // node is already listed
            return;
        }
        size_t s = node_slot(node->id);
        if (!x.node_first[s]) {
            x.node_first[s] = node;
            ++x.node_used;
        }
        x.node_last[s] = node;
    } catch (const std::bad_alloc&) {
        x.active = false;
    }
}

void end_load_index() {
    load_index = LoadIndex{};  // releases every table
}

// Starts the index over the lists the scene already has.
void begin_load_index(Scene* scene) {
    end_load_index();
    LoadIndex& x = load_index;
    try {
        x.scene = scene;
        for (WorldNode* n = scene->world_first; n; n = n->next) {
            x.world.push_back(n);
            x.name_prev.push_back(kFree);
            x.name_next.push_back(kFree);
        }
        size_t capacity = 64;
        while (capacity < x.world.size() * 4) capacity *= 2;
        rebuild_world_tables(capacity);
        rebuild_node_table(64);
        x.active = true;
    } catch (const std::bad_alloc&) {
        end_load_index();
    }
}

bool index_serves(const Scene* scene) { return load_index.active && load_index.scene == scene; }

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
        int32_t head = load_index.name_head[name_slot(name, hash_name(name))];
        if (head >= 0) *out = load_index.world[size_t(head)];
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
        int32_t at = load_index.id_slot[id_slot(id)];
        if (at >= 0) *out = load_index.world[size_t(at)];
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
    if (index_serves(scene)) index_world_node(node);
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
        at = load_index.address_slot[address_slot(element)];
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
    if (index_serves(scene)) index_motion_node(node);
    return SCN_OK;
}

SceneError scn_find_motion(int32_t id, MotionNode** first, MotionNode** last) {
    Scene* scene = scn_engine.scene;
    if (first) *first = nullptr;
    if (last) *last = nullptr;
    if (!scene) return SCN_ERR_NO_SCENE;
    if (index_serves(scene)) {
        size_t slot = node_slot(id);
        if (first) *first = load_index.node_first[slot];
        if (last) *last = load_index.node_last[slot];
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
