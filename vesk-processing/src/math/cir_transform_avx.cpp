// The transform with AVX, for x86-64 CPUs that have it (checked at run time).
// Real and imaginary parts are kept in separate arrays so that one vector
// holds eight butterflies of a stage; every lane does exactly the scalar
// operations (each product rounded, no fused multiply-add, k = 0 without a
// multiplication), so the bits equal those of the portable form.
#include <cstddef>
#include <cstring>

#include "math/tone_positions.hpp"
#include "vesk/detail/cir_transform.hpp"
#include "vesk/detail/twiddle.hpp"

#if defined(__GNUC__) && defined(__x86_64__)

#include <immintrin.h>

#define VESK_AVX __attribute__((target("avx")))

namespace vesk::detail {

namespace {

// Stage n (16 .. 1024) keeps W_n^k for k = 0 .. n/2 - 1 at [n/2, n), so every
// row starts on a 32-byte boundary. Entry k = 0 is never used as a product.
struct alignas(32) SplitTwiddles {
    float re[cir_bin_count];
    float im[cir_bin_count];
};

constexpr SplitTwiddles make_split_twiddles() {
    SplitTwiddles w{};
    for (std::size_t n = 16; n <= cir_bin_count; n *= 2) {
        w.re[n / 2] = 1.0f;
        for (std::size_t k = 1; k < n / 2; ++k) {
            const Complex t = twiddle(k * (cir_bin_count / n));
            w.re[n / 2 + k] = t.re;
            w.im[n / 2 + k] = t.im;
        }
    }
    return w;
}

constexpr SplitTwiddles split_twiddles = make_split_twiddles();

struct alignas(32) SplitBuffer {
    float re[cir_bin_count];
    float im[cir_bin_count];
};

VESK_AVX inline void butterfly(__m256& a_re, __m256& a_im, __m256& o_re, __m256& o_im) {
    const __m256 x_re = a_re, x_im = a_im;
    a_re = _mm256_add_ps(x_re, o_re);
    a_im = _mm256_add_ps(x_im, o_im);
    o_re = _mm256_sub_ps(x_re, o_re);
    o_im = _mm256_sub_ps(x_im, o_im);
}

VESK_AVX inline void butterfly(__m256& a_re, __m256& a_im, __m256& o_re, __m256& o_im, __m256 w_re,
                               __m256 w_im) {
    const __m256 t_re = _mm256_sub_ps(_mm256_mul_ps(o_re, w_re), _mm256_mul_ps(o_im, w_im));
    const __m256 t_im = _mm256_add_ps(_mm256_mul_ps(o_re, w_im), _mm256_mul_ps(o_im, w_re));
    const __m256 x_re = a_re, x_im = a_im;
    a_re = _mm256_add_ps(x_re, t_re);
    a_im = _mm256_add_ps(x_im, t_im);
    o_re = _mm256_sub_ps(x_re, t_re);
    o_im = _mm256_sub_ps(x_im, t_im);
}

VESK_AVX inline void butterfly(__m256& a_re, __m256& a_im, __m256& o_re, __m256& o_im, Complex w) {
    butterfly(a_re, a_im, o_re, o_im, _mm256_set1_ps(w.re), _mm256_set1_ps(w.im));
}

VESK_AVX inline void transpose8(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Eight 8-point transforms at once: after the transpose, lane b of vector i
// holds element i of block b, and fft_8's butterflies run on whole vectors.
VESK_AVX inline void fft_8_times_8(float* re, float* im) {
    __m256 r[8], i[8];
    for (int b = 0; b < 8; ++b) {
        r[b] = _mm256_load_ps(re + 8 * b);
        i[b] = _mm256_load_ps(im + 8 * b);
    }
    transpose8(r);
    transpose8(i);
    constexpr Complex w8_1 = twiddle(128);
    constexpr Complex w8_2 = twiddle(256);
    constexpr Complex w8_3 = twiddle(384);
    butterfly(r[0], i[0], r[1], i[1]);
    butterfly(r[2], i[2], r[3], i[3]);
    butterfly(r[4], i[4], r[5], i[5]);
    butterfly(r[6], i[6], r[7], i[7]);
    butterfly(r[0], i[0], r[2], i[2]);
    butterfly(r[1], i[1], r[3], i[3], w8_2);
    butterfly(r[4], i[4], r[6], i[6]);
    butterfly(r[5], i[5], r[7], i[7], w8_2);
    butterfly(r[0], i[0], r[4], i[4]);
    butterfly(r[1], i[1], r[5], i[5], w8_1);
    butterfly(r[2], i[2], r[6], i[6], w8_2);
    butterfly(r[3], i[3], r[7], i[7], w8_3);
    transpose8(r);
    transpose8(i);
    for (int b = 0; b < 8; ++b) {
        _mm256_store_ps(re + 8 * b, r[b]);
        _mm256_store_ps(im + 8 * b, i[b]);
    }
}

// The last stage of an n-point block (n >= 16), eight butterflies a vector.
template <std::size_t N>
VESK_AVX inline void stage(float* re, float* im) {
    constexpr std::size_t half = N / 2;
    const float* w_re = split_twiddles.re + half;
    const float* w_im = split_twiddles.im + half;
    for (std::size_t k = 0; k < half; k += 8) {
        __m256 a_re = _mm256_load_ps(re + k), a_im = _mm256_load_ps(im + k);
        __m256 o_re = _mm256_load_ps(re + k + half), o_im = _mm256_load_ps(im + k + half);
        if (k == 0) {
            // Lane 0 is k = 0: t = o, unmultiplied.
            const __m256 wr = _mm256_load_ps(w_re), wi = _mm256_load_ps(w_im);
            const __m256 t_re =
                _mm256_blend_ps(_mm256_sub_ps(_mm256_mul_ps(o_re, wr), _mm256_mul_ps(o_im, wi)), o_re, 1);
            const __m256 t_im =
                _mm256_blend_ps(_mm256_add_ps(_mm256_mul_ps(o_re, wi), _mm256_mul_ps(o_im, wr)), o_im, 1);
            o_re = t_re;
            o_im = t_im;
            butterfly(a_re, a_im, o_re, o_im);
        } else {
            butterfly(a_re, a_im, o_re, o_im, _mm256_load_ps(w_re + k), _mm256_load_ps(w_im + k));
        }
        _mm256_store_ps(re + k, a_re);
        _mm256_store_ps(im + k, a_im);
        _mm256_store_ps(re + k + half, o_re);
        _mm256_store_ps(im + k + half, o_im);
    }
}

// Depth-first like fft_512 and its smaller sizes, with the 8-point
// transforms of each 64-point block done eight at a time.
template <std::size_t N>
VESK_AVX void split_fft(float* re, float* im) {
    if constexpr (N == 64) {
        fft_8_times_8(re, im);
        for (std::size_t b = 0; b < 64; b += 16)
            stage<16>(re + b, im + b);
        for (std::size_t b = 0; b < 64; b += 32)
            stage<32>(re + b, im + b);
        stage<64>(re, im);
    } else {
        split_fft<N / 2>(re, im);
        split_fft<N / 2>(re + N / 2, im + N / 2);
        stage<N>(re, im);
    }
}

VESK_AVX void transform_avx(const ToneSamples& samples, CirBins& bins) {
    SplitBuffer y;
    std::memset(&y, 0, sizeof y);
    for (std::size_t k = 0; k < tone_count; ++k) {
        y.re[tone_positions[k]] = samples[k].re;
        y.im[tone_positions[k]] = samples[k].im;
    }

    split_fft<512>(y.re, y.im);
    split_fft<512>(y.re + 512, y.im + 512);
    stage<1024>(y.re, y.im);

    static_assert(sizeof(Complex) == 2 * sizeof(float));
    float* out = reinterpret_cast<float*>(bins.data());
    const __m256 scale = _mm256_set1_ps(cir_scale);
    for (std::size_t n = 0; n < cir_bin_count; n += 8) {
        const __m256 r = _mm256_mul_ps(_mm256_load_ps(y.re + n), scale);
        const __m256 i = _mm256_mul_ps(_mm256_load_ps(y.im + n), scale);
        const __m256 lo = _mm256_unpacklo_ps(r, i);  // bins 0, 1 | 4, 5
        const __m256 hi = _mm256_unpackhi_ps(r, i);  // bins 2, 3 | 6, 7
        _mm256_storeu_ps(out + 2 * n, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(out + 2 * n + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
}

bool cpu_has_avx() {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

}  // namespace

bool inverse_transform_vectorised(const ToneSamples& samples, CirBins& bins) {
    if (!cpu_has_avx())
        return false;
    transform_avx(samples, bins);
    return true;
}

}  // namespace vesk::detail

#else

namespace vesk::detail {

bool inverse_transform_vectorised(const ToneSamples&, CirBins&) {
    return false;
}

}  // namespace vesk::detail

#endif
