#pragma once

#include "vesk/math/peak_detector/peak_detector_config.hpp"

namespace vesk {

struct ResultFinderConfig {
    PeakDetectorConfig peak_detector = peak_method::Threshold{};
    float speed_of_light = 3.0e8f;  // metres per second
    float distance_offset = 0.0f;   // metres, added to every distance
    float lower_bound = 0.0f;       // metres; a two-way distance below it gets one interval added

    friend constexpr bool operator==(const ResultFinderConfig&, const ResultFinderConfig&) = default;
};

// The configuration every creator builds; only offset and bound differ.
inline ResultFinderConfig make_result_finder_config(float distance_offset, float lower_bound) {
    ResultFinderConfig c;
    c.distance_offset = distance_offset;
    c.lower_bound = lower_bound;
    return c;
}

}  // namespace vesk
