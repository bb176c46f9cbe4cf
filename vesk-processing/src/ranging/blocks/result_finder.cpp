#include "vesk/ranging/blocks/result_finder.hpp"

#include "vesk/math/magnitude.hpp"
#include "vesk/math/peak_detector/peak_detector.hpp"

namespace vesk {

namespace {

// The CIR's bins cover one period 1/df of delay; bins above the last one of
// the first half stand for negative delays.
constexpr float bins_per_period = 1024.0f;
constexpr float last_positive_delay_bin = 511.0f;
static_assert(bins_per_period == static_cast<float>(cir_bin_count));
static_assert(last_positive_delay_bin == static_cast<float>(cir_bin_count / 2 - 1));

}  // namespace

RangingResult ResultFinder::consume(const ChannelImpulseResponse& cir) const {
    CirMagnitudes mags;
    return consume(cir, mags);
}

RangingResult ResultFinder::consume(const ChannelImpulseResponse& cir, CirMagnitudes& mags) const {
    magnitudes(cir.bins, mags);
    const float p = PeakDetector{config.peak_detector}.detect(mags).front().index;

    // Every step in f32, rounded in this order. Bins of the second half stand
    // for negative delays, one period 1/df earlier.
    const float df = cir.frequency_step;
    const float c = config.speed_of_light;
    float t = p / (bins_per_period * df);
    if (p > last_positive_delay_bin)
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
