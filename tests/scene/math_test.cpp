// Vector and matrix operations: the guarded divisions, the special axis
// frame inverse, and outputs that are also inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/math/matrix.h"
#include "scene/math/vec3.h"

namespace {

// Checks the scene's vector and matrix functions against small hand-worked inputs. Each test
// builds its matrices from row literals here, with zeros for elements left out, and literals must
// fit three rows of four since the indices are unchecked. Results whose arithmetic is exact are
// compared with equality, the rest within a tolerance. Several calls pass one object as input and
// output, which holds only if every component comes from the values before the call. Tests share
// no state.
Matrix rows(std::initializer_list<std::initializer_list<float>> r) {
    Matrix m{};
    int i = 0;
    for (const auto& row : r) {
        int j = 0;
        for (float v : row) m.m[i][j++] = v;
        ++i;
    }
    return m;
}

// The tolerance is absolute, so it suits entries near 1. For an expected 2^70 it amounts to exact
// equality, because neighbouring floats there are far more than 1e-6 apart.
void expect_matrix(const Matrix& expected, const Matrix& actual, float tolerance = 1e-6f) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance) << "row " << r << " col " << c;
}

TEST(Vec3Length, ZeroOfEitherSignIsOneAndADenormalIsNotZero) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        Vec3 v;
        float length;
    } cases[] = {
        {{0, 0, 0}, 1.0f},
        {{-0.0f, 0, 0}, 1.0f},
        {{-0.0f, -0.0f, -0.0f}, 1.0f},
        {{3, 4, 0}, 5.0f},
        {{0, 0, -2}, 2.0f},
        {{denormal, 0, 0}, denormal},
    };
    // Exact comparison matters for the last case: squaring the smallest denormal in float
    // underflows to zero, which would be taken for a zero vector and give 1.
    for (const Case& c : cases) EXPECT_EQ(c.length, vec3_length(&c.v)) << c.v.x;
}

TEST(Vec3Normalize, ZeroStaysZeroAndTinyVectorsBecomeUnit) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        Vec3 v, expected;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, -2}, {0, 0, -1}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        // 1/length overflows a float here; the result must still be a unit vector.
        {{denormal, 0, 0}, {1, 0, 0}},
        {{0, -4 * denormal, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        Vec3 out;
        vec3_normalize(&c.v, &out);
        EXPECT_NEAR(c.expected.x, out.x, 1e-6f);
        EXPECT_NEAR(c.expected.y, out.y, 1e-6f);
        EXPECT_NEAR(c.expected.z, out.z, 1e-6f);
    }
}

TEST(Vec3, OutputMayBeAnInput) {
    Vec3 v = {5, 7, 9}, t = {1, 2, 3};
    vec3_sub(&v, &t, &v);
    EXPECT_EQ(4, v.x);
    EXPECT_EQ(5, v.y);
    EXPECT_EQ(6, v.z);

    Vec3 a = {1, 0, 0}, b = {0, 1, 0};
    vec3_cross(&a, &b, &a);  // uses the a that was passed in for every component
    EXPECT_EQ(0, a.x);
    EXPECT_EQ(0, a.y);
    // This is 1 * 1 - 0 * 0. Had x been stored first, a.x would already be 0 here and z would come
    // out 0.
    EXPECT_EQ(1, a.z);

    Vec3 p = {1, 2, 3}, q = {3, 6, 9};
    vec3_lerp(&p, &q, 0.5f, &q);
    EXPECT_EQ(2, q.x);
    EXPECT_EQ(4, q.y);
    EXPECT_EQ(6, q.z);
}

TEST(MatMultiply, AppliesTheRightOperandFirstAndMayOverwriteIt) {
    Matrix a = rows({{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}});
    Matrix b;
    Vec3 two = {2, 2, 2};
    mat_from_scale(&two, &b);
    // Scaling comes first, so x is 1 * 2 + 1 = 3; translating first would give (1 + 1) * 2 = 4.
    mat_multiply(&a, &b, &b);
    Vec3 p = {1, 1, 1}, out;
    mat_transform_point(&b, &p, &out);
    EXPECT_EQ(3, out.x);
    EXPECT_EQ(4, out.y);
    EXPECT_EQ(5, out.z);

    // A rotation then a translation is not the same as the other order.
    Matrix rot = rows({{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}});
    Matrix move = rows({{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}});
    Matrix m;
    // The move of 10 along x is turned by rot into 10 along y, hence the 10 in the second row.
    mat_multiply(&rot, &move, &m);
    expect_matrix(rows({{0, -1, 0, 0}, {1, 0, 0, 10}, {0, 0, 1, 0}}), m);
    mat_multiply(&rot, &move, &rot);  // output aliasing the left operand
    expect_matrix(m, rot);
}

TEST(MatInverse, DividesEachAxisByItsSquaredLengthAndKeepsTheTranslation) {
    struct Case {
        const char* what;
        Matrix m, expected;
        int result;
    } cases[] = {
        {"scaled axes", rows({{2, 0, 0, 5}, {0, 4, 0, 6}, {0, 0, 1, 7}}),
         rows({{0.5f, 0, 0, 5}, {0, 0.25f, 0, 6}, {0, 0, 1, 7}}), 0},
        {"a rotation comes back unchanged", rows({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}),
         rows({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}), 0},
        {"zero row", rows({{1, 0, 0, 0}, {0, 0, 0, 9}, {0, 0, 1, 0}}),
         rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}), 13},
        {"negative zero row", rows({{-0.0f, -0.0f, -0.0f, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}}),
         rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}), 13},
        // 2^-70 squared is a denormal whose float reciprocal overflows; the
        // inverse is still the finite 2^70, not infinities and NaNs.
        {"denormal squared length", rows({{0x1p-70f, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}}),
         rows({{0x1p70f, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Matrix out;
        // A stale value shows whether the output is written on every path, including result 13,
        // where the whole matrix becomes the identity and even the 9 in the translation is
        // dropped.
        out.m[0][0] = 99;
        EXPECT_EQ(c.result, mat_inverse(&c.m, &out));
        expect_matrix(c.expected, out);
        Matrix in_place = c.m;
        EXPECT_EQ(c.result, mat_inverse(&in_place, &in_place));
        expect_matrix(c.expected, in_place);
    }
}

TEST(MatNormalize, ScalesRowsToUnitLengthLeavingZeroRowsAndTranslation) {
    Matrix m = rows({{2, 0, 0, 5}, {0, 0, 0, 6}, {0, 3, 4, 7}});
    // Row three has length 5, giving 0.6 and 0.8 while its 7 stays unscaled. A zero row still
    // returns 0 here, unlike in mat_inverse.
    EXPECT_EQ(0, mat_normalize(&m, &m));
    expect_matrix(rows({{1, 0, 0, 5}, {0, 0, 0, 6}, {0, 0.6f, 0.8f, 7}}), m);
}

TEST(MatPretranslate, MovesThePointBeforeTheMatrix) {
    Matrix rot = rows({{0, -1, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}});
    Vec3 v = {0, 0, 5}, p = {1, 0, 0}, out;
    Matrix m;
    mat_pretranslate(&v, &rot, &m);
    mat_transform_point(&m, &p, &out);  // rot applied to (1, 0, 5)
    EXPECT_EQ(1, out.x);
    EXPECT_EQ(1, out.y);
    EXPECT_EQ(5, out.z);
}

TEST(MatTransform, PointsTakeTheTranslationAndVectorsDoNot) {
    Matrix m = rows({{0, -1, 0, 5}, {1, 0, 0, 5}, {0, 0, 2, 5}});
    Vec3 zero = {0, 0, 0}, out;
    mat_transform_vector(&m, &zero, &out);
    EXPECT_EQ(0, out.x);
    EXPECT_EQ(0, out.y);
    EXPECT_EQ(0, out.z);
    mat_transform_point(&m, &zero, &out);
    EXPECT_EQ(5, out.x);
    EXPECT_EQ(5, out.y);
    EXPECT_EQ(5, out.z);
    Vec3 v = {1, 2, 3};
    // y is 1 + 5 = 6 from the old x; reading the new x, 3, would give 8.
    mat_transform_point(&m, &v, &v);
    EXPECT_EQ(3, v.x);
    EXPECT_EQ(6, v.y);
    EXPECT_EQ(11, v.z);
}

TEST(MatFromScale, PutsTheFactorsOnTheDiagonal) {
    Vec3 s = {2, 3, 4};
    Matrix m;
    mat_from_scale(&s, &m);
    // Zero tolerance demands exact factors, and zeros in the other nine entries, translation
    // included.
    expect_matrix(rows({{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}}), m, 0);
}

}  // namespace
