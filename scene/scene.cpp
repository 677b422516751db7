// The engine's interface: start-up, scenes, loading through the loader
// table, the current scene, camera and frame, finding elements, building and
// releasing the world and motion lists, normals and the error texts.
#include "scene/scene.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/files.h"
#include "scene/blocks.h"
#include "scene/load_index.h"
#include "scene/scene_file.h"

// Keeps the program-wide engine state and turns a scene file, or bytes already in memory, into a
// scene's linked world and motion lists. A load picks a parser by the name's extension, makes the
// target scene current, opens the load's index and block memory, and lets the parser append nodes
// through the add functions further down, which work on scn_engine.scene. The world has to come
// first, since a motion load refuses a scene whose world list is empty. The finders ask the index
// first and walk the list when it gives no answer. Releasing a list frees separately only what
// lies outside each node's block.
SceneEngine scn_engine = {nullptr, nullptr, 0};

namespace {

// Appends a node to the scene's world list (and to the load's index).
void append_world(Scene* scene, WorldNode* node) {
    // The node's next pointer is not written here: both callers pass zeroed memory, so it is
    // already null and ends the list.
    node->prev = scene->world_last;
    if (scene->world_last)
        scene->world_last->next = node;
    else
        scene->world_first = node;
    scene->world_last = node;
    node->order = -1;
    if (scn_index_loading(scene)) scn_index_add_world(node);
}

// Links a node to its parent and appends it to the motion list.
void append_motion(Scene* scene, MotionNode* node, int32_t parent_id) {
    // The parent is looked for among the nodes already listed, so a node can
    // never become its own parent and the child chains stay free of cycles.
    if (parent_id != -1) {
        // The look-up searches the current scene, which is the one both callers pass in. An id
        // that is not listed yet leaves p null, and the node stays without a parent and without an
        // error.
        MotionNode* p = nullptr;
        scn_find_motion(parent_id, &p, nullptr);
        if (p) {
            node->parent = p;
            // Children are pushed at the front, so the sibling chain runs against list order:
            // children added as A, B, C are chained C, B, A.
            node->sibling = p->child;
            p->child = node;
        }
    }
    // The node enters the list, and below it the index, only after the parent look-up, so neither
    // can offer the node as its own parent.
    node->prev = scene->motion_last;
    if (scene->motion_last)
        scene->motion_last->next = node;
    else
        scene->motion_first = node;
    scene->motion_last = node;
    if (scn_index_loading(scene)) scn_index_add_motion(node);
}

// Slot of each TrackKind (1..8) per motion type; -1 where the type has none.
struct SlotRow {
    uint32_t type;
    int8_t slot[8];  // position, rotation, scale, fov, roll, color, morph, hide
};
// The column is the kind minus 1: kind 3 on KEY_OBJECT reads slot[2], which is 1. Each slot here
// must stay below scn_track_slot_count for the same type, because scn_attach_track writes to it
// without a further check.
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
    // Keeps kind - 1 inside the eight columns of a row. A kind out of range, a type without a row
    // and a kind the type does not have all give -1.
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
        // Only the name's letters are folded, so table entries have to be upper case. The loop
        // stops at the first difference or at the end of either text; both must have ended for a
        // match, so "3ds" matches "3DS" but "3d" does not.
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

// Running out of memory while the vector grows arrives as an exception and is turned into an error
// code here; a plain false from the platform read is reported as a missing file.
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
        // An object without vertices keeps the box it already has.
        if (!object->vertices || object->vertex_count <= 0) continue;
        // Both corners start at vertex 0, so the loop can begin at 1 and needs no artificial start
        // values: x values 2, -1, 5 give lo.x = -1 and hi.x = 5.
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

// A load's index and block memory begin and end together.
void begin_load(Scene* scene) {
    // Each begin_load needs one end_load on every way out, the error returns included.
    scn_index_begin(scene);
    scn_blocks_begin(scene);
}
void end_load() {
    scn_blocks_end();
    scn_index_end();
}

// The part of a world load after the file is in memory.
SceneError run_world_loader(const SceneLoaderRow* row, const uint8_t* data, size_t size,
                            Scene* scene) {
    Scene* remembered = scn_engine.scene;
    scn_engine.scene = scene;
    SceneFile file = {data, size, 0, false};
    begin_load(scene);
    SceneError error = row->world(&file);
    end_load();
    scn_note_end_world();
    if (error != SCN_OK) {
        if (remembered) scn_engine.scene = remembered;
        scn_free_world(scene);
        return error;
    }
    if (!row->keeps_boxes) compute_boxes(scene);
    // Nothing animates an object until a motion is loaded, whatever flags a
    // file gave it.
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        if (node->type != WORLD_OBJECT || !node->element) continue;
        MeshObject* object = static_cast<MeshObject*>(node->element);
        object->flags &= ~OBJ_ANIMATED;
        if (scn_engine.flags & SCN_NORMALS) scn_compute_normals(object);
    }
    scene->world_loaded = true;
    if (remembered) scn_engine.scene = remembered;
    return SCN_OK;
}

SceneError run_motion_loader(const SceneLoaderRow* row, const uint8_t* data, size_t size,
                             Scene* scene) {
    Scene* remembered = scn_engine.scene;
    scn_engine.scene = scene;
    SceneFile file = {data, size, 0, false};
    begin_load(scene);
    scn_note_begin_motion();
    SceneError error = row->motion(&file);
    if (error != SCN_OK) {
        end_load();
        if (remembered) scn_engine.scene = remembered;
        scn_free_motion(scene);
        return error;
    }
    // Every element takes its frame-0 state; neither result is passed on.
    // The index still serves the update's look-ups of morph shapes by id.
    scn_set_frame(0.0f);
    scn_update();
    end_load();
    if (remembered) scn_engine.scene = remembered;
    return SCN_OK;
}

// Only resets the record. Lists it still points to are not released, so a scene that is to be
// reused must go through scn_free_world and scn_free_motion first.
void clear_scene(Scene* scene) { *scene = Scene{}; }


}  // namespace

// The number of slots in a node's track array, used both to size the array and to walk it on
// release. A type not listed has none.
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

// Forgets the current scene and camera without releasing anything; scenes loaded earlier still
// belong to the caller.
SceneError scn_init(uint32_t flags) {
    scn_engine.scene = nullptr;
    scn_engine.camera = nullptr;
    scn_engine.flags = flags;
    return SCN_OK;
}

SceneError scn_alloc_scene(Scene** out) {
    if (!out) return SCN_ERR_NULL;
    // Zeroed memory gives empty lists and frame 0. The release functions empty the lists but leave
    // this record to the caller.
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
    scn_note_clear();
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
    scn_note_clear();
    if (!data) size = 0;
    return run_world_loader(row, data, size, scene);
}

// A world that loaded takes a motion even when it holds nothing: the
// keyframer may create every element (dummies only).
static bool world_ready(const Scene* scene) { return scene && (scene->world_first || scene->world_loaded); }

SceneError scn_load_motion(const char* file_name, Scene* scene) {
    if (!world_ready(scene)) return SCN_ERR_NO_SCENE;
    const SceneLoaderRow* row = choose_loader(file_name);
    if (!row) return SCN_ERR_FORMAT;
    std::vector<uint8_t> bytes;
    SceneError error = SCN_OK;
    if (!read_file(file_name, &bytes, &error)) return error;
    return run_motion_loader(row, bytes.data(), bytes.size(), scene);
}

SceneError scn_load_motion_bytes(const char* file_name, const uint8_t* data, size_t size,
                                 Scene* scene) {
    if (!world_ready(scene)) return SCN_ERR_NO_SCENE;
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
    // Null is accepted and means no camera. The pointer is borrowed, and scn_free_world clears it
    // when it releases that camera.
    scn_engine.camera = camera;
    return SCN_OK;
}

SceneError scn_find_by_name(const char* name, WorldNode** out) {
    Scene* scene = scn_engine.scene;
    if (!scene || !scene->world_first) return SCN_ERR_NO_SCENE;
    if (!name || !out) return SCN_ERR_NULL;
    *out = nullptr;
    if (scn_index_find_name(scene, name, out)) return SCN_OK;
    // The first bytes are compared first: most names differ there.
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        // Elements are read through ElementHead whatever their type, so every element record must
        // begin with the name and id laid out there.
        const ElementHead* head = static_cast<const ElementHead*>(node->element);
        if (head && head->name && head->name[0] == name[0] && std::strcmp(head->name, name) == 0) {
            *out = node;
            break;
        }
    }
    // Finding nothing is not an error: the result is still SCN_OK and *out is null, so callers
    // have to test the pointer.
    return SCN_OK;
}

SceneError scn_find_by_id(int32_t id, WorldNode** out) {
    Scene* scene = scn_engine.scene;
    if (!scene || !scene->world_first) return SCN_ERR_NO_SCENE;
    if (!out) return SCN_ERR_NULL;
    *out = nullptr;
    if (scn_index_find_id(scene, id, out)) return SCN_OK;
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        const ElementHead* head = static_cast<const ElementHead*>(node->element);
        // The node's type is not looked at; if several elements share the id, this walk gives the
        // first in list order.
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
    // The end frame is excluded: with a range of 0 to 100, frames 0 and 99.5 are accepted and 100
    // is refused. Writing the test as a negated "inside" also refuses NaN, for which both
    // comparisons are false.
    if (!(scene->frame_start <= frame && frame < scene->frame_end)) return SCN_ERR_FRAME;
    scene->frame = frame;
    return SCN_OK;
}

SceneError scn_free_world(Scene* scene) {
    if (scene) scene->world_loaded = false;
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
                    release(object->smoothing);
                }
                break;
            case WORLD_MATERIAL:
                if (element) {
                    Material* material = static_cast<Material*>(element);
                    release(material->name);
                    release(material->texture.file);
                    release(material->bump.file);
                    release(material->reflection.file);
                    release(material->opacity.file);
                }
                break;
            default:
                break;
        }
        release(element);
        scn_block_release(node, &chunks);
        node = next;
    }
    scn_blocks_free_chunks(chunks);
    scene->world_first = nullptr;
    scene->world_last = nullptr;
    return SCN_OK;
}

SceneError scn_free_motion(Scene* scene) {
    // The nodes' element pointers are left alone, since the world list owns the elements. The
    // function can run before or after scn_free_world: an emptied world list just gives the last
    // loop nothing to do.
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
        scn_block_release(node, &chunks);
        node = next;
    }
    scn_blocks_free_chunks(chunks);
    scene->motion_first = nullptr;
    scene->motion_last = nullptr;
    // Without a motion nothing animates the objects.
    for (WorldNode* w = scene->world_first; w; w = w->next)
        if (w->type == WORLD_OBJECT && w->element) static_cast<MeshObject*>(w->element)->flags &= ~OBJ_ANIMATED;
    return SCN_OK;
}

void scn_free_kept() { scn_blocks_free_kept(); }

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
    // A reader never gives it for a file's fault: an element named or
    // numbered that the lists do not hold.
    if (code == SCN_ERR_NOT_FOUND) return "no element or motion node with that name or number";
    return "internal error";
}

// On success the list takes over the element and scn_free_world releases it; on an error it still
// belongs to the caller.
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
    // The block holds the node, the element, the name and then the extra bytes. SCN_BLOCK_NAME is
    // 64, a multiple of 16, so adding it unrounded keeps the extra bytes on a 16-byte boundary.
    const size_t element_at = scn_block_round_up(sizeof(WorldNode));
    const size_t name_at = element_at + scn_block_round_up(element_size);
    const size_t extra_at = name_at + SCN_BLOCK_NAME;
    // Without this check a huge extra would wrap the sum and yield a block far smaller than the
    // size recorded for it.
    if (extra > SIZE_MAX - extra_at) return nullptr;
    // The extra bytes are left as they are: the reader writes every field of
    // what it keeps there, and a vertex array is too large to clear first.
    uint32_t storage = SCN_STORAGE_OWN;
    char* block = scn_block_new(SCN_BLOCKS_WORLD, extra_at + extra, &storage);
    if (!block) return nullptr;
    std::memset(block, 0, extra_at);
    WorldNode* node = reinterpret_cast<WorldNode*>(block);
    // Stored after the clearing, which would have wiped it; the value waits in a local until then.
    node->storage = storage;
    node->type = type;
    node->element = block + element_at;
    // Counts the extra bytes too, so that scn_in_block recognises arrays kept there and the
    // release does not free them separately.
    node->block_size = extra_at + extra;
    // Named and numbered before the node is listed: the index reads both.
    ElementHead* head = static_cast<ElementHead*>(node->element);
    head->name = block + name_at;
    size_t length = std::strlen(name);
    // A name of 70 bytes keeps its first 63. No terminator is written, because the cleared name
    // area already ends in a zero.
    if (length >= SCN_BLOCK_NAME) length = SCN_BLOCK_NAME - 1;
    std::memcpy(head->name, name, length);
    head->id = id;
    append_world(scene, node);
    *out = node;
    // Optional for callers that asked for no extra bytes, whereas the node's out-parameter must
    // not be null.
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
        // The copy is made before anything changes, so running out of memory leaves the old name
        // and its look-up entry intact.
        if (!copy) return SCN_ERR_MEMORY;
        std::memcpy(copy, name, length + 1);
    }
    // Taken out while the old name still stands and linked again after the change, but only if the
    // node was in the name look-up to begin with.
    const bool indexed = scn_index_unlink_name(node);
    if (in_place) {
        // The new name may be part of the old one in the same buffer, so the copy has to allow
        // overlap.
        std::memmove(head->name, name, length + 1);
    } else {
        // Freed only after the copy was taken above, so the caller may even pass the node's
        // current name.
        if (!scn_in_block(node, node->block_size, head->name)) std::free(head->name);
        head->name = copy;
    }
    if (indexed) scn_index_link_name(node);
    return SCN_OK;
}

// The slot array passes to the node on success and is later given to std::free, so it must come
// from malloc or calloc and hold at least scn_track_slot_count(type) entries. The element is only
// referred to. On an error the array remains the caller's.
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
    const size_t slots_at = scn_block_round_up(sizeof(MotionNode));
    // A type without slots still gets room for one pointer, so the slot array is never empty and
    // does not share its address with the extra bytes.
    const size_t extra_at =
        slots_at + scn_block_round_up(sizeof(Track*) * static_cast<size_t>(slot_count > 0 ? slot_count : 1));
    if (extra > SIZE_MAX - extra_at) return nullptr;
    uint32_t storage = SCN_STORAGE_OWN;
    char* block = scn_block_new(SCN_BLOCKS_MOTION, extra_at + extra, &storage);
    if (!block) return nullptr;
    // Unlike a world block, the extra bytes are cleared too, because scn_track_place expects
    // zeroed memory. The same clearing leaves all track slots null until scn_attach_track fills
    // them.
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
    // Cleared before the scene is checked, so append_motion and scn_attach_track can ignore the
    // result and test only the pointer.
    if (first) *first = nullptr;
    if (last) *last = nullptr;
    if (!scene) return SCN_ERR_NO_SCENE;
    if (scn_index_find_motion(scene, id, first, last)) return SCN_OK;
    for (MotionNode* n = scene->motion_first; n; n = n->next) {
        if (n->id != id) continue;
        if (first && !*first) *first = n;
        // When the last match is wanted the walk runs to the end of the list; otherwise it stops
        // at the first. With ids 3, 7, 3, a search for 3 gives the first and the third node.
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
    // A kind the node's type has no slot for is passed over and still returns SCN_OK; the track is
    // then not stored and stays with the caller.
    if (slot >= 0 && node->tracks) node->tracks[slot] = track;
    return SCN_OK;
}
