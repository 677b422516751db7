// 3x4 affine matrices: three rows of four floats, points as column vectors,
// translation in the fourth column; the fourth row (0, 0, 0, 1) is implied.
// mat_multiply(a, b, out) gives out = a*b: b applies first, then a.
// Conventions as in vec3.h: output last, output may alias an input.
#pragma once

#include "scene/math/vec3.h"

struct Matrix {
    float m[3][4];
};

void mat_zero(Matrix* m);
void mat_identity(Matrix* m);
void mat_copy(const Matrix* src, Matrix* out);
void mat_multiply(const Matrix* a, const Matrix* b, Matrix* out);
// Inverse of an orthogonal axis frame: each row of the linear part divided by
// its squared length, translation column kept, nothing transposed. Returns 0,
// or 13 (SCN_ERR_SINGULAR) with the identity in out when a row is zero.
int mat_inverse(const Matrix* m, Matrix* out);
// Each row's linear part scaled to unit length (a zero row stays zero); 0.
int mat_normalize(const Matrix* m, Matrix* out);
// out = m * T(v): applied to p, out gives m(p + v).
void mat_pretranslate(const Vec3* v, const Matrix* m, Matrix* out);
void mat_from_scale(const Vec3* v, Matrix* out);

// The two per-vertex operations are inline: the transform pass runs them on
// every vertex of every frame. Sums are carried in double, each component
// rounded to float once.
inline void mat_transform_point(const Matrix* m, const Vec3* v, Vec3* out) {
    double x = v->x, y = v->y, z = v->z;
    float rx = static_cast<float>(m->m[0][0] * x + m->m[0][1] * y + m->m[0][2] * z + m->m[0][3]);
    float ry = static_cast<float>(m->m[1][0] * x + m->m[1][1] * y + m->m[1][2] * z + m->m[1][3]);
    float rz = static_cast<float>(m->m[2][0] * x + m->m[2][1] * y + m->m[2][2] * z + m->m[2][3]);
    out->x = rx;
    out->y = ry;
    out->z = rz;
}

inline void mat_transform_vector(const Matrix* m, const Vec3* v, Vec3* out) {
    double x = v->x, y = v->y, z = v->z;
    float rx = static_cast<float>(m->m[0][0] * x + m->m[0][1] * y + m->m[0][2] * z);
    float ry = static_cast<float>(m->m[1][0] * x + m->m[1][1] * y + m->m[1][2] * z);
    float rz = static_cast<float>(m->m[2][0] * x + m->m[2][1] * y + m->m[2][2] * z);
    out->x = rx;
    out->y = ry;
    out->z = rz;
}
