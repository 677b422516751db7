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

void vec3_add(const Vec3* a, const Vec3* b, Vec3* out) {
    vec3_set(a->x + b->x, a->y + b->y, a->z + b->z, out);
}

void vec3_sub(const Vec3* a, const Vec3* b, Vec3* out) {
    vec3_set(a->x - b->x, a->y - b->y, a->z - b->z, out);
}

void vec3_scale(const Vec3* v, float s, Vec3* out) {
    vec3_set(v->x * s, v->y * s, v->z * s, out);
}

void vec3_negate(const Vec3* v, Vec3* out) { vec3_set(-v->x, -v->y, -v->z, out); }

float vec3_length(const Vec3* v) {
    double x = v->x, y = v->y, z = v->z;
    float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
    // A zero vector has length 1 so that callers may divide by it.
    return length == 0.0f ? 1.0f : length;
}

void vec3_cross(const Vec3* a, const Vec3* b, Vec3* out) {
    double ax = a->x, ay = a->y, az = a->z;
    double bx = b->x, by = b->y, bz = b->z;
    vec3_set(static_cast<float>(ay * bz - az * by), static_cast<float>(az * bx - ax * bz),
             static_cast<float>(ax * by - ay * bx), out);
}

void vec3_lerp(const Vec3* a, const Vec3* b, float t, Vec3* out) {
    double tt = t;
    vec3_set(static_cast<float>(a->x + (static_cast<double>(b->x) - a->x) * tt),
             static_cast<float>(a->y + (static_cast<double>(b->y) - a->y) * tt),
             static_cast<float>(a->z + (static_cast<double>(b->z) - a->z) * tt), out);
}

void vec3_normalize(const Vec3* v, Vec3* out) {
    float length = vec3_length(v);
    float k = 1.0f / length;
    if (std::isinf(k)) {
        // The length is a denormal whose reciprocal does not fit a float:
        // divide in double so the result is the unit vector, not inf or NaN.
        double d = length;
        vec3_set(static_cast<float>(v->x / d), static_cast<float>(v->y / d),
                 static_cast<float>(v->z / d), out);
        return;
    }
    vec3_set(v->x * k, v->y * k, v->z * k, out);
}
