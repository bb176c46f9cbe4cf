#include "vesk/ranging/blocks/result_finder.hpp"

#include <array>

#include "vesk/math/magnitude.hpp"
#include "vesk/math/peak_detector/peak_detector.hpp"

namespace vesk {

RangingResult ResultFinder::consume(const ChannelImpulseResponse& cir) const {
    std::array<float, cir_bin_count> mags;
    magnitudes(cir.bins, mags);
    const float p = PeakDetector{config.peak_detector}.detect(mags).front().index;

    // Every step in f32, rounded in this order. Bins above 511 stand for
    // negative delays, one period 1/df earlier.
    const float df = cir.frequency_step;
    const float c = config.speed_of_light;
    float t = p / (1024.0f * df);
    if (p > 511.0f)
        t = (-1.0f / df) + t;
    const float r = t * c;
    const float interval = (0.5f * c) / df;

    if (cir.kind == SpectrumKind::OneWay) {
        const float value = config.distance_offset + r;
        return OneWayRangingResult{
            cir.meta, UnwrappedDistance{Length(value), Length(config.lower_bound), Length(interval)}};
    }
    float value = config.distance_offset + (r * 0.5f);
    if (value < config.lower_bound)
        value = interval + value;  // once only
    return TwoWayRangingResult{cir.meta, Length(value)};
}

}  // namespace vesk
