// Three-component vectors and 3x4 affine matrices.
//
// Conventions for every operation here: inputs first, output last; the whole
// result is computed into a temporary before it is stored, so the output may
// be one of the inputs. Sums inside one component may be carried wider than
// float; every stored component is rounded to a 32-bit float. A "zero" test
// ignores the sign bit (+0.0 and -0.0 are zero; a denormal is not).
#pragma once

#include <cmath>

struct Vec3 {
    float x, y, z;
};

void vec3_set(float x, float y, float z, Vec3* out);
void vec3_zero(Vec3* v);
void vec3_copy(const Vec3* src, Vec3* out);
void vec3_negate(const Vec3* v, Vec3* out);
void vec3_lerp(const Vec3* a, const Vec3* b, float t, Vec3* out);

// The small operations below are inline: the transform pass and the renderer
// run them per vertex and per face. Each component is computed and then
// stored, so the output may alias an input.
inline void vec3_add(const Vec3* a, const Vec3* b, Vec3* out) {
    float x = a->x + b->x, y = a->y + b->y, z = a->z + b->z;
    out->x = x;
    out->y = y;
    out->z = z;
}

inline void vec3_sub(const Vec3* a, const Vec3* b, Vec3* out) {
    float x = a->x - b->x, y = a->y - b->y, z = a->z - b->z;
    out->x = x;
    out->y = y;
    out->z = z;
}

inline void vec3_scale(const Vec3* v, float s, Vec3* out) {
    float x = v->x * s, y = v->y * s, z = v->z * s;
    out->x = x;
    out->y = y;
    out->z = z;
}

// Length, or 1.0 for a zero vector so that callers may divide by it unchecked.
inline float vec3_length(const Vec3* v) {
    double x = v->x, y = v->y, z = v->z;
    float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
    return length == 0.0f ? 1.0f : length;
}

inline void vec3_cross(const Vec3* a, const Vec3* b, Vec3* out) {
    double ax = a->x, ay = a->y, az = a->z;
    double bx = b->x, by = b->y, bz = b->z;
    float x = static_cast<float>(ay * bz - az * by);
    float y = static_cast<float>(az * bx - ax * bz);
    float z = static_cast<float>(ax * by - ay * bx);
    out->x = x;
    out->y = y;
    out->z = z;
}

// A zero vector stays zero.
inline void vec3_normalize(const Vec3* v, Vec3* out) {
    float length = vec3_length(v);
    float k = 1.0f / length;
    float x, y, z;
    if (std::isinf(k)) {
        // The length is a denormal whose reciprocal does not fit a float:
        // divide in double so the result is the unit vector, not inf or NaN.
        double d = length;
        x = static_cast<float>(v->x / d);
        y = static_cast<float>(v->y / d);
        z = static_cast<float>(v->z / d);
    } else {
        x = v->x * k;
        y = v->y * k;
        z = v->z * k;
    }
    out->x = x;
    out->y = y;
    out->z = z;
}
