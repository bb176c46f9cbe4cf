// Magnitudes without calling hypot for nearly every value, with the same
// bits as (float)hypot((double)re, (double)im).
//
// Why the shortcut gives the same f32. For f32 parts a, b let x, y be their
// doubles and h = sqrt(x² + y²) exactly. x² and y² are exact in double
// (48-bit products, no overflow: at most 2^256; no underflow: at least
// 2^-298). The sum is rounded once and so is the square root, so
// q = sqrt(x*x + y*y) is within 1.5 · 2^-53 of h, relatively; hypot's own
// double result H is within about one ulp (2^-52) of h, and we only need it
// within 2^-45. Every double inside [q (1 - 2^-40), q (1 + 2^-40)] (each end
// rounded to double, which loses less than 2^-53) therefore brackets both h
// and H with room to spare; all doubles involved are normal, even for
// subnormal parts, so these relative bounds hold. Rounding to f32 is
// monotonic, so when both ends round to the same f32, H rounds to it too,
// and so does q. Otherwise (an f32 rounding boundary lies within 2^-40 of q,
// about once in 2^15 values) hypot itself is called.
// Special values: a NaN q never passes the check (NaN != NaN), so NaN parts
// go to hypot, which gives inf for (inf, NaN). q is +inf only when a part is
// infinite and neither is NaN (finite parts give at most 2^128.5), and then
// hypot is +inf too. q = 0 only for two zeros, where hypot is +0 as well.
// Rounding to nearest is assumed throughout, as everywhere in this library;
// fused multiply-add is off, so x*x + y*y is two roundings as written.
// The vector forms do exactly these operations in each lane: conversions,
// products, the sum and the square root of SSE2 and AVX round as the scalar
// ones, and a sum's operands may be swapped without changing its bits.
#include "vesk/math/magnitude.hpp"

#include <cmath>
#include <cstddef>

#include "math/cpu_has_avx.hpp"
#include "vesk/detail/magnitude_forms.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VESK_MAGNITUDE_SSE2 1
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VESK_MAGNITUDE_AVX 1
#define VESK_AVX __attribute__((target("avx")))
#endif

namespace vesk {

namespace {

constexpr double below = 1.0 - 0x1p-40;
constexpr double above = 1.0 + 0x1p-40;

float with_hypot(Complex z) {
    return static_cast<float>(std::hypot(static_cast<double>(z.re), static_cast<double>(z.im)));
}

float scalar_magnitude(Complex z) {
    const double x = z.re;
    const double y = z.im;
    const double q = std::sqrt(x * x + y * y);
    if (static_cast<float>(q * below) == static_cast<float>(q * above)) {
        return static_cast<float>(q);
    }
    return with_hypot(z);
}

}  // namespace

// The vector forms read the values as interleaved f32 parts.
static_assert(sizeof(Complex) == 2 * sizeof(float));

float magnitude(Complex z) {
    return scalar_magnitude(z);
}

void magnitudes(std::span<const Complex> values, std::span<float> out) {
    std::size_t i = detail::magnitudes_avx(values, out);
    if (i == 0) {
        i = detail::magnitudes_sse2(values, out);
    }
    const std::size_t n = values.size() < out.size() ? values.size() : out.size();
    for (; i < n; ++i) {
        out[i] = scalar_magnitude(values[i]);
    }
}

namespace detail {

#ifdef VESK_MAGNITUDE_AVX
namespace {

// Each round converts four values to double, squares them and adds each
// pair of squares with one horizontal add.
VESK_AVX std::size_t avx_rounds(const Complex* values, float* out, std::size_t n) {
    const __m256d lo_factor = _mm256_set1_pd(below);
    const __m256d hi_factor = _mm256_set1_pd(above);
    const float* in = reinterpret_cast<const float*>(values);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256 z = _mm256_loadu_ps(in + 2 * i);                   // re0 im0 re1 im1 re2 im2 re3 im3
        const __m256d z01 = _mm256_cvtps_pd(_mm256_castps256_ps128(z));  // re0 im0 re1 im1
        const __m256d z23 = _mm256_cvtps_pd(_mm256_extractf128_ps(z, 1));
        // Lane k holds value 0, 2, 1, 3.
        const __m256d q = _mm256_sqrt_pd(_mm256_hadd_pd(_mm256_mul_pd(z01, z01), _mm256_mul_pd(z23, z23)));
        const __m128 m = _mm256_cvtpd_ps(q);
        const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(q, lo_factor));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(q, hi_factor));
        _mm_storeu_ps(out + i, _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 1, 2, 0)));
        // Not equal, or unordered: that value takes hypot.
        const int unsettled = _mm_movemask_ps(_mm_cmpneq_ps(lo, hi));
        if (unsettled != 0) {
            constexpr std::size_t value_of_lane[4] = {0, 2, 1, 3};
            for (std::size_t k = 0; k < 4; ++k) {
                if ((unsettled >> k) & 1) {
                    out[i + value_of_lane[k]] = with_hypot(values[i + value_of_lane[k]]);
                }
            }
        }
    }
    return i;
}

}  // namespace
#endif

std::size_t magnitudes_avx(std::span<const Complex> values, std::span<float> out) {
#ifdef VESK_MAGNITUDE_AVX
    if (cpu_has_avx()) {
        return avx_rounds(values.data(), out.data(), values.size() < out.size() ? values.size() : out.size());
    }
#endif
    (void)values;
    (void)out;
    return 0;
}

std::size_t magnitudes_sse2(std::span<const Complex> values, std::span<float> out) {
    std::size_t i = 0;
#ifdef VESK_MAGNITUDE_SSE2
    const std::size_t n = values.size() < out.size() ? values.size() : out.size();
    const __m128d lo_factor = _mm_set1_pd(below);
    const __m128d hi_factor = _mm_set1_pd(above);
    const float* in = reinterpret_cast<const float*>(values.data());
    for (; i + 4 <= n; i += 4) {
        const __m128 z01 = _mm_loadu_ps(in + 2 * i);      // re0 im0 re1 im1
        const __m128 z23 = _mm_loadu_ps(in + 2 * i + 4);  // re2 im2 re3 im3
        const __m128 re = _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128d x01 = _mm_cvtps_pd(re);
        const __m128d x23 = _mm_cvtps_pd(_mm_movehl_ps(re, re));
        const __m128d y01 = _mm_cvtps_pd(im);
        const __m128d y23 = _mm_cvtps_pd(_mm_movehl_ps(im, im));
        const __m128d q01 = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(x01, x01), _mm_mul_pd(y01, y01)));
        const __m128d q23 = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(x23, x23), _mm_mul_pd(y23, y23)));
        const __m128 m = _mm_movelh_ps(_mm_cvtpd_ps(q01), _mm_cvtpd_ps(q23));
        const __m128 lo =
            _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(q01, lo_factor)), _mm_cvtpd_ps(_mm_mul_pd(q23, lo_factor)));
        const __m128 hi =
            _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(q01, hi_factor)), _mm_cvtpd_ps(_mm_mul_pd(q23, hi_factor)));
        _mm_storeu_ps(out.data() + i, m);
        // Not equal, or unordered: that value takes hypot.
        const int unsettled = _mm_movemask_ps(_mm_cmpneq_ps(lo, hi));
        if (unsettled != 0) {
            for (std::size_t k = 0; k < 4; ++k) {
                if ((unsettled >> k) & 1) {
                    out[i + k] = with_hypot(values[i + k]);
                }
            }
        }
    }
#else
    (void)values;
    (void)out;
#endif
    return i;
}

}  // namespace detail

}  // namespace vesk
