#include "render/faces.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "render/clip.h"
#include "render/driver.h"
#include "render/face_looks.h"
#include "render/fill.h"
#include "render/render.h"
#include "render/textures.h"
#include "scene/math/vec3.h"
#include "scene/scene.h"

FaceState face_state;
RenderLooksHook render_looks;

namespace {

// Faces ahead of the one being drawn whose corners are fetched early.
constexpr int32_t CORNER_PREFETCH_DISTANCE = 8;

bool valid_vertex(const MeshObject* object, int32_t index) {
    return index >= 0 && index < object->vertex_count;
}

bool has_geometry(const MeshObject* object) {
    return object->faces != nullptr && object->face_count > 0 && object->vertices != nullptr &&
           object->vertex_count > 0;
}

void build_table(const MeshObject* object, VertexFaceTable* table) {
    table->object = object;
    table->vertex_count = has_geometry(object) ? object->vertex_count : 0;
    table->face_count = has_geometry(object) ? object->face_count : 0;
    table->first.assign(static_cast<size_t>(table->vertex_count) + 1, 0);
    table->faces.clear();
    if (table->vertex_count == 0) return;

    // Counting pass, then a filling pass in face order: each vertex's list
    // ends up in increasing face index, as the sum of its normals needs.
    auto corners_of = [object](int32_t f, int32_t out[3]) {
        const Face& face = object->faces[f];
        int n = 0;
        const int32_t named[3] = {face.a, face.b, face.c};
        for (int32_t index : named) {
            if (!valid_vertex(object, index)) continue;
            bool seen = false;
            for (int k = 0; k < n; ++k) seen = seen || out[k] == index;
            if (!seen) out[n++] = index;
        }
        return n;
    };
    std::vector<int32_t>& first = table->first;
    for (int32_t f = 0; f < table->face_count; ++f) {
        int32_t corners[3];
        const int n = corners_of(f, corners);
        for (int k = 0; k < n; ++k) ++first[static_cast<size_t>(corners[k]) + 1];
    }
    for (int32_t i = 0; i < table->vertex_count; ++i) first[i + 1] += first[i];
    table->faces.resize(static_cast<size_t>(first[table->vertex_count]));
    std::vector<int32_t> fill(first.begin(), first.end() - 1);
    for (int32_t f = 0; f < table->face_count; ++f) {
        int32_t corners[3];
        const int n = corners_of(f, corners);
        for (int k = 0; k < n; ++k) table->faces[static_cast<size_t>(fill[corners[k]]++)] = f;
    }
}

// The table built for this object at set-up, or null when the object is not
// the one it was built for (a scene changed behind the renderer's back).
const VertexFaceTable* table_for(const MeshObject* object, size_t ordinal) {
    if (ordinal >= face_state.tables.size()) return nullptr;
    const VertexFaceTable& table = face_state.tables[ordinal];
    if (table.object != object || table.vertex_count != object->vertex_count ||
        table.face_count != object->face_count) {
        return nullptr;
    }
    return &table;
}

void view_normals(MeshObject* object, const VertexFaceTable* table) {
    if (!has_geometry(object)) return;
    Face* faces = object->faces;
    for (int32_t f = 0; f < object->face_count; ++f) {
        Face& face = faces[f];
        Vec3 e1, e2, cross;
        vec3_sub(&face.va->transformed, &face.vb->transformed, &e1);
        vec3_sub(&face.vb->transformed, &face.vc->transformed, &e2);
        vec3_cross(&e1, &e2, &cross);
        vec3_normalize(&cross, &face.transformed_normal);
    }
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        Vec3 sum;
        vec3_zero(&sum);
        int32_t count = 0;
        if (table != nullptr) {
            for (int32_t k = table->first[i]; k < table->first[i + 1]; ++k) {
                vec3_add(&sum, &faces[table->faces[k]].transformed_normal, &sum);
                ++count;
            }
        } else {
            for (int32_t f = 0; f < object->face_count; ++f) {
                const Face& face = faces[f];
                if (face.a == i || face.b == i || face.c == i) {
                    vec3_add(&sum, &face.transformed_normal, &sum);
                    ++count;
                }
            }
        }
        if (count > 0) vec3_scale(&sum, 1.0f / static_cast<float>(count), &sum);
        vec3_normalize(&sum, &object->vertices[i].transformed_normal);
    }
}

int32_t mapping_mode(const MeshObject* object) {
    if (object->id < 0 || object->id >= TEXTURE_SLOT_COUNT) return 0;
    return texture_slots[object->id].env_mapped == 1 ? 1 : 0;
}

// Texel coordinates of one vertex: from its camera-space normal
// (environment mapping) or from its own mapping coordinates.
inline void vertex_texel(const Vertex& vertex, bool env, float* u, float* v) {
    if (env) {
        *u = texel_coordinate(vertex.transformed_normal.x * ENV_SCALE + ENV_OFFSET);
        *v = texel_coordinate(vertex.transformed_normal.y * ENV_SCALE + ENV_OFFSET);
    } else {
        *u = texel_coordinate(vertex.u);
        *v = texel_coordinate(vertex.v);
    }
}

// Texel coordinates of every vertex of the object, into face_state's
// per-vertex scratch: a vertex serves several faces, and this way its
// coordinates are worked out once per frame rather than once per corner.
// False when the scratch is too small (a scene that grew since set-up).
bool object_texels(const MeshObject* object, bool env) {
    if (face_state.vertex_texels.size() < static_cast<size_t>(object->vertex_count)) return false;
    VertexTexel* texels = face_state.vertex_texels.data();
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        vertex_texel(object->vertices[i], env, &texels[i].u, &texels[i].v);
    }
    return true;
}

// The corners in face order, va, vb, vc: camera-space position and texel
// coordinates. The texels come from the face's own six when a program gave
// them (for a face that is not environment-mapped), else from the object's
// per-vertex scratch when it holds this face's mapping and the corner is one
// of the object's vertices, else from the vertex itself.
void gather_corners(const MeshObject* object, const Face& face, bool env, bool have_texels,
                    const float* texels_of_face, const Vec3* normals_of_face, FaceCorners* out) {
    const Vertex* vertices[3] = {face.va, face.vb, face.vc};
    const VertexTexel* texels = face_state.vertex_texels.data();
    for (int c = 0; c < 3; ++c) {
        const Vertex* vertex = vertices[c];
        ClipVertex& corner = out->corner[c];
        corner.dist = 0.0f;
        corner.x = vertex->transformed.x;
        corner.y = vertex->transformed.y;
        corner.z = vertex->transformed.z;
        const ptrdiff_t index = vertex - object->vertices;
        if (!env && texels_of_face != nullptr) {
            corner.u = texels_of_face[2 * c];
            corner.v = texels_of_face[2 * c + 1];
        } else if (env && normals_of_face != nullptr) {
            corner.u = texel_coordinate(normals_of_face[c].x * ENV_SCALE + ENV_OFFSET);
            corner.v = texel_coordinate(normals_of_face[c].y * ENV_SCALE + ENV_OFFSET);
        } else if (have_texels && index >= 0 && index < object->vertex_count) {
            corner.u = texels[index].u;
            corner.v = texels[index].v;
        } else {
            vertex_texel(*vertex, env, &corner.u, &corner.v);
        }
    }
}

// A face whose corners, seen from the eye at the origin, run the way the
// filler does not draw: the eye lies behind the face's plane. The sign of
// the triple product of the camera-space corners says so for any depths.
bool faces_away_from_eye(const ClipVertex c[3]) {
    const double det = static_cast<double>(c[0].x) * (static_cast<double>(c[1].y) * c[2].z - static_cast<double>(c[1].z) * c[2].y) -
                       static_cast<double>(c[0].y) * (static_cast<double>(c[1].x) * c[2].z - static_cast<double>(c[1].z) * c[2].x) +
                       static_cast<double>(c[0].z) * (static_cast<double>(c[1].x) * c[2].y - static_cast<double>(c[1].y) * c[2].x);
    return det < 0.0;
}

// The other side of a two-sided face: corners reversed, and for
// environment mapping the texel of the normal turned round.
void turn_face_round(bool env, FaceCorners* out) {
    std::swap(out->corner[1], out->corner[2]);
    if (!env) return;
    for (ClipVertex& corner : out->corner) {
        corner.u = std::max(0.0f, 254.0f - corner.u);
        corner.v = std::max(0.0f, 254.0f - corner.v);
    }
}

// Gathers the faces of one object through the looks a program gave it.
void gather_looked_object(MeshObject* object, const RenderObjectLooks& looks, size_t ordinal,
                          int32_t capacity) {
    if (looks.face_looks == nullptr) return;
    const bool own_normals = looks.any_env_mapped && looks.corner_normals == nullptr;
    if (own_normals) view_normals(object, table_for(object, ordinal));
    const bool have_env_texels = own_normals && object_texels(object, true);
    for (int32_t f = 0; f < object->face_count; ++f) {
        if (face_state.count >= capacity) break;
        const RenderFaceLook* look = looks.face_looks[f];
        if (look == nullptr || look->page == nullptr) continue;
        const bool env = look->env_mapped == 1;
        const int32_t k = face_state.count++;
        const Face& face = object->faces[f];
        face_state.face_keys[k] = face_key(face);
        face_state.face_list[k] = FaceEntry{f, k, object};
        face_state.face_pages[k] = look->page;
        face_state.face_clear[k] = static_cast<uint8_t>(std::clamp(look->clear16, 0, 16));
        const float* texels_of_face = looks.corner_texels ? looks.corner_texels + 6 * static_cast<size_t>(f) : nullptr;
        // The scratch holds environment texels only.
        const Vec3* normals_of_face = looks.corner_normals ? looks.corner_normals + 3 * static_cast<size_t>(f) : nullptr;
        gather_corners(object, face, env, env && have_env_texels, texels_of_face, normals_of_face,
                       &face_state.corners[k]);
        if (look->two_sided == 1 && faces_away_from_eye(face_state.corners[k].corner)) {
            turn_face_round(env, &face_state.corners[k]);
        }
    }
}

// One quicksort partition of lo..hi around the middle key; returns the
// final i and j. Equal keys stop both scans, so runs of equal keys split
// evenly.
void partition(SortItem* items, int32_t lo, int32_t hi, int32_t* out_i, int32_t* out_j) {
    const int32_t pivot = items[(lo + hi) >> 1].key;
    int32_t i = lo;
    int32_t j = hi;
    while (i <= j) {
        while (items[i].key < pivot) ++i;
        while (pivot < items[j].key) --j;
        if (i <= j) {
            std::swap(items[i], items[j]);
            ++i;
            --j;
        }
    }
    *out_i = i;
    *out_j = j;
}

// Items a block pass examines at a time.
constexpr int32_t PARTITION_BLOCK = 64;
// Below this size the plain scans cost less than filling blocks.
constexpr int32_t BLOCK_PARTITION_MIN = 48;

// The same partition, with the same swaps and the same final i and j, found
// without a branch per item. The scans only ever stop at an item not below
// the pivot (from the left) or not above it (from the right), and until the
// two meet they read items no swap has touched yet; so each side's stops
// can be listed a block at a time from the untouched middle, and the k-th
// stops of the two sides paired.
//
// With the untouched middle i..j: the left scan stops at the first listed
// item in i..j, or else at j + 1 (an item swapped there earlier, not below
// the pivot); the right scan then stops at the last listed item in L..j, or
// else at L - 1 (an item below the pivot, or one swapped there earlier).
void partition_blocks(SortItem* items, int32_t lo, int32_t hi, int32_t* out_i, int32_t* out_j) {
    const int32_t pivot = items[(lo + hi) >> 1].key;
    int32_t i = lo, j = hi;
    int32_t left[PARTITION_BLOCK], right[PARTITION_BLOCK];
    int32_t left_count = 0, left_next = 0, right_count = 0, right_next = 0;
    int32_t left_scan = lo, right_scan = hi;  // next item each side would list
    for (;;) {
        // While both lists hold stops and the next two have not met, they
        // are the scans' next stops (l < r lies in the untouched middle):
        // swap them without the boundary cases below.
        while (left_next < left_count && right_next < right_count) {
            const int32_t l = left[left_next];
            const int32_t r = right[right_next];
            if (l >= r) break;
            std::swap(items[l], items[r]);
            ++left_next;
            ++right_next;
            i = l + 1;
            j = r - 1;
        }
        if (i > j) break;
        int32_t l;
        for (;;) {
            if (left_next < left_count) {
                l = left[left_next];
                if (l > j) l = j + 1;
                break;
            }
            if (left_scan > j) {
                l = j + 1;
                break;
            }
            const int32_t end = std::min(left_scan + PARTITION_BLOCK - 1, j);
            left_count = 0;
            left_next = 0;
            for (int32_t x = left_scan; x <= end; ++x) {
                left[left_count] = x;
                left_count += items[x].key >= pivot;
            }
            left_scan = end + 1;
        }
        int32_t r;
        for (;;) {
            if (right_next < right_count) {
                r = right[right_next];
                if (r < l) r = l - 1;
                break;
            }
            if (right_scan < l) {
                r = l - 1;
                break;
            }
            const int32_t end = std::max(right_scan - PARTITION_BLOCK + 1, l);
            right_count = 0;
            right_next = 0;
            for (int32_t x = right_scan; x >= end; --x) {
                right[right_count] = x;
                right_count += items[x].key <= pivot;
            }
            right_scan = end - 1;
        }
        if (l > r) {
            i = l;
            j = r;
            break;
        }
        std::swap(items[l], items[r]);
        ++left_next;
        ++right_next;
        i = l + 1;
        j = r - 1;
        if (i > j) break;
    }
    *out_i = i;
    *out_j = j;
}

// What the quicksort does to a range whose keys are all equal, without
// comparing: every key stops both scans, so a partition reverses the range
// and leaves its two halves (the middle item of an odd range stays where it
// is) to be sorted in the same way. Scenes tie many keys, since keys are
// whole units of depth, and this takes most of the sort's comparisons.
void sort_equal_keys(SortItem* items, int32_t lo, int32_t hi) {
    while (lo < hi) {
        const int32_t size = hi - lo + 1;
        std::reverse(items + lo, items + hi + 1);
        const int32_t half = size / 2;
        sort_equal_keys(items, lo, lo + half - 1);
        lo = hi - half + 1;
    }
}

bool keys_all_equal(const SortItem* items, int32_t lo, int32_t hi) {
    const int32_t key = items[lo].key;
    for (int32_t k = lo + 1; k <= hi; ++k) {
        if (items[k].key != key) return false;
    }
    return true;
}

// Partitions of disjoint ranges do not affect each other, so the order in
// which the two sides are sorted does not change the result. Sorting the
// smaller side by recursion and the larger one in the loop keeps the
// recursion depth logarithmic whatever the keys.
void quicksort(SortItem* items, int32_t lo, int32_t hi) {
    while (lo < hi) {
        if (keys_all_equal(items, lo, hi)) {
            sort_equal_keys(items, lo, hi);
            return;
        }
        int32_t i, j;
        if (hi - lo + 1 >= BLOCK_PARTITION_MIN) {
            partition_blocks(items, lo, hi, &i, &j);
        } else {
            partition(items, lo, hi, &i, &j);
        }
        if (j - lo < hi - i) {
            if (lo < j) quicksort(items, lo, j);
            lo = i;
        } else {
            if (i < hi) quicksort(items, i, hi);
            hi = j;
        }
    }
}

// Asks for the texture pages the scene's objects use, each once, before
// the faces are filled. A frame is drawn after the program slept through a
// retrace or more, by when the pages have left the caches, and the filler's
// texel reads land all over a page: one sequential pass of prefetches costs
// less than the misses it saves.
void prefetch_texture_pages(const Scene* scene) {
    constexpr int MOST_PAGES = 8;
    const uint8_t* pages[MOST_PAGES];
    int count = 0;
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node && count < MOST_PAGES;
         node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        const int32_t id = static_cast<const MeshObject*>(node->element)->id;
        if (id < 0 || id >= TEXTURE_SLOT_COUNT || texture_slots[id].texels == nullptr) continue;
        const uint8_t* page = texture_slots[id].texels;
        if (std::find(pages, pages + count, page) != pages + count) continue;
        pages[count++] = page;
        for (int offset = 0; offset < TEXTURE_SIZE; offset += 64) __builtin_prefetch(page + offset);
    }
}

// A face of program-set looks drawn as a screen door: filled into a scratch
// frame that holds 0 everywhere (texel 0 is never drawn), then copied into
// the picture where the ordered dither keeps it, and the scratch cleared
// again. Only the part of the picture the face can reach is visited: the
// box of its projected corners, or the whole picture when a corner lies
// near or behind the eye.
void draw_dithered_face(const ClipVertex corners[3], float scale_x, float scale_y, const uint8_t* page,
                        int clear16) {
    // 4x4 ordered dither: a pixel is left clear when its rank is below clear16.
    static const uint8_t kRank[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<uint8_t>& scratch = face_state.dither_frame;
    if (scratch.size() != 64000) scratch.assign(64000, 0);
    draw_clipped_face_into(corners, scale_x, scale_y, page, scratch.data());
    int x0 = 0, x1 = 319, y0 = 0, y1 = 199;
    bool in_front = true;
    double lx = 1e30, hx = -1e30, ly = 1e30, hy = -1e30;
    for (int c = 0; c < 3; ++c) {
        const double z = corners[c].z;
        if (!(z > 1.0)) {
            in_front = false;
            break;
        }
        const double x = scale_x * corners[c].x / z + SCREEN_CENTER_X;
        const double y = SCREEN_CENTER_Y - scale_y * corners[c].y / z;
        lx = std::min(lx, x), hx = std::max(hx, x), ly = std::min(ly, y), hy = std::max(hy, y);
    }
    if (in_front && std::isfinite(lx) && std::isfinite(hx) && std::isfinite(ly) && std::isfinite(hy)) {
        x0 = static_cast<int>(std::clamp(std::floor(lx) - 2, 0.0, 319.0));
        x1 = static_cast<int>(std::clamp(std::ceil(hx) + 2, 0.0, 319.0));
        y0 = static_cast<int>(std::clamp(std::floor(ly) - 2, 0.0, 199.0));
        y1 = static_cast<int>(std::clamp(std::ceil(hy) + 2, 0.0, 199.0));
    }
    for (int y = y0; y <= y1; ++y) {
        uint8_t* from = scratch.data() + y * 320;
        uint8_t* to = render_buffer + y * 320;
        for (int x = x0; x <= x1; ++x) {
            if (from[x] == 0) continue;
            if (kRank[y & 3][x & 3] >= clear16) to[x] = from[x];
            from[x] = 0;
        }
    }
}

}  // namespace

// Beyond 32 bits: the same rule for any finite magnitude.
float texel_coordinate_slow(double value) {
    if (!std::isfinite(value)) return 0.0f;
    // The low 8 bits of the truncated integer, for any magnitude: two's
    // complement low bits are the remainder modulo 256.
    double r = std::fmod(std::trunc(value), 256.0);
    if (r < 0.0) r += 256.0;
    return static_cast<float>(static_cast<int32_t>(r));
}

int32_t face_key(const Face& face) {
    const double sum = static_cast<double>(face.va->transformed.z) + face.vb->transformed.z +
                       face.vc->transformed.z;
    if (sum > -2147483648.0 && sum < 2147483648.0) return static_cast<int32_t>(sum);
    if (!std::isfinite(sum)) return 0;
    const double t = std::trunc(sum);
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(t);
}

void release_face_tables() {
    face_state.face_list.clear();
    face_state.face_list.shrink_to_fit();
    face_state.face_keys.clear();
    face_state.face_keys.shrink_to_fit();
    face_state.corners.clear();
    face_state.corners.shrink_to_fit();
    face_state.face_pages.clear();
    face_state.face_pages.shrink_to_fit();
    face_state.face_clear.clear();
    face_state.face_clear.shrink_to_fit();
    face_state.dither_frame.clear();
    face_state.dither_frame.shrink_to_fit();
    face_state.sort_items.clear();
    face_state.sort_items.shrink_to_fit();
    face_state.sort_entries.clear();
    face_state.sort_entries.shrink_to_fit();
    face_state.tables.clear();
    face_state.tables.shrink_to_fit();
    face_state.vertex_texels.clear();
    face_state.vertex_texels.shrink_to_fit();
    face_state.count = 0;
}

void prepare_face_tables(const Scene* scene) {
    release_face_tables();
    int64_t total = 0;
    int32_t most_vertices = 0;
    size_t objects = 0;
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        if (has_geometry(object)) {
            total += object->face_count;
            most_vertices = std::max(most_vertices, object->vertex_count);
        }
        ++objects;
    }
    const size_t capacity = static_cast<size_t>(std::max<int64_t>(total, FACE_LIST_CAPACITY));
    face_state.face_list.resize(capacity);
    face_state.face_keys.resize(capacity);
    face_state.corners.resize(capacity);
    if (render_looks.function != nullptr) {
        face_state.face_pages.resize(capacity);
        face_state.face_clear.resize(capacity);
    }
    face_state.sort_items.resize(capacity);
    face_state.sort_entries.resize(capacity);
    face_state.tables.resize(objects);
    face_state.vertex_texels.resize(static_cast<size_t>(most_vertices));
    size_t ordinal = 0;
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        build_table(static_cast<const MeshObject*>(node->element), &face_state.tables[ordinal++]);
    }
}

void compute_view_normals(MeshObject* object) {
    const VertexFaceTable* table = nullptr;
    size_t ordinal = 0;
    const Scene* scene = scn_engine.scene;
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        if (node->element == object) {
            table = table_for(object, ordinal);
            break;
        }
        ++ordinal;
    }
    view_normals(object, table);
}

void prepare_faces() {
    face_state.count = 0;
    const Scene* scene = scn_engine.scene;
    if (scene == nullptr) return;
    const int32_t capacity = static_cast<int32_t>(face_state.face_list.size());
    size_t ordinal = 0;
    for (const WorldNode* node = scene->world_first; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        MeshObject* object = static_cast<MeshObject*>(node->element);
        const size_t this_ordinal = ordinal++;
        if (!has_geometry(object)) continue;
        if (render_looks.function != nullptr) {
            if (face_state.face_pages.size() < static_cast<size_t>(capacity)) return;
            const RenderObjectLooks* looks = render_looks.function(object, render_looks.context);
            if (looks != nullptr) gather_looked_object(object, *looks, this_ordinal, capacity);
            continue;
        }
        if ((object->flags & (OBJ_HIDDEN | OBJ_DISPLAY_HIDDEN)) == 0 && mapping_mode(object) == 1) {
            view_normals(object, table_for(object, this_ordinal));
        }
        const bool env = mapping_mode(object) == 1;
        const bool have_texels = object_texels(object, env);
        // Hidden objects are gathered and drawn like the others.
        for (int32_t f = 0; f < object->face_count; ++f) {
            // The list is sized to the scene at set-up; a scene that grew
            // since then loses its extra faces rather than overrunning it.
            if (face_state.count >= capacity) break;
            const int32_t k = face_state.count++;
            const Face& face = object->faces[f];
            face_state.face_keys[k] = face_key(face);
            face_state.face_list[k] = FaceEntry{f, k, object};
            gather_corners(object, face, env, have_texels, nullptr, nullptr, &face_state.corners[k]);
        }
    }
    if (face_state.count >= 2) sort_faces(0, face_state.count - 1);
}

void sort_faces(int32_t lo, int32_t hi) {
    const int32_t size = static_cast<int32_t>(std::min(face_state.face_keys.size(), face_state.face_list.size()));
    if (lo < 0 || hi >= size || lo >= hi) return;
    // The sort compares keys only; it moves (key, position) pairs, half the
    // size of a key and an entry, and the entries follow once at the end in
    // the order the pairs took. Scratch space comes from set-up; only a list
    // filled by hand, as in tests, may need it grown here.
    if (face_state.sort_items.size() < static_cast<size_t>(size)) face_state.sort_items.resize(size);
    if (face_state.sort_entries.size() < static_cast<size_t>(size)) face_state.sort_entries.resize(size);
    SortItem* items = face_state.sort_items.data();
    for (int32_t k = lo; k <= hi; ++k) items[k] = SortItem{face_state.face_keys[k], k};
    quicksort(items, lo, hi);
    FaceEntry* entries = face_state.sort_entries.data();
    for (int32_t k = lo; k <= hi; ++k) {
        face_state.face_keys[k] = items[k].key;
        entries[k] = face_state.face_list[items[k].position];
    }
    std::copy(entries + lo, entries + hi + 1, face_state.face_list.begin() + lo);
}

void draw_faces() {
    const Camera* camera = scn_engine.camera;
    if (camera == nullptr) return;
    const float scale_x = camera->scale_x;
    const float scale_y = camera->scale_y;
    const bool looked = render_looks.function != nullptr && face_state.face_pages.size() >= face_state.corners.size();
    if (face_state.count > 0 && !looked) prefetch_texture_pages(scn_engine.scene);
    for (int32_t k = face_state.count - 1; k >= 0; --k) {
        const FaceEntry entry = face_state.face_list[k];
        // The sorted list visits the corner records out of order: fetch
        // those of a face a few places on while this one is drawn, far
        // enough ahead for the load to arrive in time.
        if (k >= CORNER_PREFETCH_DISTANCE) {
            __builtin_prefetch(&face_state.corners[face_state.face_list[k - CORNER_PREFETCH_DISTANCE].corners]);
        }
        const MeshObject* object = entry.object;
        // Only ids 0..99 have a texture slot; other objects are not drawn,
        // but the keyboard is polled after their faces all the same. Faces
        // whose looks a program chose carry their page.
        if (looked && face_state.face_clear.size() > static_cast<size_t>(entry.corners) &&
            face_state.face_clear[entry.corners] > 0) {
            draw_dithered_face(face_state.corners[entry.corners].corner, scale_x, scale_y,
                               face_state.face_pages[entry.corners], face_state.face_clear[entry.corners]);
        } else if (looked) {
            draw_clipped_face_into(face_state.corners[entry.corners].corner, scale_x, scale_y,
                                   face_state.face_pages[entry.corners], render_buffer);
        } else if (object->id >= 0 && object->id < TEXTURE_SLOT_COUNT) {
            draw_clipped_face(face_state.corners[entry.corners].corner, scale_x, scale_y, object->id);
        }
        if (render_poll_hook != nullptr) render_poll_hook();
    }
}

void draw_clipped_face(const ClipVertex corners[3], float scale_x, float scale_y,
                       int32_t object_id) {
    if (object_id < 0 || object_id >= TEXTURE_SLOT_COUNT) return;
    const uint8_t* page = texture_slots[object_id].texels;
    if (page == nullptr) return;
    draw_clipped_face_into(corners, scale_x, scale_y, page, render_buffer);
}
