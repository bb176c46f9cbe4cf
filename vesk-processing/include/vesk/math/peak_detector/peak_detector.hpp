#pragma once

#include <boost/container/static_vector.hpp>
#include <cstddef>
#include <span>

#include "vesk/math/peak_detector/peak_detector_config.hpp"
#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/peak.hpp"

namespace vesk {

using PeakValues = std::span<const float, cir_bin_count>;
using PeakList = boost::container::static_vector<FractionalPeak, 1>;

// Finds the peak of the 1024 magnitudes of a CIR by the configured method.
struct PeakDetector {
    PeakDetectorConfig config;

    // Returns a list holding one peak.
    PeakList detect(PeakValues values) const;
};

// The largest (or smallest) absolute value, first index on ties; appends one
// peak to `peaks`, which the caller passes empty.
void find_peak(PeakType peak_type, bool interpolate, PeakValues values, PeakList& peaks);

// Parabolic refinement of a whole-bin peak (index 0 .. 1023) through its two
// neighbours, which wrap around the ends.
FractionalPeak interpolate_peak(PeakValues values, const BinPeak& peak);

}  // namespace vesk
