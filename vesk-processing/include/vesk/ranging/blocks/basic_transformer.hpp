#pragma once

#include "vesk/error.hpp"
#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/spectrum.hpp"

namespace vesk {

// Turns the 84 tone samples of a spectrum into a 1024-bin channel impulse
// response: the inverse DFT of the zero-padded spectrum, scaled by 1/1024.
// Stateless; nothing allocates.
struct BasicTransformer {
    Result<ChannelImpulseResponse> consume(const OneWaySpectrum& spectrum) const;
    Result<ChannelImpulseResponse> consume(const TwoWaySpectrum& spectrum) const;

    // consume into the caller's CIR, which is left alone on failure: spares
    // the copy of its 8 KiB of bins.
    Result<void> consume_into(const TwoWaySpectrum& spectrum, ChannelImpulseResponse& cir) const;

    // The transform alone, with exactly the numerics of consume: for callers
    // that need the bins of a spectrum without building a CIR around them.
    static void transform(const ToneSamples& samples, CirBins& bins);
};

}  // namespace vesk
