#pragma once

#include <span>

#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/meta.hpp"

namespace vesk {

// Fills `slots` from the front with the pairs (I, Q) of the interleaved
// `values`. A last unpaired value is ignored; pairs beyond the last slot are
// not copied, and slots after the last pair keep what they held.
void copy_iq_pairs(std::span<const float> values, std::span<Complex> slots);

// Scales sample i by 10^(gains_db[i] / 20), up to the shorter of the two.
void apply_gain_db(std::span<Complex> samples, std::span<const float> gains_db);

// Divides every bin by the magnitude of the strongest one (the first of equal
// ones). An all-zero CIR becomes NaN throughout.
void normalise_to_peak(CirBins& bins);

// The same, bit for bit, with the magnitudes of `bins` measured already, as
// ResultFinder::consume and consume_with_intermediates hand them back.
void normalise_to_peak(CirBins& bins, std::span<const float, cir_bin_count> magnitudes);

// The same, bit for bit, written to `out`, which may be `bins` itself.
void normalise_to_peak(std::span<const Complex, cir_bin_count> bins,
                       std::span<const float, cir_bin_count> magnitudes, std::span<Complex, cir_bin_count> out);

}  // namespace vesk
