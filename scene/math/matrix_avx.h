// A matrix applied to points four doubles at a time, for the processors that
// have AVX: the three rows side by side (and a row of zeros) as four columns,
// so that each lane makes the products and sums of mat_transform_point in the
// same order and gives the same float. Only code built for AVX (target
// "avx") calls these; they exist in x86-64 builds of GCC and Clang only.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "scene/math/matrix.h"

#define SCN_MATRIX_AVX 1

struct MatrixColumns {
    __m256d column[4];  // (m[0][c], m[1][c], m[2][c], 0)
};

__attribute__((target("avx"))) inline void mat_columns(const Matrix& m, MatrixColumns* out) {
    for (int c = 0; c < 4; ++c) out->column[c] = _mm256_setr_pd(m.m[0][c], m.m[1][c], m.m[2][c], 0.0);
}

// The matrix applied to the point in the three low lanes of p (the fourth is
// not read); the fourth lane of the result is 0x + 0y + 0z + 0.
__attribute__((target("avx"))) inline __m128 mat_columns_apply(const MatrixColumns& m, __m128 p) {
    const __m256d x = _mm256_cvtps_pd(_mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0)));
    const __m256d y = _mm256_cvtps_pd(_mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m256d z = _mm256_cvtps_pd(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)));
    __m256d sum = _mm256_add_pd(_mm256_mul_pd(m.column[0], x), _mm256_mul_pd(m.column[1], y));
    sum = _mm256_add_pd(_mm256_add_pd(sum, _mm256_mul_pd(m.column[2], z)), m.column[3]);
    return _mm256_cvtpd_ps(sum);
}
#endif
