#include "vesk/math/samples.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "math/cpu_has_avx.hpp"
#include "vesk/math/magnitude.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define VESK_SAMPLES_SSE 1
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VESK_SAMPLES_AVX 1
#define VESK_AVX __attribute__((target("avx")))
#endif

namespace vesk {

namespace {

#ifdef VESK_SAMPLES_AVX
// The parts of a CIR divided by `divisor`, eight a step: vdivps rounds each
// quotient as the scalar division does.
VESK_AVX void divide_avx(const float* parts, float divisor, float* out) {
    const __m256 d = _mm256_set1_ps(divisor);
    for (std::size_t j = 0; j < 2 * cir_bin_count; j += 8) {
        _mm256_storeu_ps(out + j, _mm256_div_ps(_mm256_loadu_ps(parts + j), d));
    }
}
#endif

}  // namespace

void copy_iq_pairs(std::span<const float> values, std::span<Complex> slots) {
    const std::size_t pairs = std::min(values.size() / 2, slots.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        slots[i] = Complex{values[2 * i], values[2 * i + 1]};
    }
}

void apply_gain_db(std::span<Complex> samples, std::span<const float> gains_db) {
    const std::size_t n = std::min(samples.size(), gains_db.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The scalar C library powf: vector pow routines round differently.
        const float factor = ::powf(10.0f, gains_db[i] / 20.0f);
        samples[i].re = samples[i].re * factor;
        samples[i].im = samples[i].im * factor;
    }
}

// The vector paths read the bins as interleaved f32 parts.
static_assert(sizeof(Complex) == 2 * sizeof(float));

void normalise_to_peak(CirBins& bins) {
    CirMagnitudes mags;
    magnitudes(bins, mags);
    normalise_to_peak(bins, mags);
}

void normalise_to_peak(CirBins& bins, std::span<const float, cir_bin_count> mags) {
    normalise_to_peak(bins, mags, bins);
}

void normalise_to_peak(std::span<const Complex, cir_bin_count> bins, std::span<const float, cir_bin_count> mags,
                       std::span<Complex, cir_bin_count> out) {
    float peak = 0.0f;
#ifdef VESK_SAMPLES_SSE
    // Sixteen running maxima: maxps(m, acc) takes m only when m > acc, as
    // the scalar test below, so a NaN never wins; the magnitudes are never
    // -0, so the largest value does not depend on the order.
    static_assert(cir_bin_count % 16 == 0);
    __m128 acc0 = _mm_setzero_ps(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (std::size_t i = 0; i < cir_bin_count; i += 16) {
        acc0 = _mm_max_ps(_mm_loadu_ps(mags.data() + i), acc0);
        acc1 = _mm_max_ps(_mm_loadu_ps(mags.data() + i + 4), acc1);
        acc2 = _mm_max_ps(_mm_loadu_ps(mags.data() + i + 8), acc2);
        acc3 = _mm_max_ps(_mm_loadu_ps(mags.data() + i + 12), acc3);
    }
    alignas(16) float lanes[16];
    _mm_store_ps(lanes, acc0);
    _mm_store_ps(lanes + 4, acc1);
    _mm_store_ps(lanes + 8, acc2);
    _mm_store_ps(lanes + 12, acc3);
    for (const float m : lanes) {
        if (m > peak) {
            peak = m;
        }
    }
    // divps rounds each quotient as the scalar division does.
    const float* parts = reinterpret_cast<const float*>(bins.data());
    float* out_parts = reinterpret_cast<float*>(out.data());
#ifdef VESK_SAMPLES_AVX
    if (detail::cpu_has_avx()) {
        divide_avx(parts, peak, out_parts);
        return;
    }
#endif
    const __m128 divisor = _mm_set1_ps(peak);
    for (std::size_t j = 0; j < 2 * cir_bin_count; j += 4) {
        _mm_storeu_ps(out_parts + j, _mm_div_ps(_mm_loadu_ps(parts + j), divisor));
    }
#else
    for (const float m : mags) {
        if (m > peak) {  // a NaN magnitude never wins
            peak = m;
        }
    }
    for (std::size_t i = 0; i < cir_bin_count; ++i) {
        out[i] = Complex{bins[i].re / peak, bins[i].im / peak};
    }
#endif
}

}  // namespace vesk
