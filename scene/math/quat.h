// Quaternions (w, x, y, z), w the scalar part; Hamilton products, where a*b
// applies b first. Angles in radians. Conventions as in vec3.h.
#pragma once

#include "scene/math/matrix.h"

struct Quat {
    float w, x, y, z;
};

// pi as the interpolation uses it: a double a hair above the exact value.
constexpr double QUAT_PI = 3.14159265359;
// pi/2 as a float, the angle of quat_log and quat_log_ratio at w = 0.
constexpr float QUAT_HALF_PI = 1.5707964f;
constexpr double QUAT_SLERP_EPSILON = 1e-6;

void quat_set(float w, float x, float y, float z, Quat* out);
void quat_identity(Quat* q);
void quat_zero(Quat* q);
void quat_copy(const Quat* src, Quat* out);
// The axis is not normalised.
void quat_from_angle_axis(float angle, float x, float y, float z, Quat* out);
void quat_multiply(const Quat* a, const Quat* b, Quat* out);
float quat_length(const Quat* q);
float quat_dot(const Quat* a, const Quat* b);
void quat_scale(const Quat* q, float s, Quat* out);
void quat_inverse(const Quat* q, Quat* out);
void quat_unit_inverse(const Quat* q, Quat* out);
void quat_exp(const Quat* q, Quat* out);
void quat_log(const Quat* q, Quat* out);
void quat_log_ratio(const Quat* a, const Quat* b, Quat* out);
void quat_slerp(const Quat* a, const Quat* b, float spin, float t, Quat* out);
void quat_slerp_short(const Quat* a, const Quat* b, float spin, float t, Quat* out);
void quat_to_matrix(const Quat* q, Matrix* out);
