// Vector operations. Each result is computed in double and rounded to float
// once it is stored; every output may be one of the inputs.
#include "scene/math/vec3.h"

#include <cmath>

void vec3_set(float x, float y, float z, Vec3* out) {
    out->x = x;
    out->y = y;
    out->z = z;
}

void vec3_zero(Vec3* v) { vec3_set(0.0f, 0.0f, 0.0f, v); }

void vec3_copy(const Vec3* src, Vec3* out) { *out = *src; }

void vec3_negate(const Vec3* v, Vec3* out) { vec3_set(-v->x, -v->y, -v->z, out); }

void vec3_lerp(const Vec3* a, const Vec3* b, float t, Vec3* out) {
    double tt = t;
    vec3_set(static_cast<float>(a->x + (static_cast<double>(b->x) - a->x) * tt),
             static_cast<float>(a->y + (static_cast<double>(b->y) - a->y) * tt),
             static_cast<float>(a->z + (static_cast<double>(b->z) - a->z) * tt), out);
}

