/*
 * Tests the sample helpers: copying interleaved floats into complex slots, scaling samples by
 * gains in decibels, and normalising a CIR to its largest magnitude. The copy and gain tests fill
 * destinations with a sentinel so that any write past the overlap of the two inputs shows up. The
 * normalisation tests pin the handling of ties, NaN and all-zero input. A randomised test then
 * checks the three normalise_to_peak overloads bit for bit against a reference loop that uses
 * hypot in double.
 */
#include "vesk/math/samples.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "vesk/math/magnitude.hpp"

namespace {

using vesk::Complex;

TEST(CopyIqPairs, FillsFromTheFrontAndNeverPastTheLastSlot) {
    // The sentinel -7 never appears among the input values, so a slot that still holds it was
    // never written.
    const Complex untouched{-7.0f, -7.0f};
    {
        std::array<Complex, 3> slots{untouched, untouched, untouched};
        const std::vector<float> values{1, 2, 3, 4, 5};
        // Five values make two full pairs, (1,2) and (3,4). The odd fifth value has no partner, so
        // the third slot keeps the sentinel.
        vesk::copy_iq_pairs(values, slots);
        EXPECT_EQ(slots[0], (Complex{1, 2}));
        EXPECT_EQ(slots[1], (Complex{3, 4}));
        EXPECT_EQ(slots[2], untouched);  // the fifth value has no partner
    }
    {
        // More pairs than slots: the neighbour after the destination stays intact.
        std::array<Complex, 3> storage{untouched, untouched, untouched};
        const std::vector<float> values{1, 2, 3, 4, 5, 6};
        // Six values make three pairs, but the span covers only two slots, so storage[2] shows
        // whether the copy stops at the end of the span.
        vesk::copy_iq_pairs(values, std::span<Complex>(storage).first(2));
        EXPECT_EQ(storage[1], (Complex{3, 4}));
        EXPECT_EQ(storage[2], untouched);
    }
    {
        std::array<Complex, 1> slot{untouched};
        // A single value forms no pair and an empty input forms none, so neither call may change
        // the slot.
        vesk::copy_iq_pairs(std::vector<float>{9.0f}, slot);
        vesk::copy_iq_pairs({}, slot);
        EXPECT_EQ(slot[0], untouched);
    }
}

TEST(ApplyGainDb, ScalesByTenToTheGainOverTwenty) {
    struct Case {
        float gain;
        Complex want;
    };
    // Each expected value is the sample (1,-2) times 10^(gain/20): 20 dB gives 10, -20 dB gives
    // 0.1 and 6 dB gives about 1.995. An infinite gain gives an infinite scale, and a gain of
    // minus infinity gives a scale of zero, so the imaginary part becomes -2 * 0 = -0.0.
    const std::vector<Case> cases = {
        {20.0f, {10.0f, -20.0f}},
        {-20.0f, {0.1f, -0.2f}},
        {0.0f, {1.0f, -2.0f}},
        {6.0f, {1.9952624f, -2.0f * 1.9952624f}},
        {10.0f, {3.1622777f, -2.0f * 3.1622777f}},
        {std::numeric_limits<float>::infinity(), {INFINITY, -INFINITY}},
        {-std::numeric_limits<float>::infinity(), {0.0f, -0.0f}},
    };
    for (const Case& c : cases) {
        std::array<Complex, 1> s{Complex{1.0f, -2.0f}};
        vesk::apply_gain_db(s, std::array<float, 1>{c.gain});
        EXPECT_EQ(s[0], c.want) << c.gain;
    }
    std::array<Complex, 1> nan{Complex{1.0f, -2.0f}};
    // A NaN gain must reach both parts of the sample rather than be skipped.
    vesk::apply_gain_db(nan, std::array<float, 1>{std::numeric_limits<float>::quiet_NaN()});
    EXPECT_TRUE(std::isnan(nan[0].re) && std::isnan(nan[0].im));
}

TEST(ApplyGainDb, OnlyTheOverlapIsScaled) {
    std::array<Complex, 1> one{Complex{1.0f, -2.0f}};
    // There are two gains but only one sample, so only the 20 dB gain is applied and 40 dB is
    // ignored.
    vesk::apply_gain_db(one, std::array<float, 2>{20.0f, 40.0f});
    EXPECT_EQ(one[0], (Complex{10.0f, -20.0f}));
    vesk::apply_gain_db(one, {});
    EXPECT_EQ(one[0], (Complex{10.0f, -20.0f}));
    std::array<Complex, 2> two{Complex{1.0f, 1.0f}, Complex{1.0f, 1.0f}};
    // A single gain meets two samples, so the second sample keeps its value.
    vesk::apply_gain_db(two, std::array<float, 1>{20.0f});
    EXPECT_EQ(two[1], (Complex{1.0f, 1.0f}));
}

TEST(NormaliseToPeak, TheFirstOfEqualPeaksSetsTheScale) {
    vesk::CirBins bins{};
    // Bins 10 and 20 both have magnitude 5 (a 3-4-5 triangle), so every bin is divided by 5: (3,4)
    // becomes (0.6,0.8), (0,-1) becomes (0,-0.2), and the zero bins stay zero.
    bins[10] = Complex{3.0f, 4.0f};
    bins[20] = Complex{4.0f, 3.0f};
    bins[30] = Complex{0.0f, -1.0f};
    vesk::normalise_to_peak(bins);
    EXPECT_EQ(bins[10], (Complex{0.6f, 0.8f}));
    EXPECT_EQ(bins[20], (Complex{0.8f, 0.6f}));
    EXPECT_EQ(bins[30], (Complex{0.0f, -0.2f}));
    EXPECT_EQ(bins[0], (Complex{0.0f, 0.0f}));
}

TEST(NormaliseToPeak, NanBinsNeverWinAndAllZeroGivesNan) {
    vesk::CirBins bins{};
    // The NaN bin must not be taken as the peak. The peak is 2, from bin 1, so bin 1 becomes
    // (0,1), and bin 0 stays NaN because NaN divided by 2 is NaN.
    bins[0] = Complex{std::numeric_limits<float>::quiet_NaN(), 0.0f};
    bins[1] = Complex{0.0f, 2.0f};
    vesk::normalise_to_peak(bins);
    EXPECT_EQ(bins[1], (Complex{0.0f, 1.0f}));
    EXPECT_TRUE(std::isnan(bins[0].re));

    // With every bin zero the peak is 0, and 0/0 gives NaN in both parts of every bin. The
    // reference loop below does the same, since it divides by the peak without a check.
    vesk::CirBins zero{};
    vesk::normalise_to_peak(zero);
    for (const Complex& z : zero) {
        ASSERT_TRUE(std::isnan(z.re) && std::isnan(z.im));
    }
}

// The written rule, one bin at a time with hypot, against the library's three
// forms (measuring the magnitudes itself, taking them measured already, and
// writing elsewhere) on random CIRs with NaN, infinite, zero and subnormal
// bins mixed in: the same bits in every part.
TEST(NormaliseToPeak, SameBitsAsTheRuleWrittenOut) {
    // The fixed seed makes every round reproducible.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> part(-2.0f, 2.0f);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              0.0f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              1e30f};
    for (int round = 0; round < 200; ++round) {
        vesk::CirBins bins;
        for (Complex& z : bins) {
            z = {part(rng), part(rng)};
        }
        // Between 0 and 7 special parts are poked into each round, so some rounds are plain random
        // data.
        const int extra = round % 8;
        for (int e = 0; e < extra; ++e) {
            bins[rng() % bins.size()].re = specials[rng() % std::size(specials)];
            bins[rng() % bins.size()].im = specials[rng() % std::size(specials)];
        }
        // Rounds 1, 51, 101 and 151 are all denorm_min, so the peak is denorm_min and every real
        // part becomes exactly 1. Rounds 2, 52 and so on are all zero and give NaN everywhere.
        if (round % 50 == 1) {
            bins.fill(Complex{std::numeric_limits<float>::denorm_min(), 0.0f});
        }
        if (round % 50 == 2) {
            bins.fill(Complex{});
        }
        vesk::CirBins expected = bins;
        // The peak changes only when m > peak. A comparison with NaN is false, so a NaN magnitude
        // never wins, and an equal later magnitude never replaces the first.
        float peak = 0.0f;
        for (const Complex& z : expected) {
            const float m =
                static_cast<float>(std::hypot(static_cast<double>(z.re), static_cast<double>(z.im)));
            if (m > peak) {
                peak = m;
            }
        }
        for (Complex& z : expected) {
            z = {z.re / peak, z.im / peak};
        }
        vesk::CirBins measured = bins;
        vesk::CirMagnitudes magnitudes;
        vesk::magnitudes(measured, magnitudes);
        vesk::CirBins written;
        // Pre-filling with -1 exposes any bin that the out-of-place form forgets to write.
        written.fill(Complex{-1.0f, -1.0f});
        // This call must come before the in-place one-argument call on bins, because it reads bins
        // as input.
        vesk::normalise_to_peak(bins, magnitudes, written);
        vesk::normalise_to_peak(bins);
        vesk::normalise_to_peak(measured, magnitudes);
        for (std::size_t i = 0; i < bins.size(); ++i) {
            // bit_cast to a 64-bit integer compares NaN payloads and the sign of zero, which
            // EXPECT_EQ on floats would not. It also requires Complex to be exactly 8 bytes.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(written[i]), std::bit_cast<std::uint64_t>(expected[i]))
                << "round " << round << ", bin " << i << ", written elsewhere";
            ASSERT_EQ(std::bit_cast<std::uint64_t>(bins[i]), std::bit_cast<std::uint64_t>(expected[i]))
                << "round " << round << ", bin " << i;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(measured[i]), std::bit_cast<std::uint64_t>(expected[i]))
                << "round " << round << ", bin " << i << ", magnitudes given";
        }
    }
}

}  // namespace
