// 3x4 affine matrix operations. Every result is built in a local temporary
// and stored at the end, so the output may be one of the inputs.
#include "scene/math/matrix.h"

#include <cmath>

namespace {

constexpr Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// 1/length of a row's linear part, guarded: 1 for a zero row, and a double
// quotient when the float reciprocal of a denormal length would overflow.
double row_scale(float length) {
    if (length == 0.0f) return 1.0;
    float k = 1.0f / length;
    return std::isinf(k) ? 1.0 / static_cast<double>(length) : static_cast<double>(k);
}

}  // namespace

void mat_zero(Matrix* m) { *m = Matrix{}; }

void mat_identity(Matrix* m) { *m = kIdentity; }

void mat_copy(const Matrix* src, Matrix* out) { *out = *src; }

void mat_multiply(const Matrix* a, const Matrix* b, Matrix* out) {
    // b's rows widened once, not once per row of a.
    double w[3][4];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c) w[k][c] = b->m[k][c];
    Matrix t;
    for (int r = 0; r < 3; ++r) {
        const double a0 = a->m[r][0], a1 = a->m[r][1], a2 = a->m[r][2];
        for (int c = 0; c < 4; ++c) {
            double sum = a0 * w[0][c] + a1 * w[1][c] + a2 * w[2][c];
            if (c == 3) sum += a->m[r][3];
            t.m[r][c] = static_cast<float>(sum);
        }
    }
    *out = t;
}

int mat_inverse(const Matrix* m, Matrix* out) {
    Matrix t;
    for (int r = 0; r < 3; ++r) {
        const double x = m->m[r][0], y = m->m[r][1], z = m->m[r][2];
        float s = static_cast<float>(x * x + y * y + z * z);
        if (s == 0.0f) {
            *out = kIdentity;
            return 13;  // SCN_ERR_SINGULAR
        }
        // A denormal s has a float reciprocal of infinity, which would turn
        // the row into infinities and NaNs: divide in double there instead.
        float k = 1.0f / s;
        double kd = std::isinf(k) ? 1.0 / static_cast<double>(s) : static_cast<double>(k);
        for (int c = 0; c < 3; ++c) t.m[r][c] = static_cast<float>(m->m[r][c] * kd);
        t.m[r][3] = m->m[r][3];
    }
    *out = t;
    return 0;
}

int mat_normalize(const Matrix* m, Matrix* out) {
    Matrix t;
    for (int r = 0; r < 3; ++r) {
        const double x = m->m[r][0], y = m->m[r][1], z = m->m[r][2];
        double k = row_scale(static_cast<float>(std::sqrt(x * x + y * y + z * z)));
        for (int c = 0; c < 3; ++c) t.m[r][c] = static_cast<float>(m->m[r][c] * k);
        t.m[r][3] = m->m[r][3];
    }
    *out = t;
    return 0;
}

void mat_pretranslate(const Vec3* v, const Matrix* m, Matrix* out) {
    Matrix t;
    const double x = v->x, y = v->y, z = v->z;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) t.m[r][c] = m->m[r][c];
        t.m[r][3] = static_cast<float>(m->m[r][0] * x + m->m[r][1] * y + m->m[r][2] * z +
                                       m->m[r][3]);
    }
    *out = t;
}

void mat_from_scale(const Vec3* v, Matrix* out) {
    Matrix t = kIdentity;
    t.m[0][0] = v->x;
    t.m[1][1] = v->y;
    t.m[2][2] = v->z;
    *out = t;
}
