/*
 * Builds complex FFTs of sizes 8 to 512 recursively: fft_8 is written out, and each larger size
 * transforms its two halves with the next smaller one, then joins them with last_stage, reading
 * that stage's twiddles from one shared table. No elements are reordered here, so the order of
 * input and output follows the caller's layout. fft_last_stage exposes the joining stage alone for
 * sizes 16 to 1024.
 */
#include "vesk/detail/fft.hpp"

#include <array>

#include "vesk/detail/twiddle.hpp"

namespace vesk::detail {

namespace {

// k = 0: the twiddle is 1, and no multiplication is done at all (a product
// with (1, 0) would turn an infinity into NaN).
inline void butterfly(Complex& a, Complex& b) {
    // Both inputs are copied first because a is overwritten before b is computed from the old
    // values.
    const Complex x = a;
    const Complex o = b;
    a = Complex{x.re + o.re, x.im + o.im};
    b = Complex{x.re - o.re, x.im - o.im};
}

inline void butterfly(Complex& a, Complex& b, Complex w) {
    const Complex x = a;
    const Complex o = b;
    const float t_re = o.re * w.re - o.im * w.im;
    const float t_im = o.re * w.im + o.im * w.re;
    a = Complex{x.re + t_re, x.im + t_im};
    b = Complex{x.re - t_re, x.im - t_im};
}

// The twiddles of every stage laid out contiguously: stage n (n = 2 .. 1024)
// holds W_n^k for k = 0 .. n/2 - 1 at stage_offset(n) + k, so the butterfly
// loop reads them in order. Entry k = 0 is never read.
constexpr std::size_t stage_offset(std::size_t n) {
    return n / 2 - 1;
}

// With stage_offset(n) = n/2 - 1, stage 16 starts at 7 and stage 1024 at 511, ending at 1022,
// hence 1023 entries. Stage n, entry k takes twiddle(k * (1024 / n)); for n = 16 and k = 3 that is
// twiddle(192).
constexpr std::array<Complex, 1023> make_stage_twiddles() {
    std::array<Complex, 1023> w{};
    for (std::size_t n = 2; n <= 1024; n *= 2) {
        w[stage_offset(n)] = Complex{1.0f, 0.0f};
        for (std::size_t k = 1; k < n / 2; ++k)
            w[stage_offset(n) + k] = twiddle(k * (1024 / n));
    }
    return w;
}

constexpr std::array<Complex, 1023> stage_twiddles = make_stage_twiddles();

template <std::size_t N>
inline void last_stage(Complex* y) {
    // For N = 16, half = 8: y[0] pairs with y[8] without any multiplication, and for k = 1 to 7,
    // y[k] pairs with y[k + 8] using W_16^k from stage_twiddles[7 + k].
    constexpr std::size_t half = N / 2;
    const Complex* w = stage_twiddles.data() + stage_offset(N);
    butterfly(y[0], y[half]);
    for (std::size_t k = 1; k < half; ++k)
        butterfly(y[k], y[k + half], w[k]);
}

template <std::size_t N>
inline void fft_halves_then_stage(std::span<Complex, N> y, void (*half_fft)(std::span<Complex, N / 2>)) {
    half_fft(y.template first<N / 2>());
    half_fft(y.template last<N / 2>());
    last_stage<N>(y.data());
}

}  // namespace

void fft_8(std::span<Complex, 8> y) {
    constexpr Complex w8_1 = twiddle(128);
    constexpr Complex w8_2 = twiddle(256);
    constexpr Complex w8_3 = twiddle(384);
    // Size 2.
    butterfly(y[0], y[1]);
    butterfly(y[2], y[3]);
    butterfly(y[4], y[5]);
    butterfly(y[6], y[7]);
    // Size 4 (W4^1 = W8^2).
    butterfly(y[0], y[2]);
    butterfly(y[1], y[3], w8_2);
    butterfly(y[4], y[6]);
    butterfly(y[5], y[7], w8_2);
    // Size 8.
    butterfly(y[0], y[4]);
    butterfly(y[1], y[5], w8_1);
    butterfly(y[2], y[6], w8_2);
    butterfly(y[3], y[7], w8_3);
}

void fft_16(std::span<Complex, 16> y) {
    fft_halves_then_stage<16>(y, fft_8);
}
void fft_32(std::span<Complex, 32> y) {
    fft_halves_then_stage<32>(y, fft_16);
}
void fft_64(std::span<Complex, 64> y) {
    fft_halves_then_stage<64>(y, fft_32);
}
void fft_128(std::span<Complex, 128> y) {
    fft_halves_then_stage<128>(y, fft_64);
}
void fft_256(std::span<Complex, 256> y) {
    fft_halves_then_stage<256>(y, fft_128);
}
void fft_512(std::span<Complex, 512> y) {
    fft_halves_then_stage<512>(y, fft_256);
}

template <std::size_t N>
void fft_last_stage(std::span<Complex, N> y) {
    last_stage<N>(y.data());
}

// fft_last_stage is defined only in this file, so these explicit instantiations are the only sizes
// that other files can link against.
template void fft_last_stage<16>(std::span<Complex, 16>);
template void fft_last_stage<32>(std::span<Complex, 32>);
template void fft_last_stage<64>(std::span<Complex, 64>);
template void fft_last_stage<128>(std::span<Complex, 128>);
template void fft_last_stage<256>(std::span<Complex, 256>);
template void fft_last_stage<512>(std::span<Complex, 512>);
template void fft_last_stage<1024>(std::span<Complex, 1024>);

}  // namespace vesk::detail
