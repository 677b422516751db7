// Quaternion operations: products, the logarithms the rotation spline uses,
// interpolation with extra turns and along the shorter arc, and matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/math/quat.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void expect_quat(const Quat& e, const Quat& a, float tolerance = 1e-6f) {
    EXPECT_NEAR(e.w, a.w, tolerance);
    EXPECT_NEAR(e.x, a.x, tolerance);
    EXPECT_NEAR(e.y, a.y, tolerance);
    EXPECT_NEAR(e.z, a.z, tolerance);
}

Quat about_z(double degrees) {
    double half = degrees * kPi / 360.0;
    return {static_cast<float>(std::cos(half)), 0, 0, static_cast<float>(std::sin(half))};
}

TEST(QuatFromAngleAxis, DoesNotNormaliseTheAxis) {
    Quat q;
    quat_from_angle_axis(static_cast<float>(kPi), 0, 0, 1, &q);
    expect_quat({0, 0, 0, 1}, q);
    quat_from_angle_axis(static_cast<float>(kPi), 0, 0, 2, &q);
    expect_quat({0, 0, 0, 2}, q);
}

TEST(QuatMultiply, IsTheHamiltonProductInEitherOrder) {
    Quat i = {0, 1, 0, 0}, j = {0, 0, 1, 0}, out;
    quat_multiply(&i, &j, &out);
    expect_quat({0, 0, 0, 1}, out, 0);
    quat_multiply(&j, &i, &out);
    expect_quat({0, 0, 0, -1}, out, 0);
    quat_multiply(&i, &j, &i);  // output aliasing an input
    expect_quat({0, 0, 0, 1}, i, 0);
}

TEST(QuatInverse, IsTheConjugateOverTheSquaredNorm) {
    Quat q = {2, 0, 0, 0}, out;
    quat_inverse(&q, &out);
    expect_quat({0.5f, 0, 0, 0}, out, 0);
    Quat unit = {0, 0.6f, 0, 0.8f};
    quat_inverse(&unit, &out);
    expect_quat({0, -0.6f, 0, -0.8f}, out, 1e-7f);
    // A zero quaternion has no inverse: it stays zero instead of infinite.
    Quat zero = {0, 0, 0, 0};
    quat_inverse(&zero, &out);
    expect_quat({0, 0, 0, 0}, out, 0);
    quat_unit_inverse(&zero, &out);
    expect_quat({0, 0, 0, 0}, out, 0);
    // A squared norm (or a length) so small that its float reciprocal
    // overflows still gives the finite inverse.
    Quat tiny = {0x1p-70f, 0, 0, 0};
    quat_inverse(&tiny, &out);
    expect_quat({0x1p70f, 0, 0, 0}, out, 0);
    Quat tinier = {0, 0x1p-140f, 0, 0};
    quat_unit_inverse(&tinier, &out);
    expect_quat({0, -1, 0, 0}, out, 0);
}

TEST(QuatScale, ScalesAllFourComponents) {
    Quat q = {1, 2, 3, 4};
    quat_scale(&q, 2, &q);
    expect_quat({2, 4, 6, 8}, q, 0);
}

TEST(QuatExp, UsesOnlyTheVectorPart) {
    struct Case {
        Quat q, expected;
    } cases[] = {
        {{7, 0, 0, 0}, {1, 0, 0, 0}},
        {{0, static_cast<float>(kPi / 2), 0, 0}, {0, 1, 0, 0}},
        {{5, 0, 0, static_cast<float>(kPi / 4)},
         {static_cast<float>(std::cos(kPi / 4)), 0, 0, static_cast<float>(std::sin(kPi / 4))}},
    };
    for (const Case& c : cases) {
        Quat out;
        quat_exp(&c.q, &out);
        expect_quat(c.expected, out);
    }
}

TEST(QuatLog, ScalesTheVectorPartByTheAngleWithoutDividingByItsLength) {
    struct Case {
        Quat q, expected;
    } cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0, 1.5707964f}},
        {{0, 0, 2, 0}, {0, 0, 2 * 1.5707964f, 0}},  // w = 0: the angle is pi/2 whatever the length
        {{1, 0, 0, 1}, {0, 0, 0, static_cast<float>(kPi / 4)}},
        {{-1, 0, 0, 1}, {0, 0, 0, static_cast<float>(-kPi / 4)}},  // one-argument arctangent
    };
    for (const Case& c : cases) {
        Quat out;
        quat_log(&c.q, &out);
        expect_quat(c.expected, out);
    }
}

TEST(QuatLogRatio, IsTheHalfAngleAxisBetweenTwoRotations) {
    struct Case {
        const char* what;
        Quat a, b, expected;
    } cases[] = {
        {"same", {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
        {"quarter turn about z", {1, 0, 0, 0}, about_z(90), {0, 0, 0, static_cast<float>(kPi / 4)}},
        {"from a turned start", about_z(30), about_z(90), {0, 0, 0, static_cast<float>(kPi / 6)}},
        {"opposite w: one-argument arctangent",
         {1, 0, 0, 0},
         about_z(300),
         {0, 0, 0, static_cast<float>(-kPi / 6)}},
        {"zero start stays finite", {0, 0, 0, 0}, about_z(90), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quat out;
        quat_log_ratio(&c.a, &c.b, &out);
        expect_quat(c.expected, out, 2e-6f);
    }
}

// The cosine is the dot product rounded to float, then divided by the
// product of the lengths; dividing the unrounded sum lands an ulp or two
// away in every component here.
TEST(QuatLogRatio, TakesTheCosineFromTheFloatDotProduct) {
    const Quat a = {1.73f, -1.232f, 0.787f, -0.143f};
    const Quat b = {-1.736f, -1.079f, 1.022f, 0.033f};
    Quat out;
    quat_log_ratio(&a, &b, &out);
    EXPECT_EQ(0.0f, out.w);
    EXPECT_EQ(0x1.256312p+0f, out.x);
    EXPECT_EQ(-0x1.9cdb7cp-1f, out.y);
    EXPECT_EQ(-0x1.eba8acp-5f, out.z);
}

TEST(QuatSlerp, InterpolatesWithExtraTurnsAndALinearBranch) {
    const Quat id = {1, 0, 0, 0};
    const Quat b = about_z(90);
    const Quat minus_b = {-b.w, -b.x, -b.y, -b.z};
    const Quat a_near = {1, 0, 0, 0.0005f};  // dot with id above 1 - 1e-6
    struct Case {
        const char* what;
        Quat a, b;
        float spin, t;
        Quat expected;
    } cases[] = {
        {"start", id, b, 0, 0, id},
        {"end", id, b, 0, 1, b},
        {"half way", id, b, 0, 0.5f, about_z(45)},
        {"half way with a spin", id, b, 1, 0.5f, about_z(225)},
        {"a spin ends on -b", id, b, 1, 1, minus_b},
        {"same quaternion: linear", b, b, 0, 0.3f, b},
        {"nearly the same: the linear blend", id, a_near, 0, 0.25f, {1, 0, 0, 0.000125f}},
        {"opposite: linear, through zero", id, {-1, 0, 0, 0}, 0, 0.5f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quat out;
        quat_slerp(&c.a, &c.b, c.spin, c.t, &out);
        expect_quat(c.expected, out, 2e-6f);
    }
}

TEST(QuatSlerpShort, TurnsTowardsMinusBAcrossHemispheres) {
    const Quat q = about_z(60);
    const Quat minus_q = {-q.w, -q.x, -q.y, -q.z};
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        Quat out;
        quat_slerp_short(&q, &minus_q, 0, t, &out);
        expect_quat(q, out);
    }
    // (cos 80, .., sin 80) and its negation (-cos 80, .., -sin 80) about z
    // are 200 and 20 degrees of rotation apart; the short way is 20 degrees.
    const Quat from = about_z(0);
    const Quat to = about_z(340);  // w < 0: the far hemisphere
    Quat out;
    quat_slerp_short(&from, &to, 0, 0.5f, &out);
    expect_quat(about_z(-10), out, 2e-6f);
    quat_slerp(&from, &to, 0, 0.5f, &out);
    expect_quat(about_z(170), out, 2e-6f);
}

TEST(QuatToMatrix, RotatesColumnVectorsWithoutNormalising) {
    Matrix m;
    Quat id = {1, 0, 0, 0};
    quat_to_matrix(&id, &m);
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(identity[r][c], m.m[r][c]);

    Quat q = about_z(90);
    quat_to_matrix(&q, &m);
    const float expected[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected[r][c], m.m[r][c], 1e-6f);
    Vec3 x = {1, 0, 0}, out;
    mat_transform_point(&m, &x, &out);
    EXPECT_NEAR(0, out.x, 1e-6f);
    EXPECT_NEAR(1, out.y, 1e-6f);

    // The zero quaternion gives the identity; a scaled one is not normalised.
    Quat zero = {0, 0, 0, 0};
    quat_to_matrix(&zero, &m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(identity[r][c], m.m[r][c]);
    Quat twice = {2, 0, 0, 0};
    quat_to_matrix(&twice, &m);
    EXPECT_EQ(1, m.m[0][0]);
    Quat x2 = {0, 2, 0, 0};
    quat_to_matrix(&x2, &m);
    EXPECT_EQ(1, m.m[0][0]);
    EXPECT_EQ(-7, m.m[1][1]);  // 1 - (xx + zz) with xx = 2 * 4
}

}  // namespace
