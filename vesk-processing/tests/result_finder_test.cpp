/*
 * Tests the result finder, which turns a channel impulse response into a ranging result. A two-way
 * CIR gives a distance folded above a lower bound, and a one-way CIR gives a distance together
 * with its interval and bound. Inputs are CIRs with a few set bins, a CIR that BasicTransformer
 * builds from a synthetic delayed path, and a CIR with a zero frequency step.
 */
#include "vesk/ranging/blocks/result_finder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

#include "vesk/ranging/blocks/basic_transformer.hpp"

namespace vesk {
namespace {

// A CIR whose magnitudes are zero but for the given real bins.
ChannelImpulseResponse cir_with(SpectrumKind kind, std::vector<std::pair<std::size_t, Complex>> bins) {
    ChannelImpulseResponse cir;
    cir.kind = kind;
    cir.meta.measurement_id = 17;
    cir.meta.transceivers[0].id = 4;
    cir.meta.transceivers[1].id = 5;
    cir.meta.transceivers[1].antenna.id = 2;
    cir.base_frequency = 2.402e9f;
    cir.frequency_step = 1.0e6f;
    for (const auto& [k, c] : bins)
        cir.bins[k] = c;
    return cir;
}

// Going by the expected values, -0.5 is added to every distance; the threshold detector
// interpolates only when asked.
ResultFinder finder(float lower_bound, bool interpolate) {
    ResultFinderConfig config = make_result_finder_config(-0.5f, lower_bound);
    peak_method::Threshold detector;
    detector.interpolate = interpolate;
    config.peak_detector = detector;
    return ResultFinder{config};
}

// A result that is not two-way fails the check and yields NaN.
float two_way_distance(const ResultFinder& f, const ChannelImpulseResponse& cir) {
    const RangingResult result = f.consume(cir);
    const auto* two_way = std::get_if<TwoWayRangingResult>(&result);
    EXPECT_NE(two_way, nullptr);
    return two_way ? two_way->distance.value : NAN;
}

struct TwoWayCase {
    const char* name;
    std::vector<std::pair<std::size_t, Complex>> bins;
    float lower_bound;
    bool interpolate;
    float distance;  // exact f32
};

TEST(ResultFinderTwoWay, TurnsThePeakIntoAnUnwrappedDistance) {
    // The expected values read bin b below 512 as a delay of b/1.024e9 s, and bin 512 or above as
    // that delay minus 1/df. Two-way halves the path, and the interval is 3e8/(2*1e6) = 150 m. Bin
    // 512 gives -0.5 - 75 = -75.5: it stays above a bound of -80, while below 0 or -5 it gains 150
    // to 74.5. Bin 1000 gives -4.02, below 140, and one interval lifts it to 145.98.
    const std::vector<TwoWayCase> cases = {
        {"all zero: bin 0, below the bound", {}, 0.0f, true, 149.5f},
        {"bin 511", {{511, {1.0f, 0.0f}}}, 0.0f, false, 74.353516f},
        {"bin 512 is a negative delay, unwrapped", {{512, {1.0f, 0.0f}}}, 0.0f, false, 74.5f},
        {"bin 512, still below a bound of -5", {{512, {1.0f, 0.0f}}}, -5.0f, false, 74.5f},
        {"bin 512, above a bound of -80", {{512, {1.0f, 0.0f}}}, -80.0f, false, -75.5f},
        {"magnitude is hypot of both parts",
         {{600, {0.0f, -2.0f}}, {100, {1.0f, 0.0f}}},
         -80.0f,
         false,
         -0.5f + (((-1.0f / 1.0e6f) + 600.0f / 1.024e9f) * 3.0e8f) * 0.5f},
        {"unwrapping happens once only",
         {{1000, {1.0f, 0.0f}}},
         140.0f,
         false,
         150.0f + (-0.5f + (((-1.0f / 1.0e6f) + 1000.0f / 1.024e9f) * 3.0e8f) * 0.5f)},
    };
    for (const TwoWayCase& c : cases) {
        EXPECT_EQ(
            two_way_distance(finder(c.lower_bound, c.interpolate), cir_with(SpectrumKind::TwoWay, c.bins)),
            c.distance)
            << c.name;
    }
}

TEST(ResultFinderTwoWay, InterpolatedPeak) {
    // Neighbours 0.6 and 0.9 around bin 37 put the peak at 37.3.
    const auto cir =
        cir_with(SpectrumKind::TwoWay, {{36, {0.6f, 0.0f}}, {37, {1.0f, 0.0f}}, {38, {0.9f, 0.0f}}});
    // -0.5 + 37.3*1.5e8/1.024e9 = 4.964.
    EXPECT_NEAR(two_way_distance(finder(0.0f, true), cir), 4.964f, 1e-3f);
}

TEST(ResultFinderTwoWay, DistanceOfATransformedDelayedPath) {
    TwoWaySpectrum s;
    for (std::size_t k = 0; k < tone_count; ++k) {
        // The phase falls by 2*pi*37.3/1024 per tone, so the transform should peak near bin 37.3.
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) * 37.3 / 1024.0;
        s.samples[k] = Complex{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    s.base_frequency = Frequency(2.402e9f);
    s.frequency_step = Frequency(1.0e6f);
    const auto cir = BasicTransformer{}.consume(s);
    ASSERT_TRUE(cir);
    EXPECT_NEAR(two_way_distance(ResultFinder{make_result_finder_config(-0.5f, 0.0f)}, *cir), 4.964f, 0.02f);
}

TEST(ResultFinderTwoWay, ZeroFrequencyStepIsNotRefused) {
    auto cir = cir_with(SpectrumKind::TwoWay, {});
    cir.frequency_step = 0.0f;
    // A zero step is passed through, and the distance comes out NaN rather than an error.
    EXPECT_TRUE(std::isnan(two_way_distance(finder(0.0f, true), cir)));
}

TEST(ResultFinderOneWay, KeepsTheIntervalAndNeverUnwraps) {
    const ResultFinder f = finder(0.0f, false);
    struct Case {
        std::size_t bin;
        float value;
    };
    // One-way uses the full path: bin 512 gives -0.5 + (-1e-6 + 0.5e-6)*3e8 = -150.5, with no fold
    // even below the zero bound.
    for (const Case c : {Case{512, -150.5f}, Case{511, -0.5f + (511.0f / 1.024e9f) * 3.0e8f}}) {
        const auto cir = cir_with(SpectrumKind::OneWay, {{c.bin, {1.0f, 0.0f}}});
        const RangingResult result = f.consume(cir);
        ASSERT_TRUE(std::holds_alternative<OneWayRangingResult>(result));
        const auto& one_way = std::get<OneWayRangingResult>(result);
        EXPECT_EQ(one_way.meta, cir.meta);
        EXPECT_EQ(one_way.distance.value.value, c.value) << "bin " << c.bin;
        EXPECT_EQ(one_way.distance.interval.value, 150.0f);
        EXPECT_EQ(one_way.distance.lower_bound.value, 0.0f);
    }
}

TEST(ResultFinderTwoWay, CopiesMetaUnchanged) {
    const auto cir = cir_with(SpectrumKind::TwoWay, {{40, {1.0f, 0.0f}}});
    const RangingResult result = finder(0.0f, true).consume(cir);
    ASSERT_TRUE(std::holds_alternative<TwoWayRangingResult>(result));
    EXPECT_EQ(std::get<TwoWayRangingResult>(result).meta, cir.meta);
}

}  // namespace
}  // namespace vesk
