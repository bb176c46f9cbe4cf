#pragma once

#include "vesk/ranging/blocks/result_finder_config.hpp"
#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/ranging_result.hpp"

namespace vesk {

// Finds the peak of a CIR and turns its position into a distance: a one-way
// result keeps its interval for later combination, a two-way result is
// unwrapped against the lower bound. Stateless between calls.
struct ResultFinder {
    ResultFinderConfig config;

    RangingResult consume(const ChannelImpulseResponse& cir) const;

    // The same, handing back the magnitudes of the CIR's bins that the peak
    // was found in.
    RangingResult consume(const ChannelImpulseResponse& cir, CirMagnitudes& magnitudes) const;
};

}  // namespace vesk
