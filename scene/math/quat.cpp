// Quaternion operations. Intermediates are carried in double, each stored
// component is rounded to float; every output may be one of the inputs.
#include "scene/math/quat.h"

#include <cmath>

namespace {

double dot4(const Quat* a, const Quat* b) {
    return static_cast<double>(a->w) * b->w + static_cast<double>(a->x) * b->x +
           static_cast<double>(a->y) * b->y + static_cast<double>(a->z) * b->z;
}

// Length of the vector part, rounded to float.
float vector_length(const Quat* q) {
    double x = q->x, y = q->y, z = q->z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

// 1/d for a non-zero d: the float reciprocal, or the double one where the
// float reciprocal of a denormal d overflows to infinity.
double reciprocal(float d) {
    float k = 1.0f / d;
    return std::isinf(k) ? 1.0 / static_cast<double>(d) : static_cast<double>(k);
}

void store(double w, double x, double y, double z, Quat* out) {
    out->w = static_cast<float>(w);
    out->x = static_cast<float>(x);
    out->y = static_cast<float>(y);
    out->z = static_cast<float>(z);
}

// The shared body of both interpolations: k0*a + k1*b with the weights of an
// arc of acos(c) plus `spin` half turns of the quaternion; `shorter` turns
// towards -b when the two lie in opposite hemispheres.
void slerp(const Quat* a, const Quat* b, float spin, float t, bool shorter, Quat* out) {
    float c = static_cast<float>(dot4(a, b));
    bool flip = shorter && c < 0.0f;
    if (flip) c = -c;
    double k0, k1;
    if (1.0 - std::fabs(static_cast<double>(c)) < QUAT_SLERP_EPSILON) {
        // Nearly the same (or opposite) orientation: sin(omega) would vanish.
        k0 = 1.0 - static_cast<double>(t);
        k1 = t;
    } else {
        float omega = static_cast<float>(std::acos(static_cast<double>(c)));
        float s = static_cast<float>(std::sin(static_cast<double>(omega)));
        float phi = static_cast<float>(omega + spin * QUAT_PI);
        k0 = static_cast<float>(std::sin(omega - static_cast<double>(t) * phi) / s);
        k1 = static_cast<float>(std::sin(static_cast<double>(t) * phi) / s);
    }
    if (flip) k1 = -k1;
    store(k0 * a->w + k1 * b->w, k0 * a->x + k1 * b->x, k0 * a->y + k1 * b->y,
          k0 * a->z + k1 * b->z, out);
}

}  // namespace

void quat_set(float w, float x, float y, float z, Quat* out) {
    out->w = w;
    out->x = x;
    out->y = y;
    out->z = z;
}

void quat_identity(Quat* q) { quat_set(1.0f, 0.0f, 0.0f, 0.0f, q); }

void quat_zero(Quat* q) { quat_set(0.0f, 0.0f, 0.0f, 0.0f, q); }

void quat_copy(const Quat* src, Quat* out) { *out = *src; }

void quat_from_angle_axis(float angle, float x, float y, float z, Quat* out) {
    double half = static_cast<double>(angle) * 0.5;
    float s = static_cast<float>(std::sin(half));
    quat_set(static_cast<float>(std::cos(half)), x * s, y * s, z * s, out);
}

void quat_multiply(const Quat* a, const Quat* b, Quat* out) {
    const double aw = a->w, ax = a->x, ay = a->y, az = a->z;
    const double bw = b->w, bx = b->x, by = b->y, bz = b->z;
    store(aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
          aw * by + ay * bw + az * bx - ax * bz, aw * bz + az * bw + ax * by - ay * bx, out);
}

float quat_length(const Quat* q) { return static_cast<float>(std::sqrt(dot4(q, q))); }

float quat_dot(const Quat* a, const Quat* b) { return static_cast<float>(dot4(a, b)); }

void quat_scale(const Quat* q, float s, Quat* out) {
    quat_set(q->w * s, q->x * s, q->y * s, q->z * s, out);
}

void quat_inverse(const Quat* q, Quat* out) {
    float n = static_cast<float>(dot4(q, q));
    // A zero quaternion has no inverse; it comes back as zero rather than as
    // infinities that would poison every interpolation built on it.
    double k = n == 1.0f ? 1.0 : (n == 0.0f ? 0.0 : reciprocal(n));
    store(q->w * k, -q->x * k, -q->y * k, -q->z * k, out);
}

void quat_unit_inverse(const Quat* q, Quat* out) {
    float length = quat_length(q);
    double k = length == 0.0f ? 0.0 : reciprocal(length);  // zero stays zero
    store(q->w * k, -q->x * k, -q->y * k, -q->z * k, out);
}

void quat_exp(const Quat* q, Quat* out) {
    float theta = vector_length(q);
    double f = theta > 0.0f ? std::sin(static_cast<double>(theta)) / theta : 1.0;
    f = static_cast<float>(f);
    store(std::cos(static_cast<double>(theta)), q->x * f, q->y * f, q->z * f, out);
}

void quat_log(const Quat* q, Quat* out) {
    float theta = vector_length(q);
    float angle = q->w == 0.0f
                      ? QUAT_HALF_PI
                      : static_cast<float>(std::atan(static_cast<double>(theta) / q->w));
    quat_set(0.0f, q->x * angle, q->y * angle, q->z * angle, out);
}

void quat_log_ratio(const Quat* a, const Quat* b, Quat* out) {
    Quat p;
    quat_inverse(a, &p);
    quat_multiply(&p, b, &p);
    float theta = vector_length(&p);
    double lengths = static_cast<double>(quat_length(a)) * quat_length(b);
    // c is the float dot product over the product of the lengths. Zero
    // quaternions have no angle between them: c = 0 takes the w = 0 branch
    // instead of dividing by zero.
    float c = lengths == 0.0
                  ? 0.0f
                  : static_cast<float>(static_cast<double>(quat_dot(a, b)) * (1.0 / lengths));
    float angle = c != 0.0f ? static_cast<float>(std::atan(static_cast<double>(theta) / c))
                            : QUAT_HALF_PI;
    if (theta != 0.0f) angle = angle / theta;
    quat_set(0.0f, p.x * angle, p.y * angle, p.z * angle, out);
}

void quat_slerp(const Quat* a, const Quat* b, float spin, float t, Quat* out) {
    slerp(a, b, spin, t, false, out);
}

void quat_slerp_short(const Quat* a, const Quat* b, float spin, float t, Quat* out) {
    slerp(a, b, spin, t, true, out);
}

void quat_to_matrix(const Quat* q, Matrix* out) {
    const float x2 = q->x + q->x, y2 = q->y + q->y, z2 = q->z + q->z;
    const float wx = q->w * x2, wy = q->w * y2, wz = q->w * z2;
    const float xx = q->x * x2, xy = q->x * y2, xz = q->x * z2;
    const float yy = q->y * y2, yz = q->y * z2, zz = q->z * z2;
    auto one_minus = [](float a, float b) {
        return static_cast<float>(1.0 - (static_cast<double>(a) + b));
    };
    auto sum = [](float a, float b) { return static_cast<float>(static_cast<double>(a) + b); };
    Matrix m;
    m.m[0][0] = one_minus(yy, zz);
    m.m[0][1] = sum(xy, -wz);
    m.m[0][2] = sum(xz, wy);
    m.m[0][3] = 0.0f;
    m.m[1][0] = sum(xy, wz);
    m.m[1][1] = one_minus(xx, zz);
    m.m[1][2] = sum(yz, -wx);
    m.m[1][3] = 0.0f;
    m.m[2][0] = sum(xz, -wy);
    m.m[2][1] = sum(yz, wx);
    m.m[2][2] = one_minus(xx, yy);
    m.m[2][3] = 0.0f;
    *out = m;
}
