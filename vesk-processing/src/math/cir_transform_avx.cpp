// The transform with AVX, for x86-64 CPUs that have it (checked at run time).
// Real and imaginary parts are kept in separate arrays so that one vector
// holds eight butterflies of a stage; every lane does exactly the scalar
// operations (each product rounded, no fused multiply-add, k = 0 without a
// multiplication), so the bits equal those of the portable form. Only the
// order of independent butterflies differs: several stages are done per pass
// while the values are in registers.
#include <array>
#include <cstddef>
#include <utility>

#include "math/cpu_has_avx.hpp"
#include "math/tone_positions.hpp"
#include "vesk/detail/cir_transform.hpp"
#include "vesk/detail/twiddle.hpp"

#if defined(__GNUC__) && defined(__x86_64__)

#include <immintrin.h>

#define VESK_AVX __attribute__((target("avx")))
// For the small helpers: a call would pass the vectors through memory.
#define VESK_AVX_INLINE __attribute__((target("avx"), always_inline)) inline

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

// Every tone but tone 0 lands on element 7 of an 8-point block, and tone 0 on
// element 0 of block 0; all other inputs are +0. The tones of a 64-point
// group (eight blocks) are therefore gathered into one vector per part, lane
// b for block b: the layout that the 8-point transforms work in.
constexpr std::size_t group_count = cir_bin_count / 64;
constexpr std::size_t lane_count = group_count * 8;

// The tone in each lane of the gathered vectors, -1 for +0.
constexpr std::array<int, lane_count> make_lane_tones() {
    std::array<int, lane_count> tone{};
    tone.fill(-1);
    for (std::size_t k = 1; k < tone_count; ++k) {
        if (tone_positions[k] % 8 != 7)
            throw "a tone off element 7 of its block";
        tone[tone_positions[k] / 8] = static_cast<int>(k);
    }
    if (tone_positions[0] != 0)
        throw "tone 0 off element 0";
    return tone;
}

constexpr std::array<int, lane_count> lane_tones = make_lane_tones();

struct alignas(32) ToneVectors {
    float re[lane_count];
    float im[lane_count];
};

// Each vector is put together in registers and stored whole, which costs
// less than a zero fill and 166 single stores.
template <std::size_t G>
VESK_AVX_INLINE void gather_group(const ToneSamples& samples, ToneVectors& tones) {
    constexpr const int* tone = lane_tones.data() + 8 * G;
    const auto re = [&](int b) { return tone[b] < 0 ? 0.0f : samples[tone[b]].re; };
    const auto im = [&](int b) { return tone[b] < 0 ? 0.0f : samples[tone[b]].im; };
    _mm256_store_ps(tones.re + 8 * G, _mm256_setr_ps(re(0), re(1), re(2), re(3), re(4), re(5), re(6), re(7)));
    _mm256_store_ps(tones.im + 8 * G, _mm256_setr_ps(im(0), im(1), im(2), im(3), im(4), im(5), im(6), im(7)));
}

template <std::size_t... G>
VESK_AVX_INLINE void gather_tones(const ToneSamples& samples, ToneVectors& tones, std::index_sequence<G...>) {
    (gather_group<G>(samples, tones), ...);
}

VESK_AVX_INLINE void add_sub(__m256& a_re, __m256& a_im, __m256& o_re, __m256& o_im, __m256 t_re,
                             __m256 t_im) {
    const __m256 x_re = a_re, x_im = a_im;
    a_re = _mm256_add_ps(x_re, t_re);
    a_im = _mm256_add_ps(x_im, t_im);
    o_re = _mm256_sub_ps(x_re, t_re);
    o_im = _mm256_sub_ps(x_im, t_im);
}

VESK_AVX_INLINE void butterfly(__m256& a_re, __m256& a_im, __m256& o_re, __m256& o_im) {
    add_sub(a_re, a_im, o_re, o_im, o_re, o_im);
}

VESK_AVX_INLINE void butterfly(__m256& a_re, __m256& a_im, __m256& o_re, __m256& o_im, __m256 w_re,
                               __m256 w_im) {
    const __m256 t_re = _mm256_sub_ps(_mm256_mul_ps(o_re, w_re), _mm256_mul_ps(o_im, w_im));
    const __m256 t_im = _mm256_add_ps(_mm256_mul_ps(o_re, w_im), _mm256_mul_ps(o_im, w_re));
    add_sub(a_re, a_im, o_re, o_im, t_re, t_im);
}

VESK_AVX_INLINE void butterfly(__m256& a_re, __m256& a_im, __m256& o_re, __m256& o_im, Complex w) {
    butterfly(a_re, a_im, o_re, o_im, _mm256_set1_ps(w.re), _mm256_set1_ps(w.im));
}

// Eight butterflies of stage N whose k runs from `k` on.
template <std::size_t N>
VESK_AVX_INLINE void butterfly_at(__m256& a_re, __m256& a_im, __m256& o_re, __m256& o_im, std::size_t k) {
    const __m256 w_re = _mm256_load_ps(split_twiddles.re + N / 2 + k);
    const __m256 w_im = _mm256_load_ps(split_twiddles.im + N / 2 + k);
    if (k == 0) {
        // Lane 0 is k = 0: t = o, unmultiplied.
        const __m256 t_re =
            _mm256_blend_ps(_mm256_sub_ps(_mm256_mul_ps(o_re, w_re), _mm256_mul_ps(o_im, w_im)), o_re, 1);
        const __m256 t_im =
            _mm256_blend_ps(_mm256_add_ps(_mm256_mul_ps(o_re, w_im), _mm256_mul_ps(o_im, w_re)), o_im, 1);
        add_sub(a_re, a_im, o_re, o_im, t_re, t_im);
    } else {
        butterfly(a_re, a_im, o_re, o_im, w_re, w_im);
    }
}

VESK_AVX_INLINE void transpose8(__m256* r) {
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

// Stages 2 to 64 of one 64-point group. The 8-point transforms run on the
// gathered tones (vector e holds element e of the eight blocks), with the
// known +0 inputs as constants: the compiler folds the butterflies of two
// such zeros (exact, +0 + +0 = +0 - +0 = +0) and x - +0 into x (exact; a
// signalling NaN is quieted a step later instead). A transpose then gives
// vector b = block b, and stages 16, 32 and 64 run on the group while it is
// in registers (the loops are unrolled to keep it there).
template <bool WithToneZero>
VESK_AVX_INLINE void fft_64_group(const ToneVectors& tones, std::size_t g, float tone_zero_re,
                                  float tone_zero_im, float* re, float* im) {
    __m256 r[8], i[8];
#pragma GCC unroll 8
    for (int e = 0; e < 7; ++e)
        r[e] = i[e] = _mm256_setzero_ps();
    r[7] = _mm256_load_ps(tones.re + 8 * g);
    i[7] = _mm256_load_ps(tones.im + 8 * g);
    if constexpr (WithToneZero) {
        r[0] = _mm256_set_ps(0, 0, 0, 0, 0, 0, 0, tone_zero_re);
        i[0] = _mm256_set_ps(0, 0, 0, 0, 0, 0, 0, tone_zero_im);
    }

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

#pragma GCC unroll 8
    for (int b = 0; b < 8; b += 2)
        butterfly_at<16>(r[b], i[b], r[b + 1], i[b + 1], 0);
#pragma GCC unroll 8
    for (int b = 0; b < 8; b += 4) {
        butterfly_at<32>(r[b], i[b], r[b + 2], i[b + 2], 0);
        butterfly_at<32>(r[b + 1], i[b + 1], r[b + 3], i[b + 3], 8);
    }
#pragma GCC unroll 8
    for (int b = 0; b < 4; ++b)
        butterfly_at<64>(r[b], i[b], r[b + 4], i[b + 4], 8 * b);

#pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) {
        _mm256_store_ps(re + 8 * b, r[b]);
        _mm256_store_ps(im + 8 * b, i[b]);
    }
}

// The last two stages put the bins out scaled and interleaved.
VESK_AVX_INLINE void store_scaled(float* out, __m256 re, __m256 im) {
    const __m256 scale = _mm256_set1_ps(cir_scale);
    const __m256 r = _mm256_mul_ps(re, scale);
    const __m256 i = _mm256_mul_ps(im, scale);
    const __m256 lo = _mm256_unpacklo_ps(r, i);  // bins 0, 1 | 4, 5
    const __m256 hi = _mm256_unpackhi_ps(r, i);  // bins 2, 3 | 6, 7
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

// Stages N and 2N over each 2N-point block in one pass: the four quarters
// (eight values each) are loaded, run through both stages and stored, back
// in place or, with `out`, as the scaled bins.
template <std::size_t N>
VESK_AVX_INLINE void two_stages(float* re, float* im, float* out) {
    constexpr std::size_t q = N / 2;
    for (std::size_t b = 0; b < cir_bin_count; b += 2 * N) {
        for (std::size_t k = 0; k < q; k += 8) {
            float* x_re = re + b + k;
            float* x_im = im + b + k;
            __m256 r0 = _mm256_load_ps(x_re), i0 = _mm256_load_ps(x_im);
            __m256 r1 = _mm256_load_ps(x_re + q), i1 = _mm256_load_ps(x_im + q);
            __m256 r2 = _mm256_load_ps(x_re + 2 * q), i2 = _mm256_load_ps(x_im + 2 * q);
            __m256 r3 = _mm256_load_ps(x_re + 3 * q), i3 = _mm256_load_ps(x_im + 3 * q);
            butterfly_at<N>(r0, i0, r1, i1, k);
            butterfly_at<N>(r2, i2, r3, i3, k);
            butterfly_at<2 * N>(r0, i0, r2, i2, k);
            butterfly_at<2 * N>(r1, i1, r3, i3, k + q);
            if (out) {
                float* o = out + 2 * (b + k);
                store_scaled(o, r0, i0);
                store_scaled(o + 2 * q, r1, i1);
                store_scaled(o + 4 * q, r2, i2);
                store_scaled(o + 6 * q, r3, i3);
            } else {
                _mm256_store_ps(x_re, r0);
                _mm256_store_ps(x_im, i0);
                _mm256_store_ps(x_re + q, r1);
                _mm256_store_ps(x_im + q, i1);
                _mm256_store_ps(x_re + 2 * q, r2);
                _mm256_store_ps(x_im + 2 * q, i2);
                _mm256_store_ps(x_re + 3 * q, r3);
                _mm256_store_ps(x_im + 3 * q, i3);
            }
        }
    }
}

VESK_AVX void transform_avx(const ToneSamples& samples, CirBins& bins) {
    ToneVectors tones;
    gather_tones(samples, tones, std::make_index_sequence<group_count>{});

    SplitBuffer y;
    fft_64_group<true>(tones, 0, samples[0].re, samples[0].im, y.re, y.im);
    for (std::size_t g = 1; g < group_count; ++g)
        fft_64_group<false>(tones, g, 0.0f, 0.0f, y.re + 64 * g, y.im + 64 * g);

    two_stages<128>(y.re, y.im, nullptr);
    static_assert(sizeof(Complex) == 2 * sizeof(float));
    two_stages<512>(y.re, y.im, reinterpret_cast<float*>(bins.data()));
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
