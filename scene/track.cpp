// Keyframe tracks: building, spline set-up and evaluation at any frame.
//
// Float and vector tracks follow a Kochanek-Bartels Hermite spline with ease;
// rotation tracks a quaternion spline that can turn more than once between
// two keys; hide tracks switch between 1 and 0; morph tracks blend between
// the target objects of neighbouring keys. Arithmetic is in float, as the
// keys store it. Evaluation moves the track's cursor, so frames played in
// increasing order find their segment in a step or two.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "scene/scene.h"

namespace {

// One full turn less a millionth: two neighbouring rotation keys whose
// accumulated angles differ by more than this turn at least once between them.
constexpr double kFullTurn = 6.283184307180001;
constexpr double kInverseTwoPi = 0.15915494309188485;

// A frame the evaluations accept: not negative, not NaN, not infinite.
bool valid_frame(float f) { return f >= 0.0f && std::isfinite(f); }

// The key whose segment holds frame f: from the cursor when f is not before
// it, else from the first key, moving on while f is strictly past the next
// key. The key reached becomes the cursor.
TrackKey* find_segment(Track* track, float f) {
    TrackKey* key = track->cursor && f >= track->cursor->frame ? track->cursor : track->first;
    while (key->next && f > key->next->frame) key = key->next;
    track->cursor = key;
    return key;
}

// Wraps f into one period for repeating and looping tracks. False when the
// period is 0 (a track whose keys all lie on frame 0): there is nothing to
// wrap into, and the caller gives the first key's value.
bool wrap_frame(const Track* track, float* f) {
    if (track->mode == TRACK_ONCE) return true;
    if (track->length == 0.0f) return false;
    *f = static_cast<float>(std::fmod(static_cast<double>(*f), static_cast<double>(track->length)));
    if (*f < 0.0f) *f = 0.0f;  // a negative period (decreasing frames) keeps f in range
    return true;
}

// Segment parameter of f between key and next, eased. The caller has made
// sure next->frame > key->frame.
float segment_t(const TrackKey* key, const TrackKey* next, float f) {
    float t = (f - key->frame) / (next->frame - key->frame);
    return scn_ease(t, key->ease_from, next->ease_to);
}

// The timing adjustments of a key, moved towards 1 by its continuity.
void continuity_adjust(const TrackKey* key, float* adj_in, float* adj_out) {
    float c = std::fabs(key->continuity);
    *adj_in = *adj_in + c - c * *adj_in;
    *adj_out = *adj_out + c - c * *adj_out;
}

// The Kochanek-Bartels weights of a key's incoming and outgoing tangents on
// the differences to its previous and next key, for float, vector and
// rotation tracks alike.
struct TcbWeights {
    float in_prev, in_next, out_prev, out_next;
};

TcbWeights tcb_weights(const TrackKey* key, float adj_in, float adj_out) {
    float tau = 0.5f * (1.0f - key->tension);
    float c_minus = 1.0f - key->continuity;
    float c_plus = 2.0f - c_minus;
    float b_minus = 1.0f - key->bias;
    float b_plus = 2.0f - b_minus;
    float tc_minus = tau * c_minus;
    float tc_plus = tau * c_plus;
    return {tc_minus * b_plus * adj_in, tc_plus * b_minus * adj_in, tc_plus * b_plus * adj_out,
            tc_minus * b_minus * adj_out};
}

// Kochanek-Bartels tangents of one key from the value differences k - p (dp)
// and n - k (dn), for `slots` value slots. The frame spans come from the
// caller, each rounded as it is written there: `span` from the previous to
// the next key, `span_in` from the previous key to this one, `span_out` from
// this one to the next. When the neighbours share a frame (dt = 0) the timing
// adjustments are 1, as for a key without neighbours, so the tangents stay
// finite.
void middle_key(TrackKey* key, float span, float span_in, float span_out, const float* dp,
                const float* dn, int slots) {
    float dt = 0.5f * span;
    float adj_in = 1.0f, adj_out = 1.0f;
    if (dt != 0.0f) {
        adj_in = span_in / dt;
        adj_out = span_out / dt;
    }
    continuity_adjust(key, &adj_in, &adj_out);
    TcbWeights w = tcb_weights(key, adj_in, adj_out);
    for (int i = 0; i < slots; ++i) {
        key->tangent_in[i] = w.in_prev * dp[i] + w.in_next * dn[i];
        key->tangent_out[i] = w.out_prev * dp[i] + w.out_next * dn[i];
    }
}

// Open end: the tangent of an end key from the three keys nearest to it,
// `near` being the value difference to its neighbour and `far` the one to
// the key after that, `ratio` the neighbour's share of the distance in
// frames. Keys all on one frame take the ratio of evenly spaced keys.
float open_end(float far, float near, float f_near, float f_far, float tension) {
    float s = f_far != 0.0f ? 0.25f - f_near / (f_far * 2.0f) : 0.0f;
    return (s * far + (near - 0.5f * far) * 3.0f * 0.5f + 0.5f * far) * (1.0f - tension);
}

void value_diff(const TrackKey* a, const TrackKey* b, float* out) {
    for (int i = 0; i < 4; ++i) out[i] = b->value.f[i] - a->value.f[i];
}

// Rotation tangents of one key: the control quaternions quat_in and quat_out
// from its neighbours (either may be missing).
void rotation_key(TrackKey* key, const TrackKey* prev, const TrackKey* next) {
    const Quat* q = &key->rotation;
    Quat g_in{}, g_out{};
    if (prev) {
        if (std::fabs(static_cast<double>(key->value.f[0] - prev->value.f[0])) > kFullTurn) {
            Quat axis = {0.0f, key->value.f[1], key->value.f[2], key->value.f[3]};
            quat_log(&axis, &g_in);
        } else {
            Quat qp = prev->rotation;
            if (quat_dot(&qp, q) < 0.0f) quat_unit_inverse(&qp, &qp);
            quat_log_ratio(&qp, q, &g_in);
        }
    }
    if (next) {
        if (std::fabs(static_cast<double>(next->value.f[0] - key->value.f[0])) > kFullTurn) {
            Quat axis = {0.0f, next->value.f[1], next->value.f[2], next->value.f[3]};
            quat_log(&axis, &g_out);
        } else {
            Quat qn = next->rotation;
            if (quat_dot(&qn, q) < 0.0f) quat_unit_inverse(&qn, &qn);
            quat_log_ratio(q, &qn, &g_out);
        }
    }
    if (!prev) g_in = g_out;
    if (!next) g_out = g_in;

    float adj_in = 1.0f, adj_out = 1.0f;
    if (prev && next) {
        float dt = (next->frame - prev->frame) * 0.5f;
        if (dt != 0.0f) {  // neighbours on one frame keep the neutral 1
            adj_in = (key->frame - prev->frame) / dt;
            adj_out = (next->frame - key->frame) / dt;
        }
        continuity_adjust(key, &adj_in, &adj_out);
    }
    TcbWeights w = tcb_weights(key, adj_in, adj_out);
    float k1 = 1.0f - w.in_prev;
    float k2 = -w.in_next;
    float k3 = w.out_prev;
    float k4 = w.out_next - 1.0f;

    auto blend = [](float ka, const Quat& a, float kb, const Quat& b) {
        return Quat{0.5f * (ka * a.w + kb * b.w), 0.5f * (ka * a.x + kb * b.x),
                    0.5f * (ka * a.y + kb * b.y), 0.5f * (ka * a.z + kb * b.z)};
    };
    Quat m_in = blend(k3, g_in, k4, g_out);
    Quat m_out = blend(k1, g_in, k2, g_out);
    quat_exp(&m_in, &m_in);
    quat_exp(&m_out, &m_out);
    quat_multiply(q, &m_in, &key->quat_in);
    quat_multiply(q, &m_out, &key->quat_out);
}

}  // namespace

Track* scn_track_new() {
    Track* track = static_cast<Track*>(std::calloc(1, sizeof(Track)));
    if (track) track->mode = TRACK_ONCE;
    return track;
}

namespace {
// Where the keys of a track made by scn_track_new_with_keys begin.
constexpr size_t kInlineKeys =
    (sizeof(Track) + alignof(TrackKey) - 1) / alignof(TrackKey) * alignof(TrackKey);
}  // namespace

Track* scn_track_new_with_keys(int32_t key_count) {
    if (key_count < 0) return nullptr;
    size_t count = static_cast<size_t>(key_count);
    if (count > (SIZE_MAX - kInlineKeys) / sizeof(TrackKey)) return nullptr;
    char* block = static_cast<char*>(std::calloc(1, kInlineKeys + count * sizeof(TrackKey)));
    if (!block) return nullptr;
    Track* track = reinterpret_cast<Track*>(block);
    track->mode = TRACK_ONCE;
    if (count > 0) {
        track->key_block = reinterpret_cast<TrackKey*>(block + kInlineKeys);
        track->key_block_count = key_count;
    }
    return track;
}

size_t scn_track_bytes(int32_t key_count) {
    if (key_count < 0) return 0;
    size_t count = static_cast<size_t>(key_count);
    if (count > (SIZE_MAX / 2 - kInlineKeys) / sizeof(TrackKey)) return 0;
    return (kInlineKeys + count * sizeof(TrackKey) + 15) & ~size_t{15};
}

Track* scn_track_place(void* memory, int32_t key_count) {
    Track* track = static_cast<Track*>(memory);
    track->mode = TRACK_ONCE;
    track->in_node_block = true;
    if (key_count > 0) {
        track->key_block = reinterpret_cast<TrackKey*>(static_cast<char*>(memory) + kInlineKeys);
        track->key_block_count = key_count;
    }
    return track;
}

void scn_track_free(Track* track) {
    if (!track) return;
    // Keys in the block came with the track's own allocation; any other key
    // is an allocation of its own.
    uintptr_t begin = reinterpret_cast<uintptr_t>(track->key_block);
    uintptr_t end = reinterpret_cast<uintptr_t>(track->key_block + track->key_block_count);
    TrackKey* key = track->first;
    while (key) {
        TrackKey* next = key->next;
        uintptr_t at = reinterpret_cast<uintptr_t>(key);
        if (at < begin || at >= end) std::free(key);
        key = next;
    }
    if (!track->in_node_block) {
        std::free(track);
        return;
    }
    // A track in a node's block goes with the node; it is left empty, so
    // that releasing it once more, or its node, frees nothing twice.
    track->first = nullptr;
    track->cursor = nullptr;
    track->key_count = 0;
    track->key_block_count = 0;
}

SceneError scn_track_append(Track* track, TrackKey* key, int32_t frame) {
    if (!track || !key) return SCN_ERR_NULL;
    key->frame = static_cast<float>(frame);
    key->next = nullptr;
    // While building, the cursor is the last key; should an evaluation have
    // moved it, walk on to the real end so the list stays whole.
    TrackKey* last = track->cursor;
    if (!last) last = track->first;
    while (last && last->next) last = last->next;
    key->prev = last;
    if (last)
        last->next = key;
    else
        track->first = key;
    track->length = key->frame;
    track->cursor = key;
    track->key_count += 1;
    return SCN_OK;
}

SceneError scn_spline_setup(Track* track) {
    if (!track || !track->first) return SCN_ERR_NULL;
    TrackKey* k0 = track->first;
    TrackKey* k1 = k0->next;
    if (!k1) return SCN_ERR_SPLINE_KEYS;
    float d[4];
    if (!k1->next) {
        value_diff(k0, k1, d);
        for (int i = 0; i < 4; ++i) {
            k0->tangent_in[i] = 0.0f;
            k0->tangent_out[i] = d[i] * (1.0f - k0->tension);
            k1->tangent_out[i] = 0.0f;
            k1->tangent_in[i] = d[i] * (1.0f - k1->tension);
        }
        return SCN_OK;
    }

    float dp[4], dn[4];
    TrackKey* last = k1;
    for (TrackKey* key = k1; key->next; key = key->next) {
        value_diff(key->prev, key, dp);
        value_diff(key, key->next, dn);
        const float fP = key->prev->frame, fK = key->frame, fN = key->next->frame;
        middle_key(key, fN - fP, fK - fP, fN - fK, dp, dn, 4);
        last = key->next;
    }
    TrackKey* kb = last->prev;  // the key before the last

    if (track->mode == TRACK_LOOP) {
        // The first key continues from the key before the last one period
        // back, the last key into the second one period on. Each span is
        // summed left to right as written, in float.
        const float L = track->length;
        const float f0 = k0->frame, f1 = k1->frame, fb = kb->frame, fL = last->frame;
        value_diff(kb, k0, dp);
        value_diff(k0, k1, dn);
        middle_key(k0, L + f1 - fb, L + f0 - fb, f1 - f0, dp, dn, 4);
        value_diff(kb, last, dp);
        value_diff(last, k1, dn);
        middle_key(last, f1 - fb + L, fL - fb, L + f1 - fL, dp, dn, 4);
        return SCN_OK;
    }

    TrackKey* k2 = k1->next;
    TrackKey* ka = kb->prev;
    for (int i = 0; i < 4; ++i) {
        k0->tangent_out[i] =
            open_end(k2->value.f[i] - k0->value.f[i], k1->value.f[i] - k0->value.f[i],
                     k1->frame - k0->frame, k2->frame - k0->frame, k0->tension);
        last->tangent_in[i] =
            open_end(last->value.f[i] - ka->value.f[i], last->value.f[i] - kb->value.f[i],
                     last->frame - kb->frame, last->frame - ka->frame, last->tension);
    }
    return SCN_OK;
}

SceneError scn_spline_setup_rotation(Track* track) {
    if (!track || !track->first) return SCN_ERR_NULL;
    TrackKey* first = track->first;
    if (!first->next) return SCN_ERR_SPLINE_KEYS;
    TrackKey* last = first->next;
    for (TrackKey* key = first->next; key->next; key = key->next) {
        rotation_key(key, key->prev, key->next);
        last = key->next;
    }
    rotation_key(first, nullptr, first->next);
    rotation_key(last, last->prev, nullptr);
    return SCN_OK;
}

float scn_ease(float t, float a, float b) {
    float s = a + b;
    if (s == 0.0f) return t;
    if (s > 1.0f) {
        a = a / s;
        b = b / s;
    }
    float k = 1.0f / (2.0f - a - b);
    if (t < a) return k / a * t * t;
    if (t < 1.0f - b) return k * (2.0f * t - a);
    if (b == 0.0f) return 1.0f;  // reached only at t = 1
    float u = 1.0f - t;
    return 1.0f - k / b * u * u;
}

// Shared by the float and vector evaluations: `slots` value slots of the
// Hermite segment holding f.
static SceneError spline_values(Track* track, float f, int slots, float* out) {
    if (!valid_frame(f)) return SCN_ERR_FRAME;
    if (!track || !track->first) return SCN_ERR_NULL;
    const TrackKey* key = find_segment(track, f);
    const TrackKey* next = key->next;
    if (!next || f < key->frame) {
        for (int i = 0; i < slots; ++i) out[i] = key->value.f[i];
        return SCN_OK;
    }
    if (!(next->frame > key->frame)) {
        // Two keys on one frame: the later one holds from that frame on.
        for (int i = 0; i < slots; ++i) out[i] = next->value.f[i];
        return SCN_OK;
    }
    float t = segment_t(key, next, f);
    float t2 = t * t;
    float t3 = t * t2;
    float h1 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    float h2 = -2.0f * t3 + 3.0f * t2;
    float h3 = t3 - 2.0f * t2 + t;
    float h4 = t3 - t2;
    for (int i = 0; i < slots; ++i) {
        out[i] = h2 * next->value.f[i] + h1 * key->value.f[i] + h3 * key->tangent_out[i] +
                 h4 * next->tangent_in[i];
    }
    return SCN_OK;
}

SceneError scn_spline_float(Track* track, float frame, float* out) {
    float value;
    SceneError error = spline_values(track, frame, 1, &value);
    if (error == SCN_OK) *out = value;
    return error;
}

SceneError scn_spline_vec3(Track* track, float frame, Vec3* out) {
    float value[3];
    SceneError error = spline_values(track, frame, 3, value);
    if (error == SCN_OK) vec3_set(value[0], value[1], value[2], out);
    return error;
}

SceneError scn_spline_rotation(Track* track, float frame, Quat* out) {
    if (!valid_frame(frame)) return SCN_ERR_FRAME;
    if (!track || !track->first) return SCN_ERR_NULL;
    const TrackKey* key = find_segment(track, frame);
    const TrackKey* next = key->next;
    if (!next || frame < key->frame) {
        *out = key->rotation;
        return SCN_OK;
    }
    if (!(next->frame > key->frame)) {
        *out = next->rotation;
        return SCN_OK;
    }
    float t = segment_t(key, next, frame);
    // Whole extra turns between the keys, rounded toward zero.
    float spin = static_cast<float>(
        std::trunc(static_cast<double>(next->value.f[0] - key->value.f[0]) * kInverseTwoPi));
    Quat q1, q2;
    quat_slerp(&key->rotation, &next->rotation, spin, t, &q1);
    quat_slerp(&key->quat_out, &next->quat_in, spin, t, &q2);
    quat_slerp(&q1, &q2, 0.0f, 2.0f * (1.0f - t) * t, out);
    return SCN_OK;
}

SceneError scn_track_float(Track* track, float frame, float* out) {
    if (!valid_frame(frame)) return SCN_ERR_FRAME;
    if (!track || !track->first) return SCN_ERR_NULL;
    if (!wrap_frame(track, &frame) || !track->first->next || frame < track->first->frame) {
        *out = track->first->value.f[0];
        return SCN_OK;
    }
    return scn_spline_float(track, frame, out);
}

SceneError scn_track_vec3(Track* track, float frame, Vec3* out) {
    if (!valid_frame(frame)) return SCN_ERR_FRAME;
    if (!track || !track->first) return SCN_ERR_NULL;
    if (!wrap_frame(track, &frame) || !track->first->next || frame < track->first->frame) {
        const float* v = track->first->value.f;
        vec3_set(v[0], v[1], v[2], out);
        return SCN_OK;
    }
    return scn_spline_vec3(track, frame, out);
}

SceneError scn_track_rotation(Track* track, float frame, Quat* out) {
    if (!valid_frame(frame)) return SCN_ERR_FRAME;
    if (!track || !track->first) return SCN_ERR_NULL;
    if (!wrap_frame(track, &frame)) {
        *out = track->first->rotation;
        return SCN_OK;
    }
    if (scn_engine.flags & SCN_SLERP) {
        const TrackKey* key = find_segment(track, frame);
        const TrackKey* next = key->next;
        if (!next || frame < key->frame) {
            *out = key->rotation;
        } else if (!(next->frame > key->frame)) {
            *out = next->rotation;
        } else {
            float t = segment_t(key, next, frame);
            quat_slerp_short(&key->rotation, &next->rotation, 0.0f, t, out);
        }
        return SCN_OK;
    }
    if (!track->first->next || frame < track->first->frame) {
        *out = track->first->rotation;
        return SCN_OK;
    }
    return scn_spline_rotation(track, frame, out);
}

SceneError scn_track_hide(Track* track, float frame, int32_t* out) {
    if (!valid_frame(frame)) return SCN_ERR_FRAME;
    if (!track || !track->first) {
        *out = 0;
        return SCN_ERR_NULL;
    }
    if (!wrap_frame(track, &frame)) {
        *out = track->first->value.i[0];
        return SCN_OK;
    }
    if (frame < track->first->frame) {
        *out = 0;
        return SCN_OK;
    }
    *out = find_segment(track, frame)->value.i[0];
    return SCN_OK;
}

SceneError scn_track_morph(Track* track, float frame, MorphState* out) {
    if (!valid_frame(frame)) return SCN_ERR_FRAME;
    if (!track || !track->first) return SCN_ERR_NULL;
    const TrackKey* key = find_segment(track, frame);
    const TrackKey* next = key->next;
    if (!next || frame < key->frame) {
        // Held on one key's target. Without a key before it the source is the
        // target itself, which alpha 1 shows anyway.
        out->to = key->value.i[0];
        out->from = key->prev ? key->prev->value.i[0] : out->to;
        out->alpha = 1.0f;
    } else if (!(next->frame > key->frame)) {
        out->from = key->value.i[0];
        out->to = next->value.i[0];
        out->alpha = 1.0f;  // two keys on one frame: the later target holds
    } else {
        out->from = key->value.i[0];
        out->to = next->value.i[0];
        out->alpha = segment_t(key, next, frame);
    }
    return SCN_OK;
}
