#pragma once

// The transform behind BasicTransformer::transform in its two forms; for its
// tests and benchmarks, not for users of the library.

#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/spectrum.hpp"

namespace vesk::detail {

// bins[n] = 2^-10 * sum over k of samples[k] * e^(+2*pi*i*k*n / 1024): the
// 84 tones zero-padded to 1024 points, index-reversed (which turns the
// forward FFT into the inverse one), put into bit-reversed order, run through
// fft_512 on both halves and the 1024-point stage, then scaled. Uses the
// vectorised form where the CPU supports it; both forms give the same bits.
void inverse_transform(const ToneSamples& samples, CirBins& bins);

// The plain form, built on fft_512 and fft_last_stage.
void inverse_transform_portable(const ToneSamples& samples, CirBins& bins);

// The vectorised form; returns false (and leaves `bins` alone) when this CPU
// or build has none.
bool inverse_transform_vectorised(const ToneSamples& samples, CirBins& bins);

}  // namespace vesk::detail
