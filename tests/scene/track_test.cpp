// Tracks: building, the Hermite and quaternion splines, ease, the segment
// search, wrap, hide and morph, and odd key layouts that must stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/scene.h"
#include "tests/support/scene_builder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Releases a track when the test ends.
struct Owned {
    Track* track;
    explicit Owned(Track* t) : track(t) {}
    ~Owned() { scn_track_free(track); }
    Track* operator->() const { return track; }
    operator Track*() const { return track; }
};

class TrackTest : public ::testing::Test {
protected:
    void SetUp() override { scn_init(0); }
    void TearDown() override { scn_init(0); }
};

float float_at(Track* t, float f) {
    float v = -999;
    EXPECT_EQ(SCN_OK, scn_track_float(t, f, &v)) << "frame " << f;
    return v;
}

// The rotation about z in radians of a quaternion (w, 0, 0, z).
double z_angle(const Quat& q) { return 2.0 * std::atan2(q.z, q.w); }

TEST_F(TrackTest, AppendLinksKeysInOrderAndRecordsTheLength) {
    Owned t(scn_track_new());
    ASSERT_NE(nullptr, t.track);
    EXPECT_EQ(TRACK_ONCE, t->mode);
    EXPECT_EQ(0, t->key_count);
    TrackKey* keys[3];
    for (int i = 0; i < 3; ++i) {
        keys[i] = static_cast<TrackKey*>(std::calloc(1, sizeof(TrackKey)));
        ASSERT_EQ(SCN_OK, scn_track_append(t, keys[i], 10 * i + 5));
    }
    EXPECT_EQ(3, t->key_count);
    EXPECT_EQ(25.0f, t->length);
    EXPECT_EQ(keys[0], t->first);
    EXPECT_EQ(keys[2], t->cursor);
    EXPECT_EQ(keys[1], keys[0]->next);
    EXPECT_EQ(keys[0], keys[1]->prev);
    EXPECT_EQ(nullptr, keys[2]->next);
    EXPECT_EQ(15.0f, keys[1]->frame);
    EXPECT_EQ(SCN_ERR_NULL, scn_track_append(nullptr, keys[0], 0));
    EXPECT_EQ(SCN_ERR_NULL, scn_track_append(t, nullptr, 0));
}

TEST_F(TrackTest, AppendAfterAnEvaluationStillGoesToTheEnd) {
    Owned t(sb_float_track(TRACK_ONCE, {{0, 0}, {10, 10}, {20, 0}}));
    float v;
    scn_track_float(t, 1, &v);  // moves the cursor back to the first key
    TrackKey* key = static_cast<TrackKey*>(std::calloc(1, sizeof(TrackKey)));
    key->value.f[0] = 7;
    ASSERT_EQ(SCN_OK, scn_track_append(t, key, 30));
    EXPECT_EQ(4, t->key_count);
    EXPECT_EQ(key, t->first->next->next->next);
    EXPECT_EQ(7.0f, float_at(t, 35));
}

TEST_F(TrackTest, SetupNeedsTwoKeys) {
    Owned empty(scn_track_new());
    EXPECT_EQ(SCN_ERR_NULL, scn_spline_setup(empty));
    EXPECT_EQ(SCN_ERR_NULL, scn_spline_setup_rotation(empty));
    EXPECT_EQ(SCN_ERR_NULL, scn_spline_setup(nullptr));
    Owned one(sb_float_track(TRACK_ONCE, {{4, 3}}));
    EXPECT_EQ(SCN_ERR_SPLINE_KEYS, scn_spline_setup(one));
    EXPECT_EQ(SCN_ERR_SPLINE_KEYS, scn_spline_setup_rotation(one));
    EXPECT_EQ(0.0f, one->first->tangent_out[0]);  // nothing computed
}

TEST_F(TrackTest, OneKeyGivesItsValueEverywhere) {
    Owned f(sb_float_track(TRACK_ONCE, {{10, 3.5f}}));
    Owned r(sb_rotation_track(TRACK_REPEAT, {{10, 1.0f, {0, 1, 0}}}));
    for (float frame : {0.0f, 9.5f, 10.0f, 11.0f, 1000.0f}) {
        EXPECT_EQ(3.5f, float_at(f, frame));
        Quat q;
        ASSERT_EQ(SCN_OK, scn_track_rotation(r, frame, &q));
        EXPECT_EQ(r->first->rotation.w, q.w);
        EXPECT_EQ(r->first->rotation.y, q.y);
    }
}

TEST_F(TrackTest, TwoKeyHermiteIsFiveAtFrameFive) {
    Owned t(sb_float_track(TRACK_ONCE, {{0, 0}, {10, 10}}));
    EXPECT_EQ(10.0f, t->first->tangent_out[0]);
    EXPECT_EQ(10.0f, t->first->next->tangent_in[0]);
    EXPECT_EQ(0.0f, t->first->tangent_in[0]);
    EXPECT_EQ(0.0f, t->first->next->tangent_out[0]);
    EXPECT_FLOAT_EQ(5.0f, float_at(t, 5));
    EXPECT_FLOAT_EQ(0.0f, float_at(t, 0));
    EXPECT_FLOAT_EQ(10.0f, float_at(t, 10));
    // Tension shortens the tangents: with tension 1 the curve eases in and out.
    Owned tense(sb_float_track(TRACK_ONCE, {{0, 0, {1}}, {10, 10, {1}}}));
    EXPECT_EQ(0.0f, tense->first->tangent_out[0]);
    EXPECT_FLOAT_EQ(10 * (3 * 0.04f - 2 * 0.008f), float_at(tense, 2));  // h2 at t = 0.2
}

TEST_F(TrackTest, BeforeTheFirstAndAfterTheLastKeyTheEndValuesHold) {
    Owned t(sb_vec3_track(TRACK_ONCE, {{10, {1, 2, 3}}, {20, {4, 5, 6}}, {30, {7, 8, 9}}}));
    for (float frame : {0.0f, 5.0f, 9.99f}) {
        Vec3 v;
        ASSERT_EQ(SCN_OK, scn_track_vec3(t, frame, &v));
        EXPECT_EQ(1.0f, v.x);
        EXPECT_EQ(3.0f, v.z);
    }
    for (float frame : {30.0f, 31.0f, 500.0f}) {
        Vec3 v;
        ASSERT_EQ(SCN_OK, scn_track_vec3(t, frame, &v));
        EXPECT_FLOAT_EQ(7.0f, v.x);
        EXPECT_FLOAT_EQ(9.0f, v.z);
    }
}

// A middle key's tangents for its tension, continuity and bias, and for
// unevenly spaced neighbours: keys (0, 0), (fK, 10), (fN, 30).
TEST_F(TrackTest, MiddleKeyTangentsFollowTensionContinuityBiasAndSpacing) {
    struct Case {
        const char* what;
        int f1, f2;
        SbParams p;
        float tangent_in, tangent_out;
    } cases[] = {
        {"plain", 10, 20, {}, 15, 15},
        {"tension 0.5", 10, 20, {0.5f}, 7.5f, 7.5f},
        {"bias 1: all from the incoming side", 10, 20, {0, 0, 1}, 10, 10},
        {"continuity 1", 10, 20, {0, 1, 0}, 20, 10},
        {"continuity -1", 10, 20, {0, -1, 0}, 10, 20},
        {"uneven spacing", 10, 40, {}, 7.5f, 22.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owned t(sb_float_track(TRACK_ONCE, {{0, 0}, {c.f1, 10, c.p}, {c.f2, 30}}));
        const TrackKey* k = t->first->next;
        EXPECT_FLOAT_EQ(c.tangent_in, k->tangent_in[0]);
        EXPECT_FLOAT_EQ(c.tangent_out, k->tangent_out[0]);
    }
}

TEST_F(TrackTest, EndTangentsByTheOpenAndTheLoopRule) {
    // Keys (0, 0), (10, 10), (20, 30), (30, 0).
    struct Case {
        uint32_t mode;
        float first_out, last_in;
    } cases[] = {
        {TRACK_ONCE, 7.5f, -42.5f},
        {TRACK_REPEAT, 7.5f, -42.5f},
        // Looping: the first key continues from (20, 30) one period back, the
        // last into (10, 10) one period on; both ends get the same tangents.
        {TRACK_LOOP, -10.0f, -10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Owned t(sb_float_track(c.mode, {{0, 0}, {10, 10}, {20, 30}, {30, 0}}));
        const TrackKey* last = t->first->next->next->next;
        EXPECT_FLOAT_EQ(c.first_out, t->first->tangent_out[0]);
        EXPECT_FLOAT_EQ(c.last_in, last->tangent_in[0]);
        if (c.mode == TRACK_LOOP) {
            EXPECT_FLOAT_EQ(-10.0f, t->first->tangent_in[0]);
            EXPECT_FLOAT_EQ(-10.0f, last->tangent_out[0]);
        }
    }
}

// Past 2^24 a float holds only every second or fourth whole frame, so the
// order in which the loop spans are summed shows: the first key's span to
// the key before the last, one period back, is (L + f1) - fb = 4 frames, and
// (L + f0) - fb = 4, not the 5 that f1 - (fb - L) would give.
TEST_F(TrackTest, LoopEndSpansAreSummedAsWritten) {
    const int32_t fb = 1 << 25, fL = fb + 4;
    Owned t(sb_float_track(TRACK_LOOP, {{0, 0}, {1, 2}, {fb, -8}, {fL, 0}}));
    // dt = 2, adj_in = 2, adj_out = 0.5; k - p = 8, n - k = 2.
    EXPECT_EQ(10.0f, t->first->tangent_in[0]);
    EXPECT_EQ(2.5f, t->first->tangent_out[0]);
}

TEST_F(TrackTest, EaseBendsTheSegmentParameter) {
    struct Case {
        float t, from, to, expected;
    } cases[] = {
        {0.25f, 0.5f, 0.5f, 0.125f}, {0.5f, 0.5f, 0.5f, 0.5f},  {0.75f, 0.5f, 0.5f, 0.875f},
        {1.0f, 0.5f, 0.0f, 1.0f},    {0.3f, 0.0f, 0.0f, 0.3f},  {0.9f, -0.0f, 0.0f, 0.9f},
        {0.0f, 0.0f, 0.5f, 0.0f},    {1.0f, 0.0f, 0.5f, 1.0f},  {0.25f, 1.0f, 1.0f, 0.125f},
        {0.5f, 0.2f, 0.0f, 0.4f / 0.9f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.expected, scn_ease(c.t, c.from, c.to))
            << c.t << " " << c.from << " " << c.to;
    // Ease to 0 never divides by it, up to and including t = 1.
    for (float t = 0; t <= 1.0f; t += 0.0625f) EXPECT_TRUE(std::isfinite(scn_ease(t, 0.7f, 0)));
}

TEST_F(TrackTest, EaseOnKeysShapesTheEvaluation) {
    Owned t(sb_float_track(TRACK_ONCE, {{0, 0, {0, 0, 0, 0, 0.5f}}, {10, 10, {0, 0, 0, 0.5f, 0}}}));
    // t = 0.25 eases to 0.125: h1..h4 at 0.125 with both tangents 10.
    const float e = 0.125f, e2 = e * e, e3 = e * e2;
    float expected = (-2 * e3 + 3 * e2) * 10 + (e3 - 2 * e2 + e) * 10 + (e3 - e2) * 10;
    EXPECT_FLOAT_EQ(expected, float_at(t, 2.5f));
    EXPECT_FLOAT_EQ(5.0f, float_at(t, 5));
}

// Ease from 0.5 on the first key and ease to 0.5 on the second turn
// t = 0.25 into 0.125 in every evaluation that has a segment parameter.
TEST_F(TrackTest, EaseShapesMorphsAndSlerpedRotationsToo) {
    Owned m(sb_int_track(TRACK_ONCE, {{0, 3}, {10, 4}}));
    m->first->ease_from = 0.5f;
    m->first->next->ease_to = 0.5f;
    MorphState state = {};
    ASSERT_EQ(SCN_OK, scn_track_morph(m, 2.5f, &state));
    EXPECT_FLOAT_EQ(0.125f, state.alpha);

    Owned r(sb_rotation_track(TRACK_ONCE, {{0, 0, {0, 0, 1}, {0, 0, 0, 0, 0.5f}},
                                           {10, 0.8f, {0, 0, 1}, {0, 0, 0, 0.5f, 0}}}));
    scn_init(SCN_SLERP);
    Quat q;
    ASSERT_EQ(SCN_OK, scn_track_rotation(r, 2.5f, &q));
    EXPECT_NEAR(0.1, z_angle(q), 1e-6);
}

TEST_F(TrackTest, RepeatingTracksWrapByTheirLengthAndOnceTracksDoNot) {
    Owned once(sb_float_track(TRACK_ONCE, {{0, 0}, {40, 30}, {100, 10}}));
    Owned repeat(sb_float_track(TRACK_REPEAT, {{0, 0}, {40, 30}, {100, 10}}));
    Owned loop(sb_float_track(TRACK_LOOP, {{0, 0}, {40, 30}, {100, 10}}));
    const float at50 = float_at(once, 50);
    EXPECT_FLOAT_EQ(at50, float_at(repeat, 250));
    EXPECT_FLOAT_EQ(float_at(loop, 50), float_at(loop, 250));
    EXPECT_FLOAT_EQ(10.0f, float_at(once, 250));
    EXPECT_FLOAT_EQ(0.0f, float_at(repeat, 200));  // a whole number of periods
}

TEST_F(TrackTest, ColourSplinesAreNeverWrapped) {
    Owned t(sb_vec3_track(TRACK_LOOP, {{0, {0, 0, 0}}, {10, {1, 0.5f, 0.25f}}}));
    Vec3 c;
    ASSERT_EQ(SCN_OK, scn_spline_vec3(t, 25, &c));
    EXPECT_FLOAT_EQ(1.0f, c.x);
    EXPECT_FLOAT_EQ(0.25f, c.z);
}

TEST_F(TrackTest, FramePlaybackInEitherDirectionGivesTheSameValues) {
    // The cursor makes forward playback cheap; going back restarts the search.
    Owned t(sb_float_track(TRACK_ONCE, {{0, 0}, {3, 5}, {7, -2}, {12, 4}, {20, 1}}));
    std::vector<float> forward, backward;
    for (int f = 0; f <= 24; ++f) forward.push_back(float_at(t, f * 0.9f));
    for (int f = 24; f >= 0; --f) backward.push_back(float_at(t, f * 0.9f));
    for (int i = 0; i <= 24; ++i) EXPECT_EQ(forward[i], backward[24 - i]) << i;
}

TEST_F(TrackTest, ErrorsForNegativeFramesAndMissingTracks) {
    Owned t(sb_float_track(TRACK_ONCE, {{0, 1}, {10, 2}}));
    Owned empty(scn_track_new());
    float f = 42;
    Vec3 v = {42, 42, 42};
    Quat q = {42, 42, 42, 42};
    MorphState m = {42, 42, 42};
    int32_t h = 42;
    EXPECT_EQ(SCN_ERR_FRAME, scn_track_float(t, -1, &f));
    EXPECT_EQ(SCN_ERR_FRAME, scn_spline_float(t, -0.5f, &f));
    EXPECT_EQ(SCN_ERR_FRAME, scn_track_vec3(t, -1, &v));
    EXPECT_EQ(SCN_ERR_FRAME, scn_spline_vec3(t, -1, &v));
    EXPECT_EQ(SCN_ERR_FRAME, scn_track_rotation(t, -1, &q));
    EXPECT_EQ(SCN_ERR_FRAME, scn_spline_rotation(t, -1, &q));
    EXPECT_EQ(SCN_ERR_FRAME, scn_track_morph(t, -1, &m));
    EXPECT_EQ(SCN_ERR_FRAME, scn_track_hide(t, -1, &h));
    EXPECT_EQ(42, h);
    EXPECT_EQ(SCN_ERR_FRAME, scn_track_float(t, std::nanf(""), &f));
    EXPECT_EQ(SCN_ERR_FRAME, scn_track_float(t, INFINITY, &f));
    EXPECT_EQ(42.0f, f);
    for (Track* missing : {static_cast<Track*>(nullptr), empty.track}) {
        EXPECT_EQ(SCN_ERR_NULL, scn_track_float(missing, 1, &f));
        EXPECT_EQ(SCN_ERR_NULL, scn_spline_float(missing, 1, &f));
        EXPECT_EQ(SCN_ERR_NULL, scn_track_vec3(missing, 1, &v));
        EXPECT_EQ(SCN_ERR_NULL, scn_spline_vec3(missing, 1, &v));
        EXPECT_EQ(SCN_ERR_NULL, scn_track_rotation(missing, 1, &q));
        EXPECT_EQ(SCN_ERR_NULL, scn_spline_rotation(missing, 1, &q));
        EXPECT_EQ(SCN_ERR_NULL, scn_track_morph(missing, 1, &m));
        h = 42;
        EXPECT_EQ(SCN_ERR_NULL, scn_track_hide(missing, 1, &h));
        EXPECT_EQ(0, h);
    }
    EXPECT_EQ(42.0f, f);
    EXPECT_EQ(42.0f, v.x);
    EXPECT_EQ(42.0f, q.w);
    EXPECT_EQ(42, m.from);
}

TEST_F(TrackTest, HideSwitchesAtItsKeysAndTheEarlierKeyHoldsOnTheFrame) {
    Owned t(sb_int_track(TRACK_ONCE, {{10, 1}, {20, 0}}));
    for (int f = 0; f <= 21; ++f) {
        int32_t h = -1;
        ASSERT_EQ(SCN_OK, scn_track_hide(t, static_cast<float>(f), &h));
        EXPECT_EQ(f >= 10 && f <= 20 ? 1 : 0, h) << "frame " << f;
    }
    // The search starts at the cursor when it can: once frame 21 has moved
    // it onto the key at 20, frame 20 starts there and gets that key's 0.
    int32_t again = -1;
    ASSERT_EQ(SCN_OK, scn_track_hide(t, 20, &again));
    EXPECT_EQ(0, again);
    // Wrapped by its length like the other tracks.
    Owned r(sb_int_track(TRACK_REPEAT, {{10, 1}, {20, 0}, {30, 1}}));
    int32_t h = -1;
    ASSERT_EQ(SCN_OK, scn_track_hide(r, 35, &h));  // frame 5: before the first key
    EXPECT_EQ(0, h);
    ASSERT_EQ(SCN_OK, scn_track_hide(r, 45, &h));  // frame 15
    EXPECT_EQ(1, h);
}

TEST_F(TrackTest, MorphBlendsNeighbouringTargetsWithoutWrapping) {
    Owned t(sb_int_track(TRACK_REPEAT, {{0, 3}, {10, 4}}));
    struct Case {
        float frame;
        int32_t from, to;
        float alpha;
    } cases[] = {
        {0, 3, 4, 0}, {5, 3, 4, 0.5f}, {10, 3, 4, 1.0f}, {11, 3, 4, 1.0f}, {250, 3, 4, 1.0f},
    };
    for (const Case& c : cases) {
        MorphState m = {};
        ASSERT_EQ(SCN_OK, scn_track_morph(t, c.frame, &m));
        EXPECT_EQ(c.from, m.from) << c.frame;
        EXPECT_EQ(c.to, m.to) << c.frame;
        EXPECT_FLOAT_EQ(c.alpha, m.alpha) << c.frame;
    }
    // Before the first key, or on a single key, the source is the target.
    Owned late(sb_int_track(TRACK_ONCE, {{5, 7}, {10, 8}}));
    Owned single(sb_int_track(TRACK_ONCE, {{0, 9}}));
    MorphState m = {};
    ASSERT_EQ(SCN_OK, scn_track_morph(late, 2, &m));
    EXPECT_EQ(7, m.from);
    EXPECT_EQ(7, m.to);
    EXPECT_EQ(1.0f, m.alpha);
    ASSERT_EQ(SCN_OK, scn_track_morph(single, 3, &m));
    EXPECT_EQ(9, m.from);
    EXPECT_EQ(9, m.to);
}

// Keys that share a frame: the later key's value, finite tangents, no NaN.
TEST_F(TrackTest, KeysOnOneFrameStayFinite) {
    struct Case {
        const char* what;
        std::initializer_list<SbFloatKey> keys;
        float frame, expected;
    } cases[] = {
        {"first two share a frame", {{0, 1}, {0, 5}, {10, 9}}, 0, 5},
        {"all on one frame", {{0, 1}, {0, 5}, {0, 9}}, 0, 5},
        {"all on one frame, later", {{0, 1}, {0, 5}, {0, 9}}, 3, 9},
        {"two keys on one frame", {{4, 1}, {4, 5}}, 4, 5},
        {"middle pair", {{0, 0}, {10, 5}, {10, 20}, {20, 30}}, 15, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t mode : {TRACK_ONCE, TRACK_LOOP}) {
            Track* t = sb_float_track(mode, c.keys);
            for (TrackKey* k = t->first; k; k = k->next) {
                EXPECT_TRUE(std::isfinite(k->tangent_in[0]));
                EXPECT_TRUE(std::isfinite(k->tangent_out[0]));
            }
            for (float f = 0; f <= 30; f += 0.5f) EXPECT_TRUE(std::isfinite(float_at(t, f)));
            float v;
            if (mode == TRACK_ONCE && !std::isnan(c.expected)) {
                t->cursor = t->first;  // a fresh search, as on the first playback
                ASSERT_EQ(SCN_OK, scn_spline_float(t, c.frame, &v));
                EXPECT_EQ(c.expected, v);
            }
            scn_track_free(t);
        }
    }
    Owned r(sb_rotation_track(TRACK_ONCE, {{0, 1, {0, 0, 1}}, {0, 1, {0, 0, 1}}, {5, 1, {0, 0, 1}}}));
    Quat q;
    ASSERT_EQ(SCN_OK, scn_track_rotation(r, 0, &q));
    EXPECT_FLOAT_EQ(r->first->next->rotation.w, q.w);
    EXPECT_TRUE(std::isfinite(r->first->quat_out.w));
    Owned m(sb_int_track(TRACK_ONCE, {{3, 1}, {3, 2}}));
    MorphState s;
    ASSERT_EQ(SCN_OK, scn_track_morph(m, 3, &s));
    EXPECT_EQ(2, s.to);
    EXPECT_EQ(1.0f, s.alpha);
}

TEST_F(TrackTest, RepeatingTrackOfLengthZeroGivesItsFirstKey) {
    Owned f(sb_float_track(TRACK_REPEAT, {{0, 7}, {0, 9}}));
    Owned h(sb_int_track(TRACK_LOOP, {{0, 1}}));
    EXPECT_EQ(7.0f, float_at(f, 0));
    EXPECT_EQ(7.0f, float_at(f, 12.5f));
    int32_t hidden = 0;
    ASSERT_EQ(SCN_OK, scn_track_hide(h, 40, &hidden));
    EXPECT_EQ(1, hidden);
}

// Swept rotation angle from frame 0 to `end`, following every small step.
double swept(Track* t, float end) {
    double total = 0;
    Quat q;
    scn_track_rotation(t, 0, &q);
    double previous = z_angle(q);
    for (int i = 1; i <= 2000; ++i) {
        scn_track_rotation(t, end * i / 2000.0f, &q);
        double a = z_angle(q);
        double d = std::remainder(a - previous, 2 * kPi);
        total += d;
        previous = a;
    }
    return total;
}

TEST_F(TrackTest, RotationKeysFarApartTurnOnceMore) {
    // Accumulated angles 0 and 6: no extra turn, the rotation goes the 6 rad
    // of the quaternion arc. Angles 0 and 7: spin 1, a whole extra turn on
    // top of the quaternion arc from the first key to the second.
    Owned six(sb_rotation_track(TRACK_ONCE, {{0, 0, {0, 0, 1}}, {10, 6, {0, 0, 1}}}));
    Owned seven(sb_rotation_track(TRACK_ONCE, {{0, 0, {0, 0, 1}}, {10, 7, {0, 0, 1}}}));
    EXPECT_NEAR(6.0, swept(six, 10), 1e-3);
    // The quaternion arc to the 7 rad key is 2 pi - 3.5 of half-angle the
    // other way round: -(4 pi - 7) of rotation, and one more turn: -(6 pi - 7).
    EXPECT_NEAR(-(6 * kPi - 7), swept(seven, 10), 1e-3);

    // Angles 0 and -7: the spin is rounded toward zero, to -1, which takes
    // half a quaternion turn off the arc of 2 pi - 3.5: 2 pi - 7 of
    // rotation. A spin rounded down, to -2, would give -7.
    Owned back(sb_rotation_track(TRACK_ONCE, {{0, 0, {0, 0, 1}}, {10, -7, {0, 0, 1}}}));
    EXPECT_NEAR(2 * kPi - 7, swept(back, 10), 1e-3);

    scn_init(SCN_SLERP);  // the shorter arc, never an extra turn
    six->cursor = six->first;
    EXPECT_NEAR(6.0 - 2 * kPi, swept(six, 10), 1e-3);
}

TEST_F(TrackTest, RotationTangentsComeFromTheAxisAcrossAFullTurn) {
    // A middle key whose neighbours are more than a turn away on both sides
    // takes both tangents from the axes: they cancel and its control points
    // are the key itself. A turn of 6 on each side takes them from the
    // quaternion ratios, which differ, so the control points move off it.
    Owned far(sb_rotation_track(
        TRACK_ONCE, {{0, 0, {0, 0, 1}}, {10, 7, {0, 0, 1}}, {20, 7, {0, 0, 1}}}));
    Owned near(sb_rotation_track(
        TRACK_ONCE, {{0, 0, {0, 0, 1}}, {10, 6, {0, 0, 1}}, {20, 6, {0, 0, 1}}}));
    const TrackKey* k = far->first->next;
    EXPECT_EQ(7.0f, k->value.f[0]);
    EXPECT_EQ(14.0f, k->next->value.f[0]);
    EXPECT_NEAR(k->rotation.w, k->quat_in.w, 1e-6f);
    EXPECT_NEAR(k->rotation.z, k->quat_in.z, 1e-6f);
    EXPECT_NEAR(k->rotation.w, k->quat_out.w, 1e-6f);
    EXPECT_NEAR(k->rotation.z, k->quat_out.z, 1e-6f);
    const TrackKey* n = near->first->next;
    EXPECT_GT(std::fabs(n->quat_in.z - n->rotation.z), 1e-3f);
    // Control points are unit rotations about the same axis.
    EXPECT_NEAR(1.0f, quat_length(&n->quat_in), 1e-5f);
    EXPECT_EQ(0.0f, n->quat_in.x);
    EXPECT_EQ(0.0f, n->quat_in.y);
}

// Control points of a middle key on one axis, where every quaternion is a
// turn about z and the logs are half the angle differences. With keys at 0,
// 0.4 and 1.2 rad the key's incoming and outgoing turns are 0.4 and 0.8:
// quat_out turns by (k1 * 0.4 + k2 * 0.8) / 2 from the key, quat_in by
// (k3 * 0.4 + k4 * 0.8) / 2. Plain keys agree with the usual squad points.
TEST_F(TrackTest, RotationControlPointsFollowTensionContinuityBiasAndSpacing) {
    struct Case {
        const char* what;
        float turns[3];  // of each key relative to the one before, about z
        int32_t f2;
        SbParams p;
        double quat_in, quat_out;  // turn about z in radians
    } cases[] = {
        {"plain", {0, 0.4f, 0.8f}, 20, {}, 0.3, 0.3},
        {"tension 1", {0, 0.4f, 0.8f}, 20, {1}, 0.0, 0.6},
        {"bias 1", {0, 0.4f, 0.8f}, 20, {0, 0, 1}, 0.2, 0.4},
        {"uneven spacing", {0, 0.4f, 0.8f}, 40, {}, 0.45, 0.45},
        // adj_in 0.5 and adj_out 1.5 blended to 0.75 and 1.25.
        {"continuity 0.5, uneven spacing", {0, 0.4f, 0.8f}, 40, {0, 0.5f}, 0.3125, 0.3375},
        // 4 rad from the previous key: the quaternions lie in opposite
        // hemispheres, so the previous one is replaced by its unit inverse,
        // turn -0.5, and the log of the 5 rad between is 2.5 - pi.
        {"previous key in the other hemisphere", {0.5f, 4.0f, 0.4f}, 20, {},
         4.5 + (2.5 - kPi - 0.2) / 2, 4.5 + (2.5 - kPi - 0.2) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owned t(sb_rotation_track(TRACK_ONCE, {{0, c.turns[0], {0, 0, 1}},
                                               {10, c.turns[1], {0, 0, 1}, c.p},
                                               {c.f2, c.turns[2], {0, 0, 1}}}));
        const TrackKey* k = t->first->next;
        EXPECT_NEAR(c.turns[0] + c.turns[1], z_angle(k->rotation), 1e-6);
        EXPECT_NEAR(c.quat_in, z_angle(k->quat_in), 1e-6);
        EXPECT_NEAR(c.quat_out, z_angle(k->quat_out), 1e-6);
    }
}

// Between keys on one axis every slerp moves the angle linearly, so the
// spline's angle is q1 + 2t(1 - t)(q2 - q1) with q1 from the keys and q2
// from the control points. Keys at 0, 0.4 and 1.2 rad on frames 0, 10, 20:
// the end keys' control points are the keys themselves, the middle key's
// both 0.3 (see above).
TEST_F(TrackTest, RotationSplineBlendsKeysAndControlPointsOnTheSquadCurve) {
    Owned t(sb_rotation_track(TRACK_ONCE,
                              {{0, 0, {0, 0, 1}}, {10, 0.4f, {0, 0, 1}}, {20, 0.8f, {0, 0, 1}}}));
    auto squad = [](double k, double n, double a, double b, double u) {
        double q1 = k + u * (n - k), q2 = a + u * (b - a);
        return q1 + 2 * u * (1 - u) * (q2 - q1);
    };
    struct Case {
        float frame;
        double angle;
    } cases[] = {
        {5, squad(0, 0.4, 0, 0.3, 0.5)},
        {12, squad(0.4, 1.2, 0.3, 1.2, 0.2)},
        {15, squad(0.4, 1.2, 0.3, 1.2, 0.5)},
    };
    for (const Case& c : cases) {
        Quat q;
        ASSERT_EQ(SCN_OK, scn_track_rotation(t, c.frame, &q));
        EXPECT_NEAR(c.angle, z_angle(q), 1e-6) << "frame " << c.frame;
    }
}

TEST_F(TrackTest, RotationSplinePassesThroughItsKeys) {
    Owned t(sb_rotation_track(TRACK_ONCE, {{0, 0.5f, {0, 1, 0}},
                                           {10, 0.7f, {0, 1, 0}},
                                           {25, 0.4f, {1, 0, 0}},
                                           {30, 0.9f, {0, 0, 1}}}));
    for (TrackKey* k = t->first; k; k = k->next) {
        t->cursor = t->first;
        Quat q;
        ASSERT_EQ(SCN_OK, scn_track_rotation(t, k->frame, &q));
        EXPECT_NEAR(std::fabs(quat_dot(&q, &k->rotation)), 1.0f, 1e-5f) << k->frame;
    }
    // In between, a unit quaternion.
    Quat q;
    ASSERT_EQ(SCN_OK, scn_track_rotation(t, 17, &q));
    EXPECT_NEAR(1.0f, quat_length(&q), 1e-4f);
}

}  // namespace

namespace {

// Tracks of random keys, as an odd file could hold them: repeated frames,
// spline parameters and ease anywhere in -1..1, angles beyond a full turn.
// Whatever the layout, set-up and evaluation must give finite values.
TEST_F(TrackTest, RandomKeyLayoutsGiveFiniteValues) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1 << 24);  // 0..1
    };
    auto signed_unit = [&next]() { return 2.0f * next() - 1.0f; };
    for (int round = 0; round < 200; ++round) {
        const uint32_t mode = static_cast<uint32_t>(round % 3);
        const int keys = 1 + round % 7;
        Track* vec = scn_track_new();
        Track* rot = scn_track_new();
        vec->mode = rot->mode = mode;
        int32_t frame = static_cast<int32_t>(next() * 3);
        Quat orientation = {1, 0, 0, 0};
        float accumulated = 0;
        for (int k = 0; k < keys; ++k) {
            for (Track* t : {vec, rot}) {
                TrackKey* key = static_cast<TrackKey*>(std::calloc(1, sizeof(TrackKey)));
                key->tension = signed_unit();
                key->continuity = signed_unit();
                key->bias = signed_unit();
                key->ease_to = signed_unit();
                key->ease_from = signed_unit();
                if (t == vec) {
                    for (int c = 0; c < 3; ++c) key->value.f[c] = 100 * signed_unit();
                } else {
                    const float angle = 20 * signed_unit();
                    Vec3 axis = {signed_unit(), signed_unit(), signed_unit()};
                    vec3_normalize(&axis, &axis);
                    Quat q;
                    quat_from_angle_axis(angle, axis.x, axis.y, axis.z, &q);
                    quat_multiply(&q, &orientation, &orientation);
                    key->rotation = orientation;
                    accumulated = std::trunc(accumulated + angle);
                    key->value.f[0] = accumulated;
                    key->value.f[1] = axis.x;
                    key->value.f[2] = axis.y;
                    key->value.f[3] = axis.z;
                }
                scn_track_append(t, key, frame);
            }
            frame += static_cast<int32_t>(next() * 3);  // 0, 1 or 2 frames on
        }
        scn_spline_setup(vec);
        scn_spline_setup_rotation(rot);
        for (uint32_t flags : {0u, static_cast<uint32_t>(SCN_SLERP)}) {
            scn_init(flags);
            for (float f = 0; f <= static_cast<float>(frame) + 3; f += 0.25f) {
                Vec3 v;
                Quat q;
                ASSERT_EQ(SCN_OK, scn_track_vec3(vec, f, &v));
                ASSERT_EQ(SCN_OK, scn_track_rotation(rot, f, &q));
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                    << "round " << round << " frame " << f;
                ASSERT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) &&
                            std::isfinite(q.z))
                    << "round " << round << " frame " << f;
            }
        }
        scn_track_free(vec);
        scn_track_free(rot);
    }
}

}  // namespace
