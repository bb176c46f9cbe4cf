/*
 * Checks how SpectralRangingPool pairs two OneWaySpectrum halves into one TwoWaySpectrum. A first
 * half waits in pool.slots and returns NoOutput. The meta of a second half decides whether it
 * pairs with it; a refused half returns NoUsableProcessor and leaves the slots exactly as they
 * were. A TwoWaySpectrum given to the pool passes straight through, and giving one while a half
 * waits ends the process.
 */
#include "vesk/ranging/blocks/spectral_ranging.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "test_support/meta_builders.hpp"
#include "test_support/result_checks.hpp"

namespace vesk {
namespace {

using test_support::fails_with;
using test_support::meta;
using test_support::transceiver;

// Every sample gets the same value, so a combined spectrum can be checked sample by sample against
// one number. Base and step default to 2.402 GHz and 1 MHz.
OneWaySpectrum half(const Meta& m, Complex sample, float base_frequency = 2.402e9f, float step = 1.0e6f) {
    OneWaySpectrum s;
    s.meta = m;
    s.samples.fill(sample);
    s.frequency_step = Frequency(step);
    s.base_frequency = Frequency(base_frequency);
    return s;
}

const Transceiver a = transceiver(10, 1);
const Transceiver b = transceiver(20, 2);

TEST(SpectralRangingPool, SecondHalfMatchesOnlyCrosswise) {
    Transceiver b_elsewhere = transceiver(20, 2, 99);
    b_elsewhere.antenna.position = Position{Length(1.0f), Length(0.0f), Length(2.5f)};
    struct Case {
        const char* name;
        Meta second;
        bool accepted;
    };
    // Only the reverse listing of the same measurement pairs. Going by the case names, a partner
    // with another group or position is still accepted, while the same direction, another
    // measurement id or another antenna is refused.
    const Case cases[] = {
        {"reverse direction", meta(b, a), true},
        {"reverse, other group and position", meta(b_elsewhere, a), true},
        {"same direction", meta(a, b), false},
        {"other measurement", meta(b, a, 8), false},
        {"other antenna", meta(transceiver(20, 3), a), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectralRangingPool pool;
        ASSERT_TRUE(fails_with<kind::NoOutput>(pool.consume(half(meta(a, b), {1.0f, 0.0f}))));
        // Copied so that a refusal can be shown to leave the waiting half untouched.
        const auto before = pool.slots;
        Result<TwoWaySpectrum> out = pool.consume(half(c.second, {1.0f, 0.0f}));
        if (c.accepted) {
            EXPECT_TRUE(out.has_value());
            EXPECT_TRUE(pool.slots.empty());
        } else {
            EXPECT_TRUE(fails_with<kind::NoUsableProcessor>(out));
            EXPECT_EQ(pool.slots, before);
        }
    }

    // Both transceivers alike: the same listing is its own reverse.
    SpectralRangingPool pool;
    ASSERT_FALSE(pool.consume(half(meta(a, a), {1.0f, 0.0f})).has_value());
    EXPECT_TRUE(pool.consume(half(meta(a, a), {1.0f, 0.0f})).has_value());
}

TEST(SpectralRangingPool, CombinesHalvesAsPlainProductKeepingTheFirstHalfsFrequencies) {
    Transceiver b_placed = transceiver(20, 2, 42);
    b_placed.antenna.position = Position{Length(1.0f), Length(2.0f), Length(3.0f)};
    Transceiver a_regrouped = transceiver(10, 1, 5);

    SpectralRangingPool pool;
    ASSERT_TRUE(fails_with<kind::NoOutput>(pool.consume(half(meta(a, b), {1.0f, 2.0f}))));
    ASSERT_EQ(pool.slots.size(), 1u);
    EXPECT_EQ(pool.slots[0].two_way_spectrum->state, TwoWaySpectrumState::Half);

    Result<TwoWaySpectrum> out =
        pool.consume(half(meta(b_placed, a_regrouped), {3.0f, 4.0f}, 2.5e9f, 2.0e6f));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->state, TwoWaySpectrumState::Full);
    // (1+2i)(3+4i) = 3 + 4i + 6i - 8 = -5 + 10i, the plain product of the first half by the
    // second.
    for (const Complex& z : out->samples)
        EXPECT_EQ(z, (Complex{-5.0f, 10.0f}));  // conjugated: (11, 2)
    // Direction and frequencies come from the waiting first half, but the output carries b_placed
    // from the second half in place of b.
    EXPECT_EQ(out->meta, meta(a, b_placed));
    EXPECT_EQ(out->base_frequency, Frequency(2.402e9f));
    EXPECT_EQ(out->frequency_step, Frequency(1.0e6f));
    EXPECT_TRUE(pool.slots.empty());
}

TEST(SpectralRangingPool, CompleteSpectrumPassesUnchanged) {
    TwoWaySpectrum full;
    full.meta = meta(a, b);
    full.samples.fill({0.5f, -0.5f});
    full.state = TwoWaySpectrumState::Half;  // passed on whatever its state

    SpectralRangingPool pool;
    EXPECT_EQ(pool.consume(full), full);
    EXPECT_TRUE(pool.slots.empty());
}

TEST(SpectralRangingPoolDeathTest, CompleteSpectrumWhileAHalfWaitsStops) {
    SpectralRangingPool pool;
    ASSERT_FALSE(pool.consume(half(meta(a, b), {1.0f, 0.0f})).has_value());
    EXPECT_EXIT(pool.consume(TwoWaySpectrum{}), ::testing::ExitedWithCode(101),
                "^Unsupported spectrum type.\n$");
}

}  // namespace
}  // namespace vesk
