/*
 * Tests SpectralRangingFlow. The flow collects tone steps or one-way spectra from both directions
 * of a transceiver pair, combines them into a two-way spectrum, transforms that into a CIR and
 * turns it into a distance; SrSelect chooses which stage's output is handed back. The FlowTest
 * fixture feeds a path delayed by 37 bins from one side and a flat spectrum from the other, so
 * each distance should land on bin 37. Further tests cover slot bookkeeping: a half left waiting,
 * the same direction arriving twice, and reset. The last test covers the form without preprocessor
 * slots, which also hands back its intermediate spectra, CIRs and magnitudes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "test_support/meta_builders.hpp"
#include "test_support/result_checks.hpp"
#include "vesk/math/magnitude.hpp"
#include "vesk/ranging/flows/spectral_ranging.hpp"

namespace vesk {
namespace {

using test_support::error_of;
using test_support::transceiver;

// Both directions share the default measurement id 3, which the pairing tests rely on.
Meta meta(std::uint64_t first, std::uint64_t second, std::uint32_t measurement_id = 3) {
    return test_support::meta(transceiver(first, 1), transceiver(second, 2), measurement_id);
}

// Swapping the two transceivers gives the other direction of the same exchange.
Meta reversed(Meta m) {
    std::swap(m.transceivers[0], m.transceivers[1]);
    return m;
}

const Meta forward = meta(10, 20);
const Meta backward = reversed(forward);

// A path of `delay` bins seen from one side; the other side sees no phase.
Complex delayed(std::size_t k, double delay) {
    // The phase falls by delay/1024 of a full turn per tone, which the tests treat as a path at
    // bin delay. It is computed in double and rounded to float, so each call with the same
    // arguments gives the same sample.
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) * delay / 1024.0;
    return Complex{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

Step tone_step(const Meta& m, std::size_t k, Complex sample) {
    Step s;
    s.meta = m;
    s.mode = 3;
    // The first tone is marked 0, the last 2 and all others 1.
    s.step_position = k == 0 ? 0 : (k == tone_count - 1 ? 2 : 1);
    s.tone_index = k;
    s.sample = sample;
    // Tone k sits at 2.402 GHz plus k MHz, matching the 1 MHz step the flow is created with.
    s.tone_frequency = 2.402e9f + static_cast<float>(k) * 1.0e6f;
    s.frequency_a = 2.402e9f;
    s.time_a = 2e-6f;
    return s;
}

OneWaySpectrum one_way(const Meta& m, Complex sample) {
    OneWaySpectrum s;
    s.meta = m;
    // Every tone gets the same sample, so this spectrum adds no phase slope.
    s.samples.fill(sample);
    s.frequency_step = Frequency(1.0e6f);
    s.base_frequency = Frequency(2.402e9f);
    return s;
}

TwoWaySpectrum full_spectrum(double delay) {
    TwoWaySpectrum s;
    s.meta = forward;
    for (std::size_t k = 0; k < tone_count; ++k)
        s.samples[k] = delayed(k, delay);
    s.base_frequency = Frequency(2.402e9f);
    s.frequency_step = Frequency(1.0e6f);
    s.state = TwoWaySpectrumState::Full;
    return s;
}

// One bin of two-way distance at 1 MHz is 0.146484375 m.
constexpr float offset = -0.5f;
// 37 × 0.146484375 = 5.419921875, and adding the -0.5 m offset gives 4.919921875 m.
constexpr float distance_at_bin_37 = offset + 37.0f * 0.146484375f;

float two_way_distance(const Result<SpectralRangingOutput>& out) {
    EXPECT_TRUE(out.has_value());
    // Returning NaN after a failed EXPECT makes the caller's EXPECT_NEAR fail too, instead of
    // calling std::get on an error.
    if (!out)
        return NAN;
    const auto& result = std::get<RangingResult>(*out);
    return std::get<TwoWayRangingResult>(result).distance.value;
}

struct FlowTest : ::testing::Test {
    SpectralRangingFlow<> flow = SpectralRangingFlow<>::create(1.0e6f, offset);

    // Feeds one direction step by step; returns the answer to its final step.
    Result<SpectralRangingOutput> run_direction(const Meta& m, bool delayed_side, SrSelect select) {
        // Every tone before the last must give NoOutput, because the direction is not complete
        // until its final step.
        for (std::size_t k = 0; k + 1 < tone_count; ++k) {
            Complex sample = delayed_side ? delayed(k, 37.0) : Complex{1.0f, 0.0f};
            Result<SpectralRangingOutput> out = flow.consume(tone_step(m, k, sample), select);
            EXPECT_EQ(error_of(out), VeskError{kind::NoOutput{}}) << "tone " << k;
        }
        const std::size_t k = tone_count - 1;
        return flow.consume(tone_step(m, k, delayed_side ? delayed(k, 37.0) : Complex{1.0f, 0.0f}), select);
    }
};

TEST_F(FlowTest, BothDirectionsOfStepsGiveOneDistance) {
    // The forward direction alone fills only one half, so even its final step gives NoOutput. The
    // backward direction then completes the pair.
    EXPECT_EQ(error_of(run_direction(forward, false, SrSelect::SrRangingResult)),
              VeskError{kind::NoOutput{}});
    EXPECT_NEAR(two_way_distance(run_direction(backward, true, SrSelect::SrRangingResult)),
                distance_at_bin_37, 1e-3f);
    // A completed pair leaves nothing waiting in either slot list.
    EXPECT_TRUE(flow.preprocessors.slots.empty());
    EXPECT_TRUE(flow.spectral_ranging.slots.empty());

    // Any selector other than the two spectrum ones runs the whole chain.
    EXPECT_FALSE(run_direction(backward, true, static_cast<SrSelect>(7)).has_value());
    EXPECT_NEAR(two_way_distance(run_direction(forward, false, static_cast<SrSelect>(7))), distance_at_bin_37,
                1e-3f);
}

TEST_F(FlowTest, TwoWaySelectorReturnsTheCombinedSpectrum) {
    // Both halves carry the 37-bin delay, so combined sample k is delayed(k)², written out as a
    // complex square.
    ASSERT_FALSE(run_direction(forward, true, SrSelect::SrTwoWaySpectrum).has_value());
    Result<SpectralRangingOutput> out = run_direction(backward, true, SrSelect::SrTwoWaySpectrum);
    ASSERT_TRUE(out.has_value());
    const TwoWaySpectrum& combined = std::get<TwoWaySpectrum>(*out);
    EXPECT_EQ(combined.state, TwoWaySpectrumState::Full);
    EXPECT_EQ(combined.base_frequency, Frequency(2.402e9f));
    EXPECT_EQ(combined.frequency_step, Frequency(1.0e6f));
    EXPECT_EQ(combined.meta, forward);
    const Complex z = delayed(5, 37.0);
    EXPECT_EQ(combined.samples[5], (Complex{z.re * z.re - z.im * z.im, z.re * z.im + z.im * z.re}));
}

TEST_F(FlowTest, OneWaySelectorLeavesAWaitingHalfUntouched) {
    // The forward one-way spectrum waits in a slot, and the snapshot lets later checks show that
    // it was never paired.
    ASSERT_EQ(error_of(flow.consume(one_way(forward, {1.0f, 0.0f}), SrSelect::SrRangingResult)),
              VeskError{kind::NoOutput{}});
    const auto waiting = flow.spectral_ranging.slots;

    // With the one-way selector, the backward steps are assembled into a one-way spectrum and
    // returned without pairing, so the waiting slot is unchanged.
    Result<SpectralRangingOutput> out = run_direction(backward, true, SrSelect::SrOneWaySpectrum);
    ASSERT_TRUE(out.has_value());
    const OneWaySpectrum& spectrum = std::get<OneWaySpectrum>(*out);
    EXPECT_EQ(spectrum.meta, backward);
    EXPECT_EQ(spectrum.samples[83], delayed(83, 37.0));
    EXPECT_EQ(flow.spectral_ranging.slots, waiting);

    // A two-way input comes back unchanged, the waiting half still untouched.
    Result<SpectralRangingOutput> same = flow.consume(full_spectrum(4.0), SrSelect::SrOneWaySpectrum);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(std::get<TwoWaySpectrum>(*same), full_spectrum(4.0));
    EXPECT_EQ(flow.spectral_ranging.slots, waiting);

    // Feeding the returned one-way spectrum back in with the ranging selector pairs it with the
    // waiting forward half.
    EXPECT_NEAR(two_way_distance(flow.consume(spectrum, SrSelect::SrRangingResult)), distance_at_bin_37,
                1e-3f);
}

TEST_F(FlowTest, SameDirectionTwiceFindsNoSlotUntilReset) {
    EXPECT_EQ(error_of(flow.consume(one_way(forward, {1.0f, 0.0f}), SrSelect::SrRangingResult)),
              VeskError{kind::NoOutput{}});
    // A second forward half while the first still waits finds no usable slot.
    EXPECT_EQ(error_of(flow.consume(one_way(forward, {1.0f, 0.0f}), SrSelect::SrRangingResult)),
              VeskError{kind::NoUsableProcessor{}});
    // A tone step for the same direction is still accepted by the preprocessors.
    ASSERT_EQ(error_of(flow.consume(tone_step(forward, 0, {}), SrSelect::SrRangingResult)),
              VeskError{kind::NoOutput{}});

    // Reset empties both slot lists but keeps the 1 MHz step and sets the result finder to
    // make_result_finder_config(offset, 0.0f).
    flow.reset();
    EXPECT_TRUE(flow.preprocessors.slots.empty());
    EXPECT_TRUE(flow.spectral_ranging.slots.empty());
    EXPECT_EQ(flow.preprocessors.config.frequency_step, 1.0e6f);
    EXPECT_EQ(flow.result_finder, make_result_finder_config(offset, 0.0f));
    // The partner of the dropped half is stored as a new first half.
    EXPECT_EQ(error_of(flow.consume(one_way(backward, {1.0f, 0.0f}), SrSelect::SrRangingResult)),
              VeskError{kind::NoOutput{}});
}

TEST_F(FlowTest, CompleteSpectrumIsTransformedAtOnce) {
    // A complete two-way spectrum goes straight to the transform and leaves no slot behind.
    EXPECT_NEAR(two_way_distance(flow.consume(full_spectrum(37.0), SrSelect::SrRangingResult)),
                distance_at_bin_37, 1e-3f);
    EXPECT_TRUE(flow.spectral_ranging.slots.empty());

    TwoWaySpectrum no_base = full_spectrum(37.0);
    // Without a base frequency the transform fails with MissingBaseFrequency, and still no slot is
    // left behind.
    no_base.base_frequency.reset();
    EXPECT_EQ(error_of(flow.consume(no_base, SrSelect::SrRangingResult)),
              (VeskError{kind::BasicTransformer{{BasicTransformerErrorKind::MissingBaseFrequency}}}));
    EXPECT_TRUE(flow.spectral_ranging.slots.empty());
}

// The measurement store's form: no preprocessor slots, complete spectra only.
TEST(SpectralRangingFlowWithoutPreprocessors, HandsBackTheTransformersInputAndOutput) {
    // This flow has no preprocessor slots, so a tone step is turned away with NoUsableProcessor.
    SpectralRangingFlow<0> flow(make_result_finder_config(offset, -5.0f), 1.0e6f);
    EXPECT_EQ(error_of(flow.consume(tone_step(forward, 0, {}), SrSelect::SrRangingResult)),
              VeskError{kind::NoUsableProcessor{}});

    SpectralRangingWithIntermediates out = flow.consume_with_intermediates(full_spectrum(37.0));
    ASSERT_TRUE(out.result.has_value());
    EXPECT_NEAR(std::get<TwoWayRangingResult>(*out.result).distance.value, distance_at_bin_37, 1e-3f);
    ASSERT_EQ(out.spectra.size(), 1u);
    EXPECT_EQ(std::get<TwoWaySpectrum>(out.spectra[0]), full_spectrum(37.0));
    ASSERT_EQ(out.cirs.size(), 1u);
    EXPECT_EQ(out.cirs[0].kind, SpectrumKind::TwoWay);
    // The magnitudes the result finder measured, for the store's normalisation.
    ASSERT_EQ(out.magnitudes.size(), 1u);
    CirMagnitudes measured;
    magnitudes(out.cirs[0].bins, measured);
    // memcmp compares bytes, so NaN payloads and signed zeros must also match what magnitudes()
    // gives for the returned bins.
    EXPECT_EQ(std::memcmp(out.magnitudes[0].data(), measured.data(), sizeof measured), 0);
    // The path with intermediates must give the same result as plain consume on the same input.
    EXPECT_EQ(*out.result,
              std::get<RangingResult>(*flow.consume(full_spectrum(37.0), SrSelect::SrRangingResult)));
    EXPECT_TRUE(flow.spectral_ranging.slots.empty());

    TwoWaySpectrum no_base = full_spectrum(37.0);
    no_base.base_frequency.reset();
    // On a transform failure the input spectrum is still reported, but there is no CIR and no
    // magnitudes.
    out = flow.consume_with_intermediates(no_base);
    EXPECT_EQ(error_of(out.result),
              (VeskError{kind::BasicTransformer{{BasicTransformerErrorKind::MissingBaseFrequency}}}));
    EXPECT_EQ(out.spectra.size(), 1u);
    EXPECT_TRUE(out.cirs.empty());
    EXPECT_TRUE(out.magnitudes.empty());
    EXPECT_TRUE(flow.spectral_ranging.slots.empty());
}

}  // namespace
}  // namespace vesk
