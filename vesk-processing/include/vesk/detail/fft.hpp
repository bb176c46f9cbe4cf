#pragma once

// The stages of the fixed-size FFT behind the basic transformer; for its
// tests and benchmarks, not for users of the library.

#include <cstddef>
#include <span>

#include "vesk/ranging/types/meta.hpp"

namespace vesk::detail {

// Forward radix-2 decimation-in-time FFTs, in place, on data already in
// bit-reversed order. Each one transforms both halves with the next smaller
// size and then runs its own stage; every twiddle product is rounded to f32
// before its sum (no fused multiply-add), so the bits are fixed.
void fft_8(std::span<Complex, 8> y);
void fft_16(std::span<Complex, 16> y);
void fft_32(std::span<Complex, 32> y);
void fft_64(std::span<Complex, 64> y);
void fft_128(std::span<Complex, 128> y);
void fft_256(std::span<Complex, 256> y);
void fft_512(std::span<Complex, 512> y);

// The last stage of an n-point transform whose two halves are transformed
// already: n/2 butterflies with W_n^k. For n = 16 .. 1024.
template <std::size_t N>
void fft_last_stage(std::span<Complex, N> y);

}  // namespace vesk::detail
