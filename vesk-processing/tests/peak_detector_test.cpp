/*
 * Tests the peak detector on arrays of cir_bin_count float magnitudes. It covers how the threshold
 * method picks a bin, its circular and interpolate options, its fallback and its configuration
 * checks, plus find_peak's global extremum and interpolate_peak's refinement. Helpers build an
 * array from a background level and a few set bins, then run a fresh PeakDetector that must return
 * exactly one peak. A reference written out as plain loops is compared bit for bit with the
 * detector on thousands of random arrays and configurations.
 */
#include "vesk/math/peak_detector/peak_detector.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace vesk {
namespace {

using Values = std::array<float, cir_bin_count>;

// Every bin gets the background first, then the listed bins are overwritten in order, so a
// repeated index keeps its last value.
Values with(float background, std::vector<std::pair<std::size_t, float>> bins) {
    Values v;
    v.fill(background);
    for (const auto& [k, x] : bins)
        v[k] = x;
    return v;
}

// Each call builds a new detector from config, so no state is carried between checks; the result
// is expected to be a single peak.
FractionalPeak detect(const Values& v, peak_method::Threshold config = {}) {
    const PeakList peaks = PeakDetector{config}.detect(v);
    EXPECT_EQ(peaks.size(), 1u);
    return peaks.front();
}

struct ThresholdCase {
    const char* name;
    Values values;
    float index;  // exact f32
};

TEST(PeakDetectorThreshold, ChoosesByTheRuleWithTheDefaultConfig) {
    // A plateau of 1.0 over bins 1020 to 1023 and 0 to 2 holds the maximum; bin 500 at 0.8 is the
    // only bin above the threshold that tops both of its neighbours.
    Values across_end = with(0.0f, {{500, 0.8f}});
    for (std::size_t k : {1020u, 1021u, 1022u, 1023u, 0u, 1u, 2u})
        across_end[k] = 1.0f;

    // The expected indices treat the default threshold as 0.7 of the maximum, so 0.7 does not
    // count and 0.7000001 does. In the window case the maximum at 100 puts the window start at
    // 612: bin 700 scores (700 + 1536 - 100) mod 1024 = 88, which beats 50 (462), 90 (502) and 100
    // itself (512). Interpolated offsets fit 0.5*(left - right)/(left - 2*peak + right); for bin 0
    // with neighbours 0.9 and 0.1 that is 0.4/-1.0, giving -0.4.
    const std::vector<ThresholdCase> cases = {
        {"all zero", with(0.0f, {}), 0.0f},
        {"all equal", with(0.5f, {}), 0.0f},
        {"at the threshold is not above it", with(0.0f, {{300, 1.0f}, {250, 0.7f}}), 300.0f},
        {"just above the threshold", with(0.0f, {{300, 1.0f}, {250, 0.7000001f}}), 250.0f},
        {"earliest in the window before the maximum",
         with(0.0f, {{100, 1.0f}, {50, 0.8f}, {90, 0.8f}, {700, 0.8f}}), 700.0f},
        {"plateau yields its first bin", with(0.0f, {{99, 0.5f}, {100, 1.0f}, {101, 1.0f}, {102, 1.0f}}),
         100.5f},
        {"plateau across the end is no candidate", across_end, 500.0f},
        {"interpolation wraps below bin 0", with(0.0f, {{1023, 0.9f}, {0, 1.0f}, {1, 0.1f}}), -0.39999998f},
        {"interpolation wraps above bin 1023", with(0.0f, {{1022, 0.6f}, {1023, 1.0f}, {0, 0.8f}}),
         1023.1667f},
    };
    for (const ThresholdCase& c : cases) {
        const FractionalPeak p = detect(c.values);
        EXPECT_EQ(p.index, c.index) << c.name;
        EXPECT_EQ(p.peak_type, PeakType::Maximum) << c.name;
    }
}

// Bin 700 beats the maximum at 100 by the window rule; its neighbours are both 0, so interpolation
// leaves it whole, and the value is that bin's own 0.8, not the maximum.
TEST(PeakDetectorThreshold, ReturnsTheValueAtTheChosenBin) {
    const FractionalPeak p = detect(with(0.0f, {{100, 1.0f}, {700, 0.8f}}));
    EXPECT_EQ(p.value, 0.8f);
    EXPECT_EQ(p.index, 700.0f);
}

TEST(PeakDetectorThreshold, WithoutCircularTheEndBinsAreNoCandidates) {
    peak_method::Threshold config;
    config.circular = false;
    // The chosen bin 0 is the fallback; its interpolation still wraps.
    EXPECT_EQ(detect(with(0.0f, {{1023, 0.9f}, {0, 1.0f}, {1, 0.1f}}), config).index, -0.39999998f);
    config.interpolate = false;
    peak_method::Threshold circular = config;
    circular.circular = true;
    const Values ends_and_middle = with(0.0f, {{1023, 0.9f}, {0, 1.0f}, {500, 0.8f}});
    EXPECT_EQ(detect(ends_and_middle, config).index, 500.0f);
    // When circular, bin 0 (the maximum) also qualifies; with r = 0 the window starts at 512, so
    // bin 0 scores 512 and beats bin 500 at 1012.
    EXPECT_EQ(detect(ends_and_middle, circular).index, 0.0f);
    // A plateau walk stops at bin 1023 without wrapping: bin 1020 sees v[1023].
    const Values to_the_end = with(0.0f, {{1020, 0.9f}, {1021, 0.9f}, {1022, 0.9f}, {1023, 0.9f}, {0, 0.5f}});
    // Without circular, the walk ends on v[1023] = 0.9, which equals bin 1020, so no bin qualifies
    // and the fallback bin 0 comes back.
    EXPECT_EQ(detect(to_the_end, config).index, 0.0f);
    // When circular, the walk goes on to bin 0 at 0.5, so bin 1020 qualifies.
    EXPECT_EQ(detect(to_the_end, circular).index, 1020.0f);
    // Bin 1023 comes first in the window before bin 300, when it may be a candidate.
    const Values last_bin_peak = with(0.0f, {{1023, 0.9f}, {300, 1.0f}});
    EXPECT_EQ(detect(last_bin_peak, config).index, 300.0f);
    // r = 300 puts the window start at 812; bin 1023 scores 211 against 512 for bin 300.
    EXPECT_EQ(detect(last_bin_peak, circular).index, 1023.0f);
}

TEST(PeakDetectorThreshold, FullThresholdAlwaysFallsBackToBinZero) {
    peak_method::Threshold config;
    config.threshold_relative_to_max = 1.0f;
    // With h equal to the maximum, no bin can be strictly above it, not even bin 300. Bin 0 is
    // zero with zero neighbours, so both the index and the value stay 0.
    const FractionalPeak p = detect(with(0.0f, {{300, 1.0f}, {301, 0.5f}}), config);
    EXPECT_EQ(p.index, 0.0f);
    EXPECT_EQ(p.value, 0.0f);
}

TEST(PeakDetectorThreshold, MinimumChoosesAroundTheGlobalMinimum) {
    peak_method::Threshold config;
    config.peak_type = PeakType::Minimum;
    config.threshold_relative_to_max = 0.6f;
    // The threshold is 0.6 of the largest magnitude, the 1.0 background, so bins 200, 210 and 600
    // all lie below it and below their neighbours. With r = 200, the global minimum, they score
    // 512, 522 and 912, so 200 wins, and its equal neighbours keep the interpolated index whole.
    const Values v = with(1.0f, {{200, 0.1f}, {210, 0.5f}, {600, 0.2f}});
    const FractionalPeak p = detect(v, config);
    EXPECT_EQ(p.index, 200.0f);
    EXPECT_EQ(p.value, 0.1f);
    EXPECT_EQ(p.peak_type, PeakType::Minimum);
    config.interpolate = false;
    EXPECT_EQ(detect(v, config).index, 200.0f);
}

TEST(PeakDetectorThreshold, NaNNeverBecomesACandidate) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // Every comparison with NaN is false, so bin 700 never qualifies, and bin 701 cannot see a
    // lower left neighbour. Bin 800 scores 188 against 512 for the maximum at 100.
    EXPECT_EQ(detect(with(0.0f, {{100, 1.0f}, {700, nan}, {800, 0.8f}})).index, 800.0f);
}

TEST(PeakDetectorThreshold, KeepsTheChosenCandidateBeyondEightyQualifyingBins) {
    // 103 local maxima, one every 10 bins; the window before the maximum at
    // bin 300 starts at bin 812, so bin 820 (the 83rd bin in index order) wins.
    Values v = with(0.0f, {});
    // Bins 0, 10, up to 1020 get 0.8, and each one tops its zero neighbours.
    for (std::size_t k = 0; k < cir_bin_count; k += 10)
        v[k] = 0.8f;
    v[300] = 1.0f;
    EXPECT_EQ(detect(v).index, 820.0f);
}

TEST(PeakDetectorThreshold, PeakCountAboveOneReturnsTheChosenPeak) {
    peak_method::Threshold config;
    config.peak_count = 3;
    // Even with peak_count 3 the threshold method returns only its one chosen peak.
    const PeakList peaks = PeakDetector{config}.detect(with(0.0f, {{100, 1.0f}, {50, 0.8f}, {700, 0.8f}}));
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_EQ(peaks[0].index, 700.0f);
}

TEST(PeakDetectorThresholdDeathTest, StopsOnAConfigurationOutOfRange) {
    const Values v = with(0.0f, {{300, 1.0f}});
    peak_method::Threshold config;
    config.threshold_relative_to_max = -0.1f;
    // Each value out of range must end the process with exit code 101 and print the failed check,
    // which is matched as a regular expression.
    EXPECT_EXIT(detect(v, config), testing::ExitedWithCode(101),
                "assertion failed: self.config.threshold_relative_to_max >= 0.0");
    // NaN fails the >= 0.0 check because any comparison with NaN is false.
    config.threshold_relative_to_max = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EXIT(detect(v, config), testing::ExitedWithCode(101),
                "assertion failed: self.config.threshold_relative_to_max >= 0.0");
    config.threshold_relative_to_max = 1.5f;
    EXPECT_EXIT(detect(v, config), testing::ExitedWithCode(101),
                "assertion failed: self.config.threshold_relative_to_max <= 1.0");
    // The config is reset, so only peak_count is wrong in the last case.
    config = {};
    config.peak_count = 0;
    EXPECT_EXIT(detect(v, config), testing::ExitedWithCode(101),
                "assertion `left != right` failed\n  left: 0\n right: 0");
}

TEST(FindPeak, GlobalExtremumTakesTheFirstOfEqualValues) {
    const Values v = with(0.5f, {{10, 2.0f}, {20, 2.0f}, {30, 0.1f}, {40, 0.1f}});
    PeakList peaks;
    // The second argument is false here, so the bin comes back without interpolation; of two equal
    // 2.0 bins the earlier one, 10, is kept.
    find_peak(PeakType::Maximum, false, v, peaks);
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_EQ(peaks[0], (FractionalPeak{PeakType::Maximum, 2.0f, 10.0f}));

    peaks.clear();
    find_peak(PeakType::Minimum, false, v, peaks);
    EXPECT_EQ(peaks[0], (FractionalPeak{PeakType::Minimum, 0.1f, 30.0f}));

    // Nothing beats the start value (a NaN never does): bin 0, with the start value.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    peaks.clear();
    find_peak(PeakType::Maximum, false, with(-0.0f, {{5, nan}}), peaks);
    EXPECT_EQ(peaks[0], (FractionalPeak{PeakType::Maximum, 0.0f, 0.0f}));
    peaks.clear();
    // The search starts at 0 for a maximum and at the largest finite float for a minimum, and it
    // compares magnitudes. -0.0 is not above 0, and infinity is not below the largest float, so
    // each case falls to bin 0 with the start value.
    find_peak(PeakType::Minimum, false, with(std::numeric_limits<float>::infinity(), {{5, nan}}), peaks);
    EXPECT_EQ(peaks[0], (FractionalPeak{PeakType::Minimum, std::numeric_limits<float>::max(), 0.0f}));

    // Through the detector, interpolating: neighbours 0.5 and 0.5 keep bin 10.
    const PeakList detected = PeakDetector{peak_method::GlobalExtremum{PeakType::Maximum, true}}.detect(v);
    EXPECT_EQ(detected[0], (FractionalPeak{PeakType::Maximum, 2.0f, 10.0f}));
}

TEST(InterpolatePeak, RefinesThroughBothNeighbours) {
    const Values v = with(0.0f, {{36, 0.6f}, {37, 1.0f}, {38, 0.9f}, {500, 1.0f}, {501, 1.0f}, {502, 1.0f}});
    const FractionalPeak p = interpolate_peak(v, BinPeak{PeakType::Maximum, 1.0f, 37});
    // Neighbours 0.6 and 0.9 give 0.5*(-0.3)/(-0.5) = 0.3, so the index is 37.3.
    EXPECT_NEAR(p.index, 37.3f, 1e-5f);
    EXPECT_EQ(p.value, 1.0f);
    EXPECT_EQ(p.peak_type, PeakType::Maximum);
    // A flat stretch gives 0/0: the whole index stays.
    EXPECT_EQ(interpolate_peak(v, BinPeak{PeakType::Maximum, 1.0f, 501}).index, 501.0f);
    // Only NaN falls back; a zero denominator with a non-zero numerator stays infinite.
    const Values lopsided = with(0.0f, {{9, 2.0f}, {10, 1.0f}});
    EXPECT_EQ(interpolate_peak(lopsided, BinPeak{PeakType::Maximum, 1.0f, 10}).index,
              std::numeric_limits<float>::infinity());
}

// The rules written out plainly: the global extremum, every candidate of
// the scan, then the one nearest after the window start.
struct Extremum {
    float value;
    std::size_t index;
};

// Magnitudes are scanned in index order and an entry is replaced only on a strict improvement, so
// the first of equal magnitudes wins and NaN never wins. When nothing beats the start value, bin 0
// is returned with that start value.
Extremum reference_extremum(const Values& v, PeakType type) {
    Extremum e{type == PeakType::Maximum ? 0.0f : std::numeric_limits<float>::max(), 0};
    for (std::size_t i = 0; i < cir_bin_count; ++i) {
        const float a = std::fabs(v[i]);
        if (type == PeakType::Maximum ? a > e.value : a < e.value)
            e = Extremum{a, i};
    }
    return e;
}

// h is the fraction of the largest magnitude, while candidates are compared on raw values. r, the
// bin the window is measured from, is the global maximum for a Maximum search and the global
// minimum for a Minimum search.
FractionalPeak reference_threshold(const Values& v, const peak_method::Threshold& c) {
    const auto beyond = [&](float a, float b) { return c.peak_type == PeakType::Maximum ? a > b : a < b; };
    const Extremum max = reference_extremum(v, PeakType::Maximum);
    const float h = c.threshold_relative_to_max * max.value;
    const std::size_t r =
        c.peak_type == PeakType::Maximum ? max.index : reference_extremum(v, PeakType::Minimum).index;
    std::vector<std::size_t> candidates;
    // A circular scan covers all 1024 bins; otherwise bins 0 and 1023 are never candidates.
    for (std::size_t k = c.circular ? 0 : 1; k <= (c.circular ? 1023u : 1022u); ++k) {
        const float x = v[k];
        std::size_t j = k == 1023 ? 0 : k + 1;
        // Across a plateau the right neighbour is the first bin that differs. The walk stops at
        // 1023 and wraps to 0 only when circular, so a plateau spanning every bin ends on an equal
        // bin and is no candidate.
        while (v[j] == x) {
            if (j == 1023) {
                if (c.circular)
                    j = 0;
                break;
            }
            ++j;
        }
        // The left side looks only at the adjacent bin, so only the first bin of a plateau can
        // qualify.
        if (beyond(x, v[k == 0 ? 1023 : k - 1]) && beyond(x, v[j]) && beyond(x, h))
            candidates.push_back(k);
    }
    // With no candidate, bin 0 is chosen.
    if (candidates.empty())
        candidates.push_back(0);
    std::size_t chosen = candidates[0];
    for (const std::size_t k : candidates) {
        // (k + 1536 - r) mod 1024 counts forward from r + 512, so the chosen candidate is the
        // first one met walking forward from half a circle before r.
        if ((k + 1024 + 512 - r) % 1024 < (chosen + 1024 + 512 - r) % 1024)
            chosen = k;
    }
    // The peak carries the chosen bin's raw value, not the maximum.
    const BinPeak peak{c.peak_type, v[chosen], chosen};
    if (c.interpolate)
        return interpolate_peak(v, peak);
    return FractionalPeak{c.peak_type, v[chosen], static_cast<float>(chosen)};
}

// Comparing bit patterns makes NaN match NaN and tells 0.0 from -0.0, which float == would not do.
bool same_bits(const FractionalPeak& a, const FractionalPeak& b) {
    return a.peak_type == b.peak_type && std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value) &&
           std::bit_cast<std::uint32_t>(a.index) == std::bit_cast<std::uint32_t>(b.index);
}

// Runs of a few levels (plateaus, equal neighbours, values at and just above
// the threshold, negatives, zeros of both signs, infinities, NaN), anywhere,
// also across the end, and with every configuration.
TEST(PeakDetectorThreshold, SameResultAsTheRuleWrittenOutOnRandomValues) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // 1.0 appears twice so that it comes up more often; 0.7 and 0.7000001 sit at and just above a
    // 0.7 threshold.
    const std::array<float, 12> levels = {0.0f, -0.0f, 0.1f, 0.5f, 0.7f, 0.7000001f,
                                          1.0f, 1.0f,  -0.8f, 2.0f, nan,  inf};
    const std::array<float, 5> thresholds = {0.0f, 0.3f, 0.7f, 0.99f, 1.0f};
    // The fixed seed makes every trial reproducible.
    std::mt19937 rng(104);
    for (int trial = 0; trial < 4000; ++trial) {
        Values v;
        const bool sparse = trial % 2 == 0;  // mostly a low floor with a few peaks
        const float floor = std::uniform_real_distribution<float>(0.0f, 0.3f)(rng);
        // Runs start at a random bin, so plateaus also cross from bin 1023 to bin 0.
        std::size_t k = std::uniform_int_distribution<std::size_t>(0, 1023)(rng);
        for (std::size_t filled = 0; filled < cir_bin_count;) {
            const std::size_t run = std::uniform_int_distribution<std::size_t>(1, sparse ? 3 : 40)(rng);
            float level = levels[std::uniform_int_distribution<std::size_t>(0, levels.size() - 1)(rng)];
            // In sparse trials seven of eight runs drop to a scaled low floor, which leaves a few
            // peaks.
            if (sparse && rng() % 8 != 0)
                level = floor * std::uniform_real_distribution<float>(0.5f, 1.0f)(rng);
            // k wraps modulo 1024 and filling stops once all 1024 bins are set, cutting the last
            // run short.
            for (std::size_t i = 0; i < run && filled < cir_bin_count; ++i, ++filled, k = (k + 1) % 1024)
                v[k] = level;
        }
        peak_method::Threshold config;
        // About one config in four searches for a minimum and one in four is non-circular; half
        // interpolate.
        config.peak_type = rng() % 4 == 0 ? PeakType::Minimum : PeakType::Maximum;
        config.threshold_relative_to_max = thresholds[rng() % thresholds.size()];
        config.circular = rng() % 4 != 0;
        config.interpolate = rng() % 2 == 0;
        const FractionalPeak want = reference_threshold(v, config);
        const FractionalPeak got = detect(v, config);
        ASSERT_TRUE(same_bits(got, want)) << "trial " << trial << ": index " << got.index << ", expected "
                                          << want.index;

        for (const PeakType type : {PeakType::Maximum, PeakType::Minimum}) {
            PeakList peaks;
            find_peak(type, false, v, peaks);
            const Extremum e = reference_extremum(v, type);
            ASSERT_EQ(peaks[0].index, static_cast<float>(e.index)) << "trial " << trial;
            // The value is checked against the reference's magnitude, bit for bit.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(peaks[0].value), std::bit_cast<std::uint32_t>(e.value))
                << "trial " << trial;
        }
    }
}

}  // namespace
}  // namespace vesk
