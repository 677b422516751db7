// The world half of the 3DS reader: mesh objects, materials, cameras and
// lights of the editor data, numbered in the order they are created.
//
// Data that names an element (colours, percentages, map fields, material and
// spot data, mesh data) is stored only when the current element is of the
// kind the data belongs to; otherwise it is passed over. Mesh data is taken
// only directly inside its triangle mesh (material groups inside its face
// list), so a stray chunk cannot fill an earlier object.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "scene/cpu_features.h"
#include "scene/io/bounded_read.h"
#include "scene/io/reader_3ds.h"
#include "scene/math/matrix_avx.h"

namespace {

// Chunk ids the handlers refer to.
constexpr uint16_t CHUNK_LIGHT = 0x4600;
constexpr uint16_t CHUNK_MESH = 0x4100;
constexpr uint16_t CHUNK_FACES = 0x4120;
constexpr uint16_t CHUNK_MAT_AMBIENT = 0xA010;
constexpr uint16_t CHUNK_MAT_DIFFUSE = 0xA020;
constexpr uint16_t CHUNK_MAT_SPECULAR = 0xA030;
constexpr uint16_t CHUNK_MAT_TEXTURE = 0xA200;
constexpr uint16_t CHUNK_MAT_BUMP = 0xA230;
constexpr uint16_t CHUNK_MAT_REFLECTION = 0xA220;
constexpr uint16_t CHUNK_MAT_OPACITY = 0xA210;
constexpr uint16_t CHUNK_AMBIENT_LIGHT = 0x2100;

template <typename T>
T* current_as(uint32_t type) {
    return scn_reader.current_type == type ? static_cast<T*>(scn_reader.current_element) : nullptr;
}

Material* current_material() { return current_as<Material>(WORLD_MATERIAL); }
Light* current_light() { return current_as<Light>(WORLD_LIGHT); }

// The current mesh object, when the chunk sits directly inside `container`.
MeshObject* current_mesh_in(uint16_t container) {
    if (scn_reader.container_id != container) return nullptr;
    return current_as<MeshObject>(WORLD_OBJECT);
}

// Creates an element in one block with its node, its name and `extra` zeroed
// bytes (in *rest), gives it the next id, appends it to the world list and
// makes it current. Null when out of memory.
template <typename T>
T* new_element(uint32_t type, const char* name, size_t extra = 0, void** rest = nullptr) {
    WorldNode* node = nullptr;
    T* element = static_cast<T*>(
        scn_add_world_block(type, sizeof(T), name, scn_reader.next_id, extra, &node, rest));
    if (!element) return nullptr;
    ++scn_reader.next_id;
    scn_reader.current_element = element;
    scn_reader.current_type = type;
    scn_reader.current_node = node;
    scn_reader.spare_vertices = nullptr;
    scn_reader.spare_faces = nullptr;
    scn_reader.points_at = scn_reader.pending_matrix_at = scn_reader.pending_mapping_at = SIZE_MAX;
    scn_reader.spare_files = nullptr;
    return element;
}

constexpr size_t round16(size_t n) { return (n + 15) & ~size_t{15}; }

// True when the chunks inside a face list, from `p` to `end`, are only
// material groups and smoothing groups, each inside the list: the walk then
// reads them as the list's own, makes no other element current and goes on
// right behind the list.
bool face_list_plain(const uint8_t* data, size_t p, size_t end) {
    while (end - p >= 6) {
        const uint16_t id = scn_load_u16(data + p);
        const uint32_t length = scn_load_u32(data + p + 2);
        if (length < 6 || length > end - p || (id != 0x4130 && id != 0x4150)) return false;
        p += length;
    }
    return true;
}

// What the chunk headers directly inside a triangle mesh tell before it is
// read: the counts of its first point list and first face list (0 for a list
// that is missing or cannot hold its count), so that the mesh's block can
// hold both arrays, and where the point list starts. The first mesh matrix
// and the first mapping list after that point list can be read with it, in
// one pass over the vertices, when only data that leaves this mesh the
// current element and the walk where it is stands between: vertex flags,
// mesh colours, mapping data, and a face list holding only its groups (its
// faces name vertices by number and never read where they are). A mapping
// list is read so only when it holds a coordinate for each point. Only
// headers are read here; the walk reads the chunks themselves.
struct MeshPlan {
    uint16_t points = 0, faces = 0;
    size_t points_at = SIZE_MAX, matrix_at = SIZE_MAX, mapping_at = SIZE_MAX;
};

MeshPlan plan_mesh(const SceneFile* f) {
    MeshPlan plan;
    bool seen_faces = false, open = false, seen_matrix = false, seen_mapping = false;
    size_t p = f->pos;
    while (!f->error && f->size - p >= 6) {
        const uint8_t* at = f->data + p;
        uint16_t id = scn_load_u16(at);
        uint32_t length = scn_load_u32(at + 2);
        if (length < 6 || length > f->size - p) break;
        if (id == 0x4110 && plan.points_at == SIZE_MAX) {
            plan.points_at = p;
            open = true;
            if (length >= 8) {
                uint16_t n = scn_load_u16(at + 6);
                if ((length - 8) / 12 >= n) plan.points = n;
            }
        } else if (open && id == 0x4160) {
            if (!seen_matrix && length >= 6 + 48) plan.matrix_at = p;
            seen_matrix = true;
        } else if (open && id == 0x4140) {
            if (!seen_mapping && plan.points > 0 && length >= 8) {
                uint16_t n = scn_load_u16(at + 6);
                if (n >= plan.points && (length - 8) / 8 >= n) plan.mapping_at = p;
            }
            seen_mapping = true;
        } else if (open && id == CHUNK_FACES) {
            const uint16_t n = length >= 8 ? scn_load_u16(at + 6) : 0;
            if (length < 8 || (length - 8) / 8 < n || !face_list_plain(f->data, p + 8 + size_t{n} * 8, p + length))
                open = false;
        } else if (open && id != 0x4111 && id != 0x4150 && id != 0x4165 && id != 0x4170) {
            open = false;  // something else first: what follows is read on its own
        }
        if (id == CHUNK_FACES && !seen_faces) {
            seen_faces = true;
            if (length >= 8) {
                uint16_t n = scn_load_u16(at + 6);
                if ((length - 8) / 8 >= n) plan.faces = n;
            }
        }
        p += length;
    }
    return plan;
}

// The cofactors of a 3x3 matrix (cof[r][c] belongs to entry r, c) and its
// determinant.
double cofactors(const double a[3][3], double cof[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    return a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
}

// Axes at right angles within the rounding of the floats a writer stores:
// the cosine of every pair's angle at most this. Real frames are either
// well inside it (below 1e-6) or well outside (1e-4 and more).
constexpr double kRightAngle = 1e-5;
// Axes so close to one plane (the volume they span against the product of
// their lengths) that no point can be brought back from the frame.
constexpr double kFlat = 1e-6;

// The local coordinates of an offset in a frame whose axes (the rows of m's
// linear part) are not at right angles: the true inverse of the map from
// local coordinates to the offset, the transpose of m's linear part. Its
// entry r, c is m's cofactor r, c over the determinant. False for a frame
// that flattens the points or whose inverse no float holds.
bool skewed_frame_inverse(const Matrix& m, Matrix* out) {
    double a[3][3], cof[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = m.m[r][c];
    const double det = cofactors(a, cof);
    double lengths = 1.0;
    for (int r = 0; r < 3; ++r) lengths *= std::sqrt(a[r][0] * a[r][0] + a[r][1] * a[r][1] + a[r][2] * a[r][2]);
    if (!std::isfinite(det) || !(std::fabs(det) > kFlat * lengths)) return false;
    Matrix inverse;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            inverse.m[r][c] = static_cast<float>(cof[r][c] / det);
            if (!std::isfinite(inverse.m[r][c])) return false;
        }
        inverse.m[r][3] = 0.0f;
    }
    *out = inverse;
    return true;
}

// True unless two of the axes (rows of the linear part) are clearly not at
// right angles. Rows that are zero, or not finite, count as at right angles:
// mat_inverse deals with them.
bool axes_at_right_angles(const Matrix& m) {
    for (int r = 0; r < 3; ++r) {
        const float* u = m.m[r];
        const float* v = m.m[(r + 1) % 3];
        const double dot = double(u[0]) * v[0] + double(u[1]) * v[1] + double(u[2]) * v[2];
        const double uu = double(u[0]) * u[0] + double(u[1]) * u[1] + double(u[2]) * u[2];
        const double vv = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
        if (dot * dot > kRightAngle * kRightAngle * uu * vv) return false;
    }
    return true;
}

// The mesh frame of a mesh matrix chunk's 48 bytes, made ready to apply: the
// nine floats of the axes row by row and the origin, brought into engine
// axes, the frame inverted. A point p goes to inverse (p - origin).
// Axes at right angles are inverted by mat_inverse (each axis over its
// squared length); a frame with a zero axis leaves the identity there (not
// an error). Axes that are not at right angles need the full inverse, which
// dividing by the lengths is not; a frame that flattens the points leaves
// the identity as well.
struct MeshFrame {
    Matrix inverse;
    Vec3 origin;
};

MeshFrame mesh_frame(const uint8_t* p) {
    Matrix m;
    mat_identity(&m);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m.m[row][col] = scn_load_float(p + 4 * (3 * row + col));
    MeshFrame frame;
    frame.origin.x = scn_load_float(p + 36);
    frame.origin.z = scn_load_float(p + 40);
    frame.origin.y = scn_load_float(p + 44);
    for (int row = 0; row < 3; ++row) {
        float t = m.m[row][1];
        m.m[row][1] = m.m[row][2];
        m.m[row][2] = t;
    }
    for (int col = 0; col < 4; ++col) {
        float t = m.m[1][col];
        m.m[1][col] = m.m[2][col];
        m.m[2][col] = t;
    }
    if (axes_at_right_angles(m)) {
        mat_inverse(&m, &m);
    } else if (!skewed_frame_inverse(m, &m)) {
        mat_identity(&m);
    }
    frame.inverse = m;
    return frame;
}

// One point moved by a frame, exactly as the frame's chunk moves a vertex.
inline Vec3 apply_frame(const MeshFrame& frame, const Vec3& point) {
    Vec3 relative{point.x - frame.origin.x, point.y - frame.origin.y, point.z - frame.origin.z};
    Vec3 moved;
    mat_transform_point(&frame.inverse, &relative, &moved);
    return moved;
}

// The way back: object space to the file's space (engine axes), the true
// inverse of the linear part the frame applies, with the origin as the
// translation. A frame that flattens the points has no way back; it gives the
// identity with the origin.
Matrix frame_to_file(const MeshFrame& frame) {
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = frame.inverse.m[r][c];
    double cof[3][3];
    const double det = cofactors(a, cof);
    Matrix out;
    mat_identity(&out);
    bool finite = det != 0.0 && std::isfinite(det);
    Matrix inv = out;
    for (int r = 0; r < 3 && finite; ++r)
        for (int c = 0; c < 3; ++c) {
            inv.m[r][c] = static_cast<float>(cof[c][r] / det);
            finite = finite && std::isfinite(inv.m[r][c]);
        }
    if (finite) out = inv;
    out.m[0][3] = frame.origin.x;
    out.m[1][3] = frame.origin.y;
    out.m[2][3] = frame.origin.z;
    return out;
}

// The offsets of the mesh matrix chunks that came before the current mesh's
// point list, in file order. Kept from load to load so that it rarely
// allocates; cleared for every new mesh.
std::vector<size_t> early_matrices;

// The bounding box of the positions, kept as the reader sets them: the box
// starts at the first position, and every later one lowers the minimum and
// raises the maximum per component (p < min ? p : min, as the SSE minimum
// gives it, NaN and the sign of zero included).
void store_box(MeshObject* object) {
    const Vertex* v = object->vertices;
    const int32_t count = object->vertex_count;
#if defined(__SSE2__)
    // A position and the float after it (inside the vertex) as one vector.
    auto load = [](const Vertex& vertex) { return _mm_loadu_ps(&vertex.position.x); };
    __m128 lo = load(v[0]), hi = lo;
    for (int32_t i = 1; i < count; ++i) {
        __m128 p = load(v[i]);
        lo = _mm_min_ps(p, lo);
        hi = _mm_max_ps(p, hi);
    }
    float l[4], h[4];
    _mm_storeu_ps(l, lo);
    _mm_storeu_ps(h, hi);
    object->box_min = Vec3{l[0], l[1], l[2]};
    object->box_max = Vec3{h[0], h[1], h[2]};
#else
    Vec3 lo = v[0].position, hi = lo;
    for (int32_t i = 1; i < count; ++i) {
        const Vec3& p = v[i].position;
        lo.x = p.x < lo.x ? p.x : lo.x;
        lo.y = p.y < lo.y ? p.y : lo.y;
        lo.z = p.z < lo.z ? p.z : lo.z;
        hi.x = p.x > hi.x ? p.x : hi.x;
        hi.y = p.y > hi.y ? p.y : hi.y;
        hi.z = p.z > hi.z ? p.z : hi.z;
    }
    object->box_min = lo;
    object->box_max = hi;
#endif
}

// Reads n points (file axes) into engine axes, each moved by the K frames in
// order.
template <int K>
void read_points(const uint8_t* p, int n, const MeshFrame* frames, Vertex* vertices) {
    MeshFrame local[K > 0 ? K : 1];
    for (int j = 0; j < K; ++j) local[j] = frames[j];
    for (int i = 0; i < n; ++i, p += 12) {
        Vec3 position{scn_load_float(p), scn_load_float(p + 8), scn_load_float(p + 4)};
        for (int j = 0; j < K; ++j) position = apply_frame(local[j], position);
        vertices[i] = Vertex{position, {}, {}, {}, 0.0f, 0.0f};
    }
}

#if defined(__SSE2__)
// The point list in SSE2: each point is one vector (x, y, z, 0), a frame two
// pairs of doubles (rows 0 and 1 side by side, row 2 beside a row of
// zeros), so a point is moved by six multiplications and six additions of
// pairs, each lane the same operations in the same order as
// mat_transform_point's.
struct PackedFrame {
    __m128d rows01[4];  // (m[0][c], m[1][c]) for c = 0..3
    __m128d row2[4];    // (m[2][c], 0)
    __m128 origin;      // (x, y, z, 0)
};

PackedFrame pack_frame(const MeshFrame& frame) {
    PackedFrame out;
    const Matrix& m = frame.inverse;
    for (int c = 0; c < 4; ++c) {
        out.rows01[c] = _mm_setr_pd(m.m[0][c], m.m[1][c]);
        out.row2[c] = _mm_setr_pd(m.m[2][c], 0.0);
    }
    out.origin = _mm_setr_ps(frame.origin.x, frame.origin.y, frame.origin.z, 0.0f);
    return out;
}

inline __m128 packed_apply(const PackedFrame& f, __m128 point) {
    const __m128 relative = _mm_sub_ps(point, f.origin);
    const __m128d xy = _mm_cvtps_pd(relative);
    const __m128d zw = _mm_cvtps_pd(_mm_movehl_ps(relative, relative));
    const __m128d x = _mm_unpacklo_pd(xy, xy), y = _mm_unpackhi_pd(xy, xy), z = _mm_unpacklo_pd(zw, zw);
    __m128d r01 = _mm_add_pd(_mm_mul_pd(f.rows01[0], x), _mm_mul_pd(f.rows01[1], y));
    r01 = _mm_add_pd(_mm_add_pd(r01, _mm_mul_pd(f.rows01[2], z)), f.rows01[3]);
    __m128d r2 = _mm_add_pd(_mm_mul_pd(f.row2[0], x), _mm_mul_pd(f.row2[1], y));
    r2 = _mm_add_pd(_mm_add_pd(r2, _mm_mul_pd(f.row2[2], z)), f.row2[3]);
    return _mm_movelh_ps(_mm_cvtpd_ps(r01), _mm_cvtpd_ps(r2));
}

// Eight and four bytes of the file as the low lanes of a vector (the rest
// zero), at any address: the file's lists start at any byte.
inline __m128 load_two_floats(const uint8_t* p) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m128 load_one_float(const uint8_t* p) {
    int32_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return _mm_castsi128_ps(_mm_cvtsi32_si128(bits));
}

inline uint32_t float_bits(float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return u;
}

// Large point lists are written past the cache: a vertex array that does not
// fit in it would otherwise be read in from memory line by line only to be
// overwritten whole. Two vertices are 112 bytes, seven aligned 16-byte
// stores.
constexpr size_t kStreamLeast = 1u << 20;
static_assert(sizeof(Vertex) == 56, "two vertices are seven 16-byte stores");

// A frame whose inverse is the identity with +0 everywhere off the diagonal
// and a translation of +0 only moves a point by its origin: for a point p
// whose coordinates after the subtraction are finite, the products with zero
// are zeros and each row's sum is (p - origin) + 0 exactly, which only turns
// -0 into +0. Most writers' frames are such shifts (or the identity).
bool frame_is_shift(const MeshFrame& frame) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            if (float_bits(frame.inverse.m[r][c]) != float_bits(r == c ? 1.0f : 0.0f)) return false;
        if (float_bits(frame.inverse.m[r][3]) != 0) return false;
    }
    return true;
}

// Marks in *not_finite the lanes of v that are not finite.
inline void note_not_finite(__m128 v, __m128* not_finite) {
    const __m128 times_zero = _mm_mul_ps(v, _mm_setzero_ps());  // NaN where v is not finite
    *not_finite = _mm_or_ps(*not_finite, _mm_cmpunord_ps(times_zero, times_zero));
}

inline __m128 keep_xyz(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))); }

// How a list's points are moved into place: each of these takes the file's
// point as (x, z, y, 0), gives the engine's with a last lane of +0, and
// marks the lanes that are not finite.

// A shift (frame_is_shift), p - origin + 0; the point after the subtraction
// is the one that must be finite.
struct ShiftMove {
    __m128 origin;
    __attribute__((always_inline)) __m128 operator()(__m128 v, __m128* not_finite) const {
        v = _mm_sub_ps(v, origin);
        note_not_finite(v, not_finite);
        return _mm_add_ps(v, _mm_setzero_ps());
    }
};

// K frames one after another (none: the point as the file gives it).
template <int K>
struct FramesMove {
    PackedFrame frames[K > 0 ? K : 1];
    __attribute__((always_inline)) __m128 operator()(__m128 v, __m128* not_finite) const {
        for (int j = 0; j < K; ++j) v = packed_apply(frames[j], v);
        v = keep_xyz(v);
        note_not_finite(v, not_finite);
        return v;
    }
};

#ifdef SCN_MATRIX_AVX
// One frame four doubles at a time on the processors that have AVX, the
// lanes making packed_apply's products and sums in the same order. It is
// made and inlined only in AVX code (read_points_avx).
struct AvxFrameMove {
    MatrixColumns inverse;
    __m128 origin;
    __attribute__((target("avx"))) __m128 operator()(__m128 v, __m128* not_finite) const {
        const __m128 moved = keep_xyz(mat_columns_apply(inverse, _mm_sub_ps(v, origin)));
        note_not_finite(moved, not_finite);
        return moved;
    }
};
#endif

// Reads n points (at least one) into engine axes, each moved by `move`,
// writes every field of their vertices and gives the object their box, made
// in the same pass. Gives whether every point was finite; for a shift, false
// means the list is to be read again by the frame in full.
template <bool Stream, bool Mapped, class Move>
__attribute__((always_inline)) inline bool read_points_with(const Move& move, const uint8_t* p, int n,
                                                            const uint8_t* uv, Vertex* vertices,
                                                            MeshObject* object) {
    const __m128 zero = _mm_setzero_ps();
    __m128 not_finite = zero;
    // The file's x, y, z as (x, z, y, 0): eight bytes and four, never past
    // the point.
    auto point = [&](int i) __attribute__((always_inline)) {
        const uint8_t* at = p + 12 * size_t(i);
        const __m128 xy = load_two_floats(at);
        const __m128 z = load_one_float(at + 8);
        return move(_mm_unpacklo_ps(xy, z), &not_finite);
    };
    // The mapping coordinates of a point in texels as (u, v, 0, 0), or zeros.
    const __m128 texels = _mm_set1_ps(256.0f);
    auto mapping = [&](int i) __attribute__((always_inline)) {
        if constexpr (Mapped)
            return _mm_mul_ps(load_two_floats(uv + 8 * size_t(i)), texels);
        else
            return zero;
    };
    auto store_one = [&](float* out, __m128 v, __m128 t) __attribute__((always_inline)) {
        _mm_storeu_ps(out, v);
        _mm_storeu_ps(out + 4, zero);
        _mm_storeu_ps(out + 8, zero);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 12), t);
    };
    // Two boxes, of the even and of the odd vertices, so that each vertex
    // waits for half as many minimums; both start at the first vertex.
    const __m128 first = point(0);
    __m128 lo0 = first, hi0 = first, lo1 = first, hi1 = first;
    float* out = &vertices[0].position.x;
    int i = 0;
    for (; i + 1 < n; i += 2, out += 28) {
        const __m128 a = i == 0 ? first : point(i);
        const __m128 b = point(i + 1);
        lo0 = _mm_min_ps(a, lo0);
        hi0 = _mm_max_ps(a, hi0);
        lo1 = _mm_min_ps(b, lo1);
        hi1 = _mm_max_ps(b, hi1);
        const __m128 ta = mapping(i), tb = mapping(i + 1);
        if constexpr (Stream) {
            _mm_stream_ps(out, a);
            _mm_stream_ps(out + 4, zero);
            _mm_stream_ps(out + 8, zero);
            _mm_stream_ps(out + 12, _mm_movelh_ps(ta, b));
            _mm_stream_ps(out + 16, _mm_shuffle_ps(b, zero, _MM_SHUFFLE(0, 0, 3, 2)));
            _mm_stream_ps(out + 20, zero);
            _mm_stream_ps(out + 24, _mm_movelh_ps(zero, tb));
        } else {
            store_one(out, a, ta);
            store_one(out + 14, b, tb);
        }
    }
    if constexpr (Stream) _mm_sfence();
    if (i < n) {
        const __m128 a = i == 0 ? first : point(i);
        store_one(out, a, mapping(i));
        lo0 = _mm_min_ps(a, lo0);
        hi0 = _mm_max_ps(a, hi0);
    }
    const bool finite = _mm_movemask_ps(not_finite) == 0;
    // The transformed points were written as +0, which is what the all-zero
    // matrix of an object that nothing places gives finite points.
    object->transformed_is_zero = finite;
    // The two boxes joined give the box of the vertices in order but where
    // both halves end at zeros of different signs: in order, the first of
    // them would stay, which only the vertices in order tell.
    float l0[4], l1[4], h0[4], h1[4];
    _mm_storeu_ps(l0, lo0);
    _mm_storeu_ps(l1, lo1);
    _mm_storeu_ps(h0, hi0);
    _mm_storeu_ps(h1, hi1);
    for (int c = 0; c < 3; ++c) {
        if ((l0[c] == l1[c] && float_bits(l0[c]) != float_bits(l1[c])) ||
            (h0[c] == h1[c] && float_bits(h0[c]) != float_bits(h1[c]))) {
            store_box(object);
            return finite;
        }
    }
    _mm_storeu_ps(l0, _mm_min_ps(lo1, lo0));
    _mm_storeu_ps(h0, _mm_max_ps(hi1, hi0));
    object->box_min = Vec3{l0[0], l0[1], l0[2]};
    object->box_max = Vec3{h0[0], h0[1], h0[2]};
    return finite;
}

#ifdef SCN_MATRIX_AVX
template <bool Stream, bool Mapped>
__attribute__((target("avx"))) void read_points_avx(const uint8_t* p, int n, const MeshFrame& frame,
                                                    const uint8_t* uv, Vertex* vertices, MeshObject* object) {
    AvxFrameMove move;
    mat_columns(frame.inverse, &move.inverse);
    move.origin = _mm_setr_ps(frame.origin.x, frame.origin.y, frame.origin.z, 0.0f);
    read_points_with<Stream, Mapped>(move, p, n, uv, vertices, object);
}
#endif

template <int K, bool Stream, bool Mapped>
void read_points_moved(const uint8_t* p, int n, const MeshFrame* frames, const uint8_t* uv,
                       Vertex* vertices, MeshObject* object) {
    FramesMove<K> move;
    for (int j = 0; j < K; ++j) move.frames[j] = pack_frame(frames[j]);
    if constexpr (K == 1) {
        if (frame_is_shift(frames[0]) &&
            read_points_with<Stream, Mapped>(ShiftMove{move.frames[0].origin}, p, n, uv, vertices, object))
            return;
#ifdef SCN_MATRIX_AVX
        if (scn_cpu_has_avx()) {
            read_points_avx<Stream, Mapped>(p, n, frames[0], uv, vertices, object);
            return;
        }
#endif
    }
    read_points_with<Stream, Mapped>(move, p, n, uv, vertices, object);
}

// Reads the points as above; `uv`, when not null, holds at least n mapping
// coordinates, given to the vertices in the same pass.
template <int K>
void read_points_packed(const uint8_t* p, int n, const MeshFrame* frames, const uint8_t* uv,
                        Vertex* vertices, MeshObject* object) {
    const bool stream = size_t(n) * sizeof(Vertex) >= kStreamLeast &&
                        (reinterpret_cast<uintptr_t>(vertices) & 15) == 0;
    if (stream) {
        if (uv)
            read_points_moved<K, true, true>(p, n, frames, uv, vertices, object);
        else
            read_points_moved<K, true, false>(p, n, frames, uv, vertices, object);
    } else {
        if (uv)
            read_points_moved<K, false, true>(p, n, frames, uv, vertices, object);
        else
            read_points_moved<K, false, false>(p, n, frames, uv, vertices, object);
    }
}
#endif

// Moves every vertex of the object by the frame.
void move_points(const MeshFrame& frame, MeshObject* object) {
    object->transformed_is_zero = false;
    Vertex* vertices = object->vertices;
    for (int i = 0; i < object->vertex_count; ++i)
        vertices[i].position = apply_frame(frame, vertices[i].position);
}

SceneError named_object(SceneFile* f) { return scn_3ds_read_name(f); }

// The object, its name and room for its point and face lists are one block.
SceneError triangle_mesh(SceneFile* f) {
    const MeshPlan plan = plan_mesh(f);
    const uint16_t points = plan.points, faces = plan.faces;
    const size_t faces_at = round16(size_t{points} * sizeof(Vertex));
    void* rest = nullptr;
    MeshObject* object = new_element<MeshObject>(WORLD_OBJECT, scn_reader.name_buffer,
                                                 faces_at + size_t{faces} * sizeof(Face), &rest);
    if (!object) return SCN_ERR_MEMORY;
    object->parent = -1;
    mat_identity(&object->mesh_matrix);
    early_matrices.clear();
    char* room = static_cast<char*>(rest);
    if (points) scn_reader.spare_vertices = reinterpret_cast<Vertex*>(room);
    if (faces) scn_reader.spare_faces = reinterpret_cast<Face*>(room + faces_at);
    scn_reader.spare_vertex_count = points;
    scn_reader.spare_face_count = faces;
    scn_reader.points_at = plan.points_at;
    scn_reader.pending_matrix_at = plan.matrix_at;
    scn_reader.pending_mapping_at = plan.mapping_at;
    return SCN_OK;
}

SceneError point_list(SceneFile* f) {
    MeshObject* object = current_mesh_in(CHUNK_MESH);
    if (!object) return SCN_OK;
    uint16_t n = scn_read_u16(f);
    if (f->error) return SCN_ERR_CORRUPT;
    if (scn_file_left(f) < size_t{n} * 12) return SCN_ERR_CORRUPT;
    // A second point list would leave the faces pointing at a freed array:
    // the first one stays. An empty list leaves the mesh without points.
    if (object->vertices) {
        scn_3ds_note(SCN_NOTE_SECOND_LIST, object->name);
        return SCN_OK;
    }
    if (n == 0) {
        scn_3ds_note(SCN_NOTE_EMPTY_MESH, object->name);
        return SCN_OK;
    }
    // The room in the object's block when the header count it was made for
    // is this one; otherwise an array of its own.
    Vertex* vertices = scn_reader.spare_vertices;
    if (vertices && scn_reader.spare_vertex_count == n)
        scn_reader.spare_vertices = nullptr;
    else
        vertices = scn_io_new<Vertex>(n);
    if (!vertices) return SCN_ERR_MEMORY;
    object->vertices = vertices;
    object->vertex_count = n;
    // Every field is written: the room in the block is not cleared. The
    // matrices read before the points, then the one the plan found right
    // after them, are applied to each point as it is read, exactly as each
    // chunk would apply it to the points read before it. More than two are
    // applied one after another over the array.
    const uint8_t* p = f->data + f->pos;
    const bool planned = f->pos - 8 == scn_reader.points_at;
    const bool follows = planned && scn_reader.pending_matrix_at != SIZE_MAX;
    const size_t fused = early_matrices.size() + (follows ? 1 : 0);
    MeshFrame frames[2];
    int k = 0;
    if (fused <= 2) {
        for (size_t at : early_matrices) frames[k++] = mesh_frame(f->data + at + 6);
        if (follows) {
            frames[k++] = mesh_frame(f->data + scn_reader.pending_matrix_at + 6);
            scn_reader.applied_matrix_at = scn_reader.pending_matrix_at;
        }
    }
    bool boxed = false;
#if defined(__SSE2__)
    if (fused <= 2) {
        // The planned mapping list holds at least n coordinates.
        const uint8_t* uv = nullptr;
        if (planned && scn_reader.pending_mapping_at != SIZE_MAX) {
            uv = f->data + scn_reader.pending_mapping_at + 8;
            scn_reader.applied_mapping_at = scn_reader.pending_mapping_at;
        }
        switch (k) {
            case 0: read_points_packed<0>(p, n, frames, uv, vertices, object); break;
            case 1: read_points_packed<1>(p, n, frames, uv, vertices, object); break;
            default: read_points_packed<2>(p, n, frames, uv, vertices, object); break;
        }
        boxed = true;
    }
#endif
    if (!boxed) {
        switch (k) {
            case 0: read_points<0>(p, n, frames, vertices); break;
            case 1: read_points<1>(p, n, frames, vertices); break;
            default: read_points<2>(p, n, frames, vertices); break;
        }
        if (fused > 2) {
            for (size_t at : early_matrices) move_points(mesh_frame(f->data + at + 6), object);
        }
        store_box(object);
    }
    early_matrices.clear();
    scn_reader.pending_matrix_at = scn_reader.pending_mapping_at = SIZE_MAX;
    f->pos += size_t{n} * 12;
    return SCN_OK;
}

// The face list being read: its object, how many faces the file gives in it,
// and, once a face has been left out, where the kept place of each of them
// starts in face_remap (-1: left out). Material groups, which index the
// list as the file gives it, go through it. The places stay until the end
// of the load, for the groups resolved then.
MeshObject* face_list_object = nullptr;
uint32_t face_list_count = 0;
size_t face_list_remap = SIZE_MAX;
std::vector<int32_t> face_remap;

// The material group whose material the faces of its list took as they were
// written (its chunk's offset; SIZE_MAX for none): when the walk reaches it,
// it has nothing left to give.
size_t given_group_at = SIZE_MAX;

#if defined(__SSE2__) && UINTPTR_MAX == UINT64_MAX
// Whether the n 16-bit numbers at p are 0, 1, ..., n - 1: sixteen at a time
// against a counter (n is below 65536, so no lane wraps).
bool counts_up(const uint8_t* p, uint32_t n) {
    __m128i want_lo = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i want_hi = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i sixteen = _mm_set1_epi16(16);
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16, p += 32) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(lo, want_lo), _mm_cmpeq_epi16(hi, want_hi));
        if (_mm_movemask_epi8(same) != 0xFFFF) return false;
        want_lo = _mm_add_epi16(want_lo, sixteen);
        want_hi = _mm_add_epi16(want_hi, sixteen);
    }
    for (; i < n; ++i, p += 2)
        if (scn_load_u16(p) != i) return false;
    return true;
}

// The material of a face list's first material group when that group lists
// every face of the list in order and names a material the file has given
// already, as most writers give a mesh of one material; null otherwise
// (*group_at: the group's chunk). `f` stands just behind the faces, where
// the list's own chunks start. *no_groups tells that the list has no
// material group at all. Only looks: the walk reads the group later.
Material* material_of_whole_list(const SceneFile* f, uint16_t n, size_t* group_at, bool* no_groups) {
    *no_groups = false;
    for (size_t p = f->pos; f->size - p >= 6;) {
        const uint8_t* at = f->data + p;
        const uint16_t id = scn_load_u16(at);
        const uint32_t length = scn_load_u32(at + 2);
        if (length < 6 || length > f->size - p) return nullptr;
        if (id == 0x4150) {
            p += length;
            continue;
        }
        if (id != 0x4130) return nullptr;  // the walk may make another element current first
        SceneFile group{f->data, p + length, p + 6, false};
        char name[SCN_NAME_MAX + 1];
        std::memcpy(name, scn_reader.name_buffer, sizeof name);
        WorldNode* node = nullptr;
        if (scn_3ds_read_name(&group) == SCN_OK) scn_find_by_name(scn_reader.name_buffer, &node);
        std::memcpy(scn_reader.name_buffer, name, sizeof name);
        if (!node || node->type != WORLD_MATERIAL || !node->element) return nullptr;
        if (scn_file_left(&group) < 2 + size_t{n} * 2) return nullptr;
        const uint8_t* indices = group.data + group.pos;
        if (scn_load_u16(indices) != n || !counts_up(indices + 2, n)) return nullptr;
        *group_at = p;
        return static_cast<Material*>(node->element);
    }
    *no_groups = true;
    return nullptr;
}
#endif

// The faces before `first_dropped` were all kept in place.
bool start_face_remap(int first_dropped) {
    try {
        face_list_remap = face_remap.size();
        face_remap.resize(face_remap.size() + face_list_count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < first_dropped; ++i) face_remap[face_list_remap + i] = i;
    return true;
}

#if defined(__SSE2__) && UINTPTR_MAX == UINT64_MAX
// Writes the faces of the list one 80-byte face after another from
// registers: the three indices and the wrap flags, the material's id, the
// three vertex pointers (index x 56 + the array, two at a time) and the
// material (null: none yet, id 0), the rest zero. Stops at the first face
// naming a missing vertex and gives how many it wrote; the caller goes on
// from there one face at a time.
static_assert(sizeof(Face) == 80 && offsetof(Face, flags) == 12 && offsetof(Face, material_id) == 16 &&
                  offsetof(Face, va) == 24 && offsetof(Face, vb) == 32 && offsetof(Face, vc) == 40 &&
                  offsetof(Face, material) == 48,
              "the face layout the packed writer fills");
static_assert(FACE_WRAP_U == 1 && FACE_WRAP_V == 2, "the file's flags 0x8 and 0x10 shifted down by 3");

template <bool Stream>
int write_faces_packed(const uint8_t* p, int n, Vertex* vertices, uint32_t vertex_count, Face* faces,
                       const Material* material) {
    const __m128i zero = _mm_setzero_si128();
    // The material id beside the first pointer, the material before the normal.
    const __m128i id = _mm_cvtsi32_si128(material ? material->id : 0);
    const __m128i tail = _mm_cvtsi64_si128(static_cast<int64_t>(reinterpret_cast<uintptr_t>(material)));
    const __m128i limit = _mm_set1_epi32(static_cast<int32_t>(vertex_count));
    const __m128i base = _mm_set1_epi64x(static_cast<int64_t>(reinterpret_cast<uintptr_t>(vertices)));
    const __m128i stride = _mm_set1_epi32(static_cast<int32_t>(sizeof(Vertex)));
    const __m128i indices_only = _mm_setr_epi32(-1, -1, -1, 0);
    const __m128i wrap_only = _mm_setr_epi32(0, 0, 0, 3);
    // Past the cache for a large list that nothing reads again during the
    // load (as with the points); the list's start is then 16-byte aligned.
    auto store = [](__m128i* at, __m128i v) __attribute__((always_inline)) {
        if constexpr (Stream)
            _mm_stream_si128(at, v);
        else
            _mm_storeu_si128(at, v);
    };
    char* out = reinterpret_cast<char*>(faces);
    for (int i = 0; i < n; ++i, p += 8, out += sizeof(Face)) {
        // a, b, c and the flags, each widened to 32 bits.
        const __m128i w = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(w, limit))) & 7) != 7) {
            if constexpr (Stream) _mm_sfence();
            return i;
        }
        const __m128i head = _mm_or_si128(_mm_and_si128(w, indices_only),
                                          _mm_and_si128(_mm_srli_epi32(w, 3), wrap_only));
        const __m128i ab = _mm_add_epi64(
            _mm_mul_epu32(_mm_shuffle_epi32(w, _MM_SHUFFLE(3, 1, 3, 0)), stride), base);  // va, vb
        const __m128i cc = _mm_add_epi64(
            _mm_mul_epu32(_mm_shuffle_epi32(w, _MM_SHUFFLE(3, 2, 3, 2)), stride), base);  // vc, vc
        store(reinterpret_cast<__m128i*>(out), head);
        store(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_slli_si128(ab, 8), id));
        store(reinterpret_cast<__m128i*>(out + 32), _mm_unpackhi_epi64(ab, cc));
        store(reinterpret_cast<__m128i*>(out + 48), tail);
        store(reinterpret_cast<__m128i*>(out + 64), zero);
    }
    if constexpr (Stream) _mm_sfence();
    return n;
}
#endif

SceneError face_list(SceneFile* f) {
    MeshObject* object = current_mesh_in(CHUNK_MESH);
    if (!object) return SCN_OK;
    uint16_t n = scn_read_u16(f);
    if (f->error) return SCN_ERR_CORRUPT;
    if (scn_file_left(f) < size_t{n} * 8) return SCN_ERR_CORRUPT;
    const uint8_t* p = f->data + f->pos;
    f->pos += size_t{n} * 8;  // the material groups follow
    // The material groups inside refer to the faces of this list by their
    // place in it, whatever is kept of it.
    face_list_object = object;
    face_list_count = n;
    face_list_remap = SIZE_MAX;
    if (object->faces) {
        scn_3ds_note(SCN_NOTE_SECOND_LIST, object->name);
        face_list_object = nullptr;
        return SCN_OK;
    }
    if (n == 0) {
        scn_3ds_note(SCN_NOTE_EMPTY_MESH, object->name);
        return SCN_OK;
    }
    if (!object->vertices) {
        scn_3ds_note(SCN_NOTE_FACES_NO_POINTS, object->name);
        face_list_count = 0;
        return SCN_OK;
    }
    Face* faces = scn_reader.spare_faces;
    if (faces && scn_reader.spare_face_count == n)
        scn_reader.spare_faces = nullptr;
    else
        faces = scn_io_new<Face>(n);
    if (!faces) return SCN_ERR_MEMORY;
    object->faces = faces;
    object->face_count = n;
    Vertex* vertices = object->vertices;
    uint32_t vertex_count = static_cast<uint32_t>(object->vertex_count);
    // Every field is written: the room in the block is not cleared. A face
    // that names a missing vertex is left out; from the first one on, the
    // place of every face in the list is kept for the material groups.
    int kept = 0;
    int i = 0;
#if defined(__SSE2__) && UINTPTR_MAX == UINT64_MAX
    size_t group_at = SIZE_MAX;
    bool no_groups = false;
    // The list's own chunks are walked unless it sits too deep for that.
    const bool inside_walked = scn_reader.depth < SCN_MAX_CHUNK_DEPTH;
    const Material* material = inside_walked ? material_of_whole_list(f, n, &group_at, &no_groups) : nullptr;
    const bool stream = (material || no_groups) && size_t{n} * sizeof(Face) >= kStreamLeast &&
                        (reinterpret_cast<uintptr_t>(faces) & 15) == 0;
    kept = i = stream ? write_faces_packed<true>(p, n, vertices, vertex_count, faces, material)
                      : write_faces_packed<false>(p, n, vertices, vertex_count, faces, material);
    p += 8 * size_t(i);
    // A face left out moves the places of the faces after it: the group
    // then gives its material as it would have.
    if (material && i == n) given_group_at = group_at;
#endif
    for (; i < n; ++i, p += 8) {
        uint16_t a = scn_load_u16(p);
        uint16_t b = scn_load_u16(p + 2);
        uint16_t c = scn_load_u16(p + 4);
        uint16_t flags = scn_load_u16(p + 6);
        if (a >= vertex_count || b >= vertex_count || c >= vertex_count) {
            if (face_list_remap == SIZE_MAX && !start_face_remap(i)) return SCN_ERR_MEMORY;
            face_remap[face_list_remap + i] = -1;
            continue;
        }
        if (face_list_remap != SIZE_MAX) face_remap[face_list_remap + i] = kept;
        const uint32_t wrap = ((flags & 0x08) ? FACE_WRAP_U : 0u) | ((flags & 0x10) ? FACE_WRAP_V : 0u);
        faces[kept++] = Face{a, b, c, wrap, 0, &vertices[a], &vertices[b], &vertices[c], nullptr, {}, {}};
    }
    object->face_count = kept;
    if (kept != n) scn_3ds_note(SCN_NOTE_FACE_INDEX, object->name);
    return SCN_OK;
}

// Smoothing groups: one 32-bit group mask per face of the face list it sits
// in, as the file gives the list; the count is the list's, not written in
// the chunk. The masks of faces left out go with them. A chunk cut short
// gives the faces it has no mask for none (0, a hard edge); a second one
// replaces the first. Inside a face list that was itself left out (a second
// one) the masks are not this object's.
SceneError smoothing_groups(SceneFile* f) {
    MeshObject* object = current_mesh_in(CHUNK_FACES);
    if (!object || object != face_list_object || !object->faces || object->face_count <= 0) return SCN_OK;
    const size_t count = static_cast<size_t>(object->face_count);
    if (!object->smoothing) {
        object->smoothing = scn_io_new<uint32_t>(count);
        if (!object->smoothing) return SCN_ERR_MEMORY;
    }
    const bool remapped = face_list_remap != SIZE_MAX;
    const size_t listed = remapped ? face_list_count : count;
    const size_t given = std::min(listed, scn_file_left(f) / 4);
    const uint8_t* p = f->data + f->pos;
    for (size_t i = 0; i < count; ++i) object->smoothing[i] = 0;
    for (size_t i = 0; i < given; ++i) {
        size_t at = i;
        if (remapped) {
            const int32_t kept = face_remap[face_list_remap + i];
            if (kept < 0) continue;
            at = static_cast<size_t>(kept);
        }
        object->smoothing[at] = scn_load_u32(p + 4 * i);
    }
    f->pos += given * 4;
    return SCN_OK;
}

// A material group whose faces get their material at the end of the load:
// one naming an element the file has not given yet (writers that put the
// materials after the meshes), and every later group of the same object, so
// that a face in two groups keeps the one the file gives last. `material`
// is the element a group found when it was read; null for a name still to
// be looked up. The indices have been checked against the face count.
struct PendingGroup {
    MeshObject* object;
    Material* material;
    const uint8_t* indices;
    uint16_t count;
    uint32_t listed;  // faces the file gives in the object's face list
    size_t remap;     // kept places of those faces in face_remap; SIZE_MAX: all kept in place
    size_t at;        // the group's chunk, for the note when no material has its name
    char name[SCN_NAME_MAX + 1];
};

// Kept from load to load so that it rarely allocates; cleared for every
// world load.
std::vector<PendingGroup> pending_groups;

// Gives the material to the faces the group lists (their places in the face
// list as the file gives it); places past the list or of faces left out are
// passed over.
void give_material(MeshObject* object, const uint8_t* p, uint16_t n, uint32_t listed, size_t remap,
                   Material* material) {
    const int32_t id = material->id;
    for (int i = 0; i < n; ++i, p += 2) {
        uint32_t index = scn_load_u16(p);
        if (index >= listed) continue;
        if (remap != SIZE_MAX) {
            int32_t kept = face_remap[remap + index];
            if (kept < 0) continue;
            index = static_cast<uint32_t>(kept);
        }
        object->faces[index].material_id = id;
        object->faces[index].material = material;
    }
}

SceneError material_group(SceneFile* f) {
    MeshObject* object = current_mesh_in(CHUNK_FACES);
    if (!object) return SCN_OK;
    SceneError result = scn_3ds_read_name(f);
    if (result != SCN_OK) return result;
    uint16_t n = scn_read_u16(f);
    if (f->error) return SCN_ERR_CORRUPT;
    if (scn_file_left(f) < size_t{n} * 2) return SCN_ERR_CORRUPT;
    const uint8_t* p = f->data + f->pos;
    f->pos += size_t{n} * 2;
    // The face list this group sits in (none: a second list, left out).
    if (face_list_object != object) return SCN_OK;
    // Its faces have their material already, and it names each of them once,
    // in order: nothing to check or give.
    if (scn_reader.chunk_at == given_group_at) return SCN_OK;
    const uint32_t listed = face_list_count;
    for (int i = 0; i < n; ++i) {
        if (scn_load_u16(p + 2 * i) >= listed) {
            scn_3ds_note(SCN_NOTE_GROUP_INDEX, object->name);
            break;
        }
    }
    WorldNode* node = nullptr;
    scn_find_by_name(scn_reader.name_buffer, &node);
    // A group naming a camera, light or object gives its faces no material.
    if (node && node->type != WORLD_MATERIAL) return SCN_OK;
    Material* material = node ? static_cast<Material*>(node->element) : nullptr;
    const bool after_pending = !pending_groups.empty() && pending_groups.back().object == object;
    if (material && !after_pending) {
        give_material(object, p, n, listed, face_list_remap, material);
        return SCN_OK;
    }
    // The name may come later in the file, or an earlier group of this
    // object still waits for its material.
    try {
        pending_groups.push_back(
            PendingGroup{object, material, p, n, listed, face_list_remap, scn_reader.chunk_at, {}});
    } catch (const std::bad_alloc&) {
        return SCN_ERR_MEMORY;
    }
    std::memcpy(pending_groups.back().name, scn_reader.name_buffer, sizeof pending_groups.back().name);
    return SCN_OK;
}

// The groups left for the end of the load, in file order: a name is looked
// up in the whole world now (the first element with it wins). A name that no
// element has leaves the group's faces without a material, noted.
SceneError resolve_pending_groups() {
    for (PendingGroup& group : pending_groups) {
        Material* material = group.material;
        if (!material) {
            WorldNode* node = nullptr;
            if (scn_find_by_name(group.name, &node) != SCN_OK || !node) {
                scn_note_add(SCN_NOTE_MATERIAL_MISSING, 0x4130, group.at, group.name);
                continue;
            }
            if (node->type != WORLD_MATERIAL) continue;
            material = static_cast<Material*>(node->element);
        }
        give_material(group.object, group.indices, group.count, group.listed, group.remap, material);
    }
    return SCN_OK;
}

SceneError mapping_list(SceneFile* f) {
    MeshObject* object = current_mesh_in(CHUNK_MESH);
    if (!object) return SCN_OK;
    uint16_t n = scn_read_u16(f);
    if (f->error) return SCN_ERR_CORRUPT;
    if (scn_file_left(f) < size_t{n} * 8) return SCN_ERR_CORRUPT;
    // Coordinates beyond the vertex count are present but have no vertex;
    // before the point list none has one. The list the point list read
    // already has nothing left to give.
    int kept = n < object->vertex_count ? n : object->vertex_count;
    if (f->pos - 8 == scn_reader.applied_mapping_at) kept = 0;
    const uint8_t* p = f->data + f->pos;
    for (int i = 0; i < kept; ++i, p += 8) {
        object->vertices[i].u = scn_load_float(p) * 256.0f;
        object->vertices[i].v = scn_load_float(p + 4) * 256.0f;
    }
    f->pos += size_t{n} * 8;
    return SCN_OK;
}

// Moves the vertices read so far into the object's local axes: the frame is
// read row by row with its origin, brought into engine axes, inverted, and
// applied to every vertex relative to the origin. A matrix before the point
// list is kept for the points to come; the matrix that the point list has
// applied already only has its bytes checked. Either way the object keeps
// the way back to the file's space.
SceneError mesh_matrix(SceneFile* f) {
    MeshObject* object = current_mesh_in(CHUNK_MESH);
    if (!object) return SCN_OK;
    if (scn_file_left(f) < 48) {
        f->error = true;
        return SCN_ERR_CORRUPT;
    }
    const size_t at = f->pos - 6;
    const MeshFrame frame = mesh_frame(f->data + f->pos);
    f->pos += 48;
    const Matrix to_file = frame_to_file(frame);
    mat_multiply(&object->mesh_matrix, &to_file, &object->mesh_matrix);
    if (!object->vertices) {
        try {
            early_matrices.push_back(at);
        } catch (const std::bad_alloc&) {
            return SCN_ERR_MEMORY;
        }
        return SCN_OK;
    }
    if (at == scn_reader.applied_matrix_at) return SCN_OK;
    move_points(frame, object);
    store_box(object);
    return SCN_OK;
}

SceneError light(SceneFile* f) {
    Vec3 position;
    scn_read_vec3_swapped(f, &position);
    if (f->error) return SCN_ERR_CORRUPT;
    Light* l = new_element<Light>(WORLD_LIGHT, scn_reader.name_buffer);
    if (!l) return SCN_ERR_MEMORY;
    l->kind = LIGHT_OMNI;
    l->position = position;
    l->parent = -1;
    l->target_parent = -1;
    return SCN_OK;
}

// The light's switches and numbers, taken only directly inside the light.
Light* light_in_chunk() {
    return scn_reader.container_id == CHUNK_LIGHT ? current_light() : nullptr;
}

template <uint32_t Flag>
SceneError light_flag(SceneFile*) {
    if (Light* l = light_in_chunk()) l->flags |= Flag;
    return SCN_OK;
}

template <float Light::*Field, uint32_t Flag>
SceneError light_float(SceneFile* f) {
    float value = scn_read_float(f);
    if (f->error) return SCN_ERR_CORRUPT;
    if (Light* l = light_in_chunk()) {
        l->*Field = value;
        l->flags |= Flag;
    }
    return SCN_OK;
}

SceneError spot_light(SceneFile* f) {
    Light* l = current_light();
    if (!l) return SCN_OK;
    Vec3 target;
    scn_read_vec3_swapped(f, &target);
    float hotspot = scn_read_float(f);
    float falloff = scn_read_float(f);
    if (f->error) return SCN_ERR_CORRUPT;
    l->target = target;
    l->hotspot = hotspot;
    l->falloff = falloff;
    l->kind = LIGHT_SPOT;
    l->roll = 0;
    return SCN_OK;
}

SceneError camera(SceneFile* f) {
    Vec3 position, target;
    scn_read_vec3_swapped(f, &position);
    scn_read_vec3_swapped(f, &target);
    float roll = scn_read_float(f);
    float lens = scn_read_float(f);
    if (f->error) return SCN_ERR_CORRUPT;
    Camera* c = new_element<Camera>(WORLD_CAMERA, scn_reader.name_buffer);
    if (!c) return SCN_ERR_MEMORY;
    c->position = position;
    c->target = target;
    c->roll = roll;
    c->fov = scn_lens_to_fov(lens);
    c->parent = -1;
    c->target_parent = -1;
    return SCN_OK;
}

// A material starts with an empty name until its name chunk, so that every
// element can be compared by name. Its block keeps room for the file names
// of its four maps.
SceneError material(SceneFile*) {
    void* rest = nullptr;
    Material* m = new_element<Material>(WORLD_MATERIAL, "", 4 * SCN_BLOCK_NAME, &rest);
    if (!m) return SCN_ERR_MEMORY;
    scn_reader.spare_files = static_cast<char*>(rest);
    return SCN_OK;
}

SceneError material_name(SceneFile* f) {
    Material* m = current_material();
    if (!m) return SCN_OK;
    SceneError result = scn_3ds_read_name(f);
    if (result != SCN_OK) return result;
    return scn_set_name(scn_reader.current_node, scn_reader.name_buffer);
}

SceneError material_shading(SceneFile* f) {
    Material* m = current_material();
    if (!m) return SCN_OK;
    uint16_t shading = scn_read_u16(f);
    if (!f->error) m->shading = shading;
    return SCN_OK;
}

template <uint32_t Flag>
SceneError material_flag(SceneFile*) {
    if (Material* m = current_material()) m->flags |= Flag;
    return SCN_OK;
}

// Where a colour goes, chosen by the container entered last.
Vec3* colour_target() {
    switch (scn_reader.parent_id) {
        case CHUNK_MAT_AMBIENT:
            if (Material* m = current_material()) return &m->ambient;
            break;
        case CHUNK_MAT_DIFFUSE:
            if (Material* m = current_material()) return &m->diffuse;
            break;
        case CHUNK_MAT_SPECULAR:
            if (Material* m = current_material()) return &m->specular;
            break;
        case CHUNK_LIGHT:
            if (Light* l = current_light()) return &l->color;
            break;
        case CHUNK_AMBIENT_LIGHT:
            // The editor's ambient light is no element: the scene keeps it.
            if (scn_engine.scene) {
                scn_engine.scene->has_editor_ambient = true;
                return &scn_engine.scene->editor_ambient;
            }
            break;
        default:
            break;
    }
    return nullptr;
}

SceneError colour_float(SceneFile* f) {
    Vec3 colour;
    scn_read_vec3(f, &colour);
    if (f->error) return SCN_ERR_CORRUPT;
    if (Vec3* target = colour_target()) *target = colour;
    return SCN_OK;
}

SceneError colour_24(SceneFile* f) {
    constexpr double kByteScale = 0.00392156862745098;  // 1/255
    uint8_t r = scn_read_u8(f);
    uint8_t g = scn_read_u8(f);
    uint8_t b = scn_read_u8(f);
    if (f->error) return SCN_ERR_CORRUPT;
    if (Vec3* target = colour_target()) {
        target->x = static_cast<float>(r * kByteScale);
        target->y = static_cast<float>(g * kByteScale);
        target->z = static_cast<float>(b * kByteScale);
    }
    return SCN_OK;
}

SceneError percentage(SceneFile* f) {
    uint16_t value = scn_read_u16(f);
    if (f->error) return SCN_ERR_CORRUPT;
    Material* m = current_material();
    if (!m) return SCN_OK;
    float fraction = static_cast<float>(value * 0.01);
    switch (scn_reader.parent_id) {
        case 0xA040: m->shininess = fraction; break;
        case 0xA041: m->shininess_strength = fraction; break;
        case 0xA050: m->transparency = fraction; break;
        case 0xA052: m->transparency_falloff = fraction; break;
        case 0xA053: m->reflection_blur = fraction; break;
        case 0xA084: m->self_illumination = fraction; break;
        default: break;
    }
    return SCN_OK;
}

// The map the container entered last names, and the room for its file name
// in the material's block (null when there is none).
TextureMap* map_target(char** room = nullptr) {
    Material* m = current_material();
    if (!m) return nullptr;
    int which = -1;
    TextureMap* map = nullptr;
    switch (scn_reader.parent_id) {
        case CHUNK_MAT_TEXTURE: which = 0, map = &m->texture; break;
        case CHUNK_MAT_BUMP: which = 1, map = &m->bump; break;
        case CHUNK_MAT_REFLECTION: which = 2, map = &m->reflection; break;
        case CHUNK_MAT_OPACITY: which = 3, map = &m->opacity; break;
        default: return nullptr;
    }
    if (room)
        *room = scn_reader.spare_files ? scn_reader.spare_files + which * SCN_BLOCK_NAME : nullptr;
    return map;
}

SceneError map_file(SceneFile* f) {
    char* room = nullptr;
    TextureMap* map = map_target(&room);
    if (!map) return SCN_OK;
    SceneError result = scn_3ds_read_name(f);
    if (result != SCN_OK) return result;
    const char* name = scn_reader.name_buffer;
    // A later file name for the same map replaces the earlier one in place.
    if (room && (!map->file || map->file == room) && std::strlen(name) < SCN_BLOCK_NAME) {
        std::memmove(room, name, std::strlen(name) + 1);
        map->file = room;
        return SCN_OK;
    }
    char* copy = scn_io_strdup(name);
    if (!copy) return SCN_ERR_MEMORY;
    const WorldNode* node = scn_reader.current_node;
    if (!node || !scn_in_block(node, node->block_size, map->file)) scn_io_free(map->file);
    map->file = copy;
    return SCN_OK;
}

SceneError map_flags(SceneFile* f) {
    uint16_t flags = scn_read_u16(f);
    if (f->error) return SCN_ERR_CORRUPT;
    if (TextureMap* map = map_target()) map->flags = flags;
    return SCN_OK;
}

template <float TextureMap::*Field>
SceneError map_float(SceneFile* f) {
    float value = scn_read_float(f);
    if (f->error) return SCN_ERR_CORRUPT;
    if (TextureMap* map = map_target()) map->*Field = value;
    return SCN_OK;
}

}  // namespace

const ChunkEntry scn_3ds_world_table[] = {
    // Containers passed through.
    {0x4D4D, true, nullptr},
    {0x3D3D, true, nullptr},
    {0x3DAA, true, nullptr},
    {0xC23D, true, nullptr},
    // Background, editor ambient, 0x4F00: walked, nothing inside is stored.
    {0x1200, true, nullptr},
    {0x2100, true, nullptr},
    {0x4F00, true, nullptr},
    {CHUNK_MAT_AMBIENT, true, nullptr},
    {CHUNK_MAT_DIFFUSE, true, nullptr},
    {CHUNK_MAT_SPECULAR, true, nullptr},
    {0xA040, true, nullptr},
    {0xA041, true, nullptr},
    {0xA050, true, nullptr},
    {0xA052, true, nullptr},
    {0xA053, true, nullptr},
    {0xA084, true, nullptr},
    {CHUNK_MAT_TEXTURE, true, nullptr},
    {CHUNK_MAT_BUMP, true, nullptr},
    {CHUNK_MAT_REFLECTION, true, nullptr},
    {CHUNK_MAT_OPACITY, true, nullptr},
    // Listed leaves that read nothing.
    {0x4111, false, nullptr},
    {0x4165, false, nullptr},
    {0x4170, false, nullptr},
    {0x7001, false, nullptr},
    // Elements and their data.
    {0x4000, true, named_object},
    {CHUNK_MESH, true, triangle_mesh},
    {0x4110, false, point_list},
    {CHUNK_FACES, true, face_list},
    {0x4130, false, material_group},
    {0x4150, false, smoothing_groups},
    {0x4140, false, mapping_list},
    {0x4160, false, mesh_matrix},
    {CHUNK_LIGHT, true, light},
    {0x4610, false, spot_light},
    {0x4620, false, light_flag<LIGHT_OFF>},
    {0x4625, false, light_flag<LIGHT_ATTENUATE>},
    {0x4659, false, light_float<&Light::inner_range, 0>},
    {0x465A, false, light_float<&Light::outer_range, 0>},
    {0x465B, false, light_float<&Light::multiplier, LIGHT_MULTIPLIED>},
    {0x4700, false, camera},
    {0xAFFF, true, material},
    {0xA000, false, material_name},
    {0xA100, false, material_shading},
    {0xA081, false, material_flag<MAT_TWOSIDED>},
    {0xA08C, false, material_flag<MAT_SOFTEN>},
    {0xA085, false, material_flag<MAT_WIREFRAME>},
    {0xA083, false, material_flag<MAT_TRANSPARENCY_ADD>},
    {0x0010, false, colour_float},
    {0x0011, false, colour_24},
    {0x0030, false, percentage},
    {0xA300, false, map_file},
    {0xA351, false, map_flags},
    {0xA354, false, map_float<&TextureMap::u_scale>},
    {0xA356, false, map_float<&TextureMap::v_scale>},
    {0xA358, false, map_float<&TextureMap::u_offset>},
    {0xA35A, false, map_float<&TextureMap::v_offset>},
    {0xA35C, false, map_float<&TextureMap::angle>},
};
const int scn_3ds_world_table_count = sizeof(scn_3ds_world_table) / sizeof(scn_3ds_world_table[0]);
static_assert(sizeof(scn_3ds_world_table) / sizeof(scn_3ds_world_table[0]) == 57);

float scn_lens_to_fov(float lens) {
    // The stock lenses of the camera dialogue and their angles.
    static const float kLens[9] = {15, 20, 24, 28, 35, 50, 85, 135, 200};
    static const float kFov[9] = {115, 94.285713f, 84, 76.36364f, 63, 46, 28, 18, 12};
    for (int i = 0; i < 9; ++i)
        if (lens == kLens[i]) return kFov[i];
    double fov = 15.0 / lens * 160.0;
    // A lens near zero gives an angle no float holds: infinity, not an
    // out-of-range conversion.
    if (std::fabs(fov) > FLT_MAX) return fov > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(fov);
}

SceneError scn_3ds_load_world(SceneFile* file) {
    scn_reader.next_id = 0;
    pending_groups.clear();
    face_remap.clear();
    face_list_object = nullptr;
    given_group_at = SIZE_MAX;
    SceneError result = scn_3ds_load(file, ChunkTable{scn_3ds_world_table, scn_3ds_world_table_count});
    if (result == SCN_OK) result = resolve_pending_groups();
    pending_groups.clear();
    face_remap.clear();
    face_list_object = nullptr;
    return result;
}
