/*
 * Tests the preprocessor and its fixed-capacity pool, which route tone steps and frequency offsets
 * to slots. A slot is bound by the first meta it receives and gathers samples by tone index. It
 * needs an initial mode-3 step at position 0 for its reference timestamp, and it emits a
 * OneWaySpectrum on the final step at position 2, after which the pool drops it. The tests inspect
 * pool.slots and each slot's fields to check binding, mode rules, refusals, phase correction and
 * reset.
 */
#include "vesk/ranging/blocks/preprocessor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "test_support/meta_builders.hpp"
#include "test_support/result_checks.hpp"

namespace vesk {
namespace {

using test_support::error_of;
using test_support::fails_with;
using test_support::transceiver;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// Swapping first and second gives another meta with the same measurement id, which the pool keeps
// in a slot of its own.
Meta meta(std::uint32_t measurement_id, std::uint64_t first = 1, std::uint64_t second = 2) {
    return test_support::meta(transceiver(first, 0), transceiver(second, 1), measurement_id);
}

// The default is a mode-3 step with sample 1+2i, a 2 MHz gap between tone_frequency and
// frequency_a, and time_a of 1 µs; the phase test shows that such a finite term leaves the sample
// as given.
Step step(const Meta& m, std::uint32_t position, std::size_t tone, Complex sample = {1.0f, 2.0f},
          float tone_frequency = 2.402e9f) {
    Step s;
    s.timestamp = 1.5f;
    s.meta = m;
    s.mode = 3;
    s.step_position = position;
    s.tone_index = tone;
    s.sample = sample;
    s.frequency_a = 2.4e9f;
    s.tone_frequency = tone_frequency;
    s.time_a = 1e-6f;
    return s;
}

Step with_mode(Step s, std::uint32_t mode) {
    s.mode = mode;
    return s;
}

VeskError preprocessor_error(PreprocessorErrorKind k) {
    return VeskError{kind::Preprocessor{ProcessingError<PreprocessorErrorKind>{k}}};
}

struct PoolTest : ::testing::Test {
    // There are two slots and a frequency step of 1 MHz.
    PreprocessorPool<2> pool{Preprocessor::Config{1.0e6f}};
};

TEST_F(PoolTest, SlotBoundByFirstMetaWhoseGroupAndPositionAreKeptButNotCompared) {
    Meta first = meta(7);
    first.transceivers[0].group_id = 5;
    first.transceivers[1].antenna.position = Position{Length(1.0f), Length(2.0f), Length(3.0f)};
    Meta other = meta(7);
    other.transceivers[0].group_id = 9;

    EXPECT_TRUE(fails_with<kind::NoOutput>(pool.consume(step(first, 0, 3, {1.0f, 2.0f}, 2.41e9f))));
    EXPECT_TRUE(fails_with<kind::NoOutput>(pool.consume(step(other, 1, 5, {3.0f, 4.0f}, 2.40e9f))));
    EXPECT_TRUE(fails_with<kind::NoOutput>(pool.consume(step(other, 1, 9, {5.0f, 6.0f}, nan_f))));
    // other differs from first in group id and antenna position, yet every step lands in the one
    // slot.
    ASSERT_EQ(pool.slots.size(), 1u);
    // Position 2 is the final step, so this call emits the spectrum.
    Result<OneWaySpectrum> out = pool.consume(step(other, 2, 83, {7.0f, 8.0f}, 2.45e9f));

    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->meta, first);
    EXPECT_EQ(out->frequency_step, Frequency(1.0e6f));
    EXPECT_EQ(out->base_frequency, Frequency(2.40e9f));  // lowest tone; NaN never replaces it
    for (std::size_t k = 0; k < tone_count; ++k) {
        Complex expected{};
        if (k == 3)
            expected = {1.0f, 2.0f};
        if (k == 5)
            expected = {3.0f, 4.0f};
        if (k == 83)
            expected = {7.0f, 8.0f};
        if (k == 9) {
            EXPECT_TRUE(std::isnan(out->samples[k].re));  // a NaN frequency spoils its own sample
        } else {
            EXPECT_EQ(out->samples[k], expected) << "tone " << k;
        }
    }
    // Once the spectrum is emitted, its slot is removed.
    EXPECT_TRUE(pool.slots.empty());

    // The next step of the same measurement starts afresh.
    EXPECT_EQ(error_of(pool.consume(step(first, 1, 0))),
              preprocessor_error(PreprocessorErrorKind::InavlidReferenceTimestamp));
    ASSERT_EQ(pool.slots.size(), 1u);
    // The refused step still binds a new slot and is counted as a mode-3 step.
    EXPECT_EQ(pool.slots[0].mode_count, 1u);
}

TEST_F(PoolTest, FullPoolRefusesNewMeasurementUntilOneEmits) {
    EXPECT_TRUE(fails_with<kind::NoOutput>(pool.consume(step(meta(1), 0, 0))));
    // Same measurement, transceivers listed the other way round: another exchange here.
    EXPECT_TRUE(fails_with<kind::NoOutput>(pool.consume(step(meta(1, 2, 1), 0, 0))));
    ASSERT_EQ(pool.slots.size(), 2u);

    const auto before = pool.slots;
    // A third measurement finds no free slot, whether it arrives as a step or as a frequency
    // offset, and leaves both slots as they were.
    EXPECT_TRUE(fails_with<kind::NoUsableProcessor>(pool.consume(step(meta(3), 0, 0))));
    EXPECT_TRUE(fails_with<kind::NoUsableProcessor>(pool.consume(FrequencyOffset{meta(3), 0.5f})));
    EXPECT_EQ(pool.slots, before);

    ASSERT_TRUE(pool.consume(step(meta(1), 2, 1)).has_value());
    ASSERT_EQ(pool.slots.size(), 1u);
    EXPECT_EQ(pool.slots[0].matching_reference->meta, meta(1, 2, 1));  // the last slot moved up
    // Emitting freed a slot, so the third measurement now binds.
    EXPECT_TRUE(fails_with<kind::NoOutput>(pool.consume(step(meta(3), 0, 0))));
    EXPECT_EQ(pool.slots.size(), 2u);
}

TEST_F(PoolTest, ModeRules) {
    struct Case {
        std::uint32_t mode;
        std::uint32_t position;
        std::optional<VeskError> error;  // empty: NoOutput
        std::uint64_t mode_count;
        bool stored;
    };
    // Modes 1 and 2 are accepted but store nothing and are not counted, and modes 0 and 4 are
    // refused. Mode 3 is counted at any position, but only at position 0 does it store its sample
    // and set the reference timestamp; at positions 1 and 2 it fails for lack of one.
    const Case cases[] = {
        {1, 2, std::nullopt, 0, false},
        {2, 0, std::nullopt, 0, false},
        {0, 0, preprocessor_error(PreprocessorErrorKind::InvalidModeType), 0, false},
        {4, 2, preprocessor_error(PreprocessorErrorKind::InvalidModeType), 0, false},
        {3, 1, preprocessor_error(PreprocessorErrorKind::InavlidReferenceTimestamp), 1, false},
        {3, 2, preprocessor_error(PreprocessorErrorKind::InavlidReferenceTimestamp), 1, false},
        {3, 0, std::nullopt, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " position " << c.position);
        // The reset gives each case an empty pool, so the counts seen are those of one step.
        pool.reset();
        Result<OneWaySpectrum> out = pool.consume(with_mode(step(meta(4), c.position, 6), c.mode));
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(error_of(out), c.error.value_or(VeskError{kind::NoOutput{}}));
        ASSERT_EQ(pool.slots.size(), 1u);
        const Preprocessor& slot = pool.slots[0];
        EXPECT_EQ(slot.matching_reference->meta, meta(4));
        ASSERT_TRUE(slot.channel_spectrum.has_value());  // created for every step, whatever its mode
        EXPECT_EQ(slot.mode_count, c.mode_count);
        EXPECT_EQ(slot.channel_spectrum->samples[6], (c.stored ? Complex{1.0f, 2.0f} : Complex{}));
        EXPECT_EQ(slot.reference_timestamp.has_value(), c.position == 0 && c.mode == 3);
    }

    // After a refused intermediate step the slot stays bound and an initial step is accepted.
    pool.reset();
    EXPECT_FALSE(pool.consume(step(meta(4), 1, 6)).has_value());
    EXPECT_TRUE(fails_with<kind::NoOutput>(pool.consume(step(meta(4), 0, 7))));
    // The refused step's tone 6 stays zero, and tone 7 from the initial step survives to the
    // output.
    Result<OneWaySpectrum> out = pool.consume(step(meta(4), 2, 8));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->samples[6], Complex{});
    EXPECT_EQ(out->samples[7], (Complex{1.0f, 2.0f}));
}

TEST_F(PoolTest, FrequencyOffsetBindsWithoutSpectrumAndGivesNoReferenceTimestamp) {
    EXPECT_TRUE(fails_with<kind::NoOutput>(pool.consume(FrequencyOffset{meta(2), 0.25f})));
    ASSERT_EQ(pool.slots.size(), 1u);
    EXPECT_EQ(pool.slots[0].frequency_offset, (FrequencyOffset{meta(2), 0.25f}));
    // A frequency offset alone binds a slot and is stored, but creates no channel spectrum, so a
    // later final step still lacks a timestamp.
    EXPECT_FALSE(pool.slots[0].channel_spectrum.has_value());
    EXPECT_EQ(error_of(pool.consume(step(meta(2), 2, 0))),
              preprocessor_error(PreprocessorErrorKind::InavlidReferenceTimestamp));
}

TEST(PreprocessorPhaseCorrection, OnlyNonFiniteTermsReachTheSample) {
    struct Case {
        float tone_frequency;
        float frequency_a;
        float time_a;
        bool nan;
    };
    // d is the gap between tone_frequency and frequency_a. When d is zero even a NaN time_a
    // changes nothing; any finite term, even with time 3.0, leaves the sample exact; a NaN or
    // infinite term makes both parts NaN.
    const Case cases[] = {
        {2.402e9f, 2.402e9f, nan_f, false},  // d exactly zero: no correction at all
        {2.402e9f, 2.400e9f, 1e-6f, false},  // finite term: a zero angle
        {2.402e9f, 2.400e9f, 3.0f, false},  {2.402e9f, 2.400e9f, nan_f, true},
        {2.402e9f, 2.400e9f, inf_f, true},  {2.402e9f, nan_f, 1e-6f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tone_frequency << " " << c.frequency_a << " " << c.time_a);
        Preprocessor slot{Preprocessor::Config{1.0e6f}};
        // The initial step at position 0 provides the reference timestamp, so the final step below
        // emits.
        ASSERT_TRUE(fails_with<kind::NoOutput>(slot.consume(step(meta(1), 0, 0))));
        Step s = step(meta(1), 2, 1, {0.75f, -1.25f}, c.tone_frequency);
        s.frequency_a = c.frequency_a;
        s.time_a = c.time_a;
        Result<OneWaySpectrum> out = slot.consume(s);
        ASSERT_TRUE(out.has_value());
        const Complex z = out->samples[1];
        if (c.nan) {
            EXPECT_TRUE(std::isnan(z.re) && std::isnan(z.im));
        } else {
            EXPECT_EQ(z, (Complex{0.75f, -1.25f}));
        }
    }
}

TEST_F(PoolTest, ToneOutsideTheSpectrumIsRefusedWithoutTouchingTheSlots) {
    // Tone 84 is out of range; the step is refused with InvalidData before any slot is bound.
    EXPECT_EQ(error_of(pool.consume(step(meta(1), 0, 84))), VeskError{kind::InvalidData{}});
    EXPECT_TRUE(pool.slots.empty());

    ASSERT_TRUE(fails_with<kind::NoOutput>(pool.consume(step(meta(1), 0, 0))));
    const auto before = pool.slots;
    EXPECT_EQ(error_of(pool.consume(step(meta(1), 2, 1000))), VeskError{kind::InvalidData{}});
    // A bad tone in a bound slot's step leaves that slot unchanged.
    EXPECT_EQ(pool.slots, before);

    // Modes that store nothing never read the index.
    EXPECT_TRUE(fails_with<kind::NoOutput>(pool.consume(with_mode(step(meta(1), 2, 1000), 1))));

    Preprocessor slot{Preprocessor::Config{1.0e6f}};
    EXPECT_EQ(error_of(slot.consume(step(meta(1), 0, 84))), VeskError{kind::InvalidData{}});
    // A standalone preprocessor stays equal to a fresh one after the refusal.
    EXPECT_EQ(slot, Preprocessor(Preprocessor::Config{1.0e6f}));
}

TEST_F(PoolTest, ResetDiscardsSlotsAndKeepsConfig) {
    ASSERT_FALSE(pool.consume(step(meta(1), 0, 0)).has_value());
    ASSERT_FALSE(pool.consume(step(meta(2), 0, 0)).has_value());
    pool.reset();
    EXPECT_TRUE(pool.slots.empty());
    EXPECT_EQ(pool.config.frequency_step, 1.0e6f);
    // The reset dropped the reference timestamp too, so a final step fails.
    EXPECT_EQ(error_of(pool.consume(step(meta(1), 2, 0))),
              preprocessor_error(PreprocessorErrorKind::InavlidReferenceTimestamp));
}

TEST(PreprocessorPool, WithoutSlotsRefusesEveryInput) {
    PreprocessorPool<0> pool{Preprocessor::Config{1.0e6f}};
    // With zero capacity there is never a slot to bind.
    EXPECT_TRUE(fails_with<kind::NoUsableProcessor>(pool.consume(step(meta(1), 0, 0))));
}

}  // namespace
}  // namespace vesk
