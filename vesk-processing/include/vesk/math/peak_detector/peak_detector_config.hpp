/*
 * Two peak-search methods and their settings, held in a std::variant that ResultFinderConfig
 * carries for PeakDetector. A default ResultFinderConfig picks Threshold with these defaults. Both
 * compare member by member.
 */
#pragma once

#include <cstdint>
#include <variant>

#include "vesk/ranging/types/meta.hpp"

namespace vesk {

namespace peak_method {
struct Threshold {
    std::uint64_t peak_count = 1;
    float threshold_relative_to_max = 0.7f;
    PeakType peak_type = PeakType::Maximum;
    bool circular = true;
    bool interpolate = true;

    friend constexpr bool operator==(const Threshold&, const Threshold&) = default;
};
// The same two settings that find_peak takes: the peak type and whether interpolate_peak refines
// the whole-bin peak.
struct GlobalExtremum {
    PeakType peak_type = PeakType::Maximum;
    bool interpolate = true;

    friend constexpr bool operator==(const GlobalExtremum&, const GlobalExtremum&) = default;
};
}  // namespace peak_method

using PeakDetectorConfig = std::variant<peak_method::Threshold, peak_method::GlobalExtremum>;

}  // namespace vesk
