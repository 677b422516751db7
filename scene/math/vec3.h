// Three-component vectors and 3x4 affine matrices.
//
// Conventions for every operation here: inputs first, output last; the whole
// result is computed into a temporary before it is stored, so the output may
// be one of the inputs. Sums inside one component may be carried wider than
// float; every stored component is rounded to a 32-bit float. A "zero" test
// ignores the sign bit (+0.0 and -0.0 are zero; a denormal is not).
#pragma once

struct Vec3 {
    float x, y, z;
};

void vec3_set(float x, float y, float z, Vec3* out);
void vec3_zero(Vec3* v);
void vec3_copy(const Vec3* src, Vec3* out);
void vec3_add(const Vec3* a, const Vec3* b, Vec3* out);
void vec3_sub(const Vec3* a, const Vec3* b, Vec3* out);
void vec3_scale(const Vec3* v, float s, Vec3* out);
void vec3_negate(const Vec3* v, Vec3* out);
// Length, or 1.0 for a zero vector so that callers may divide by it unchecked.
float vec3_length(const Vec3* v);
void vec3_cross(const Vec3* a, const Vec3* b, Vec3* out);
void vec3_lerp(const Vec3* a, const Vec3* b, float t, Vec3* out);
// A zero vector stays zero.
void vec3_normalize(const Vec3* v, Vec3* out);
