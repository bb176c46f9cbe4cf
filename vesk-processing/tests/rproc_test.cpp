// The C interface of both flows, called as a C program would, on the static
// instances. Every test resets both instances first and creates them with the
// same settings, so no test depends on another or on their order.

#include "vesk/rproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "rproc_support.hpp"
#include "vesk/cobs.hpp"
#include "vesk/envelope/reader.hpp"
#include "ranging/flows/spectral_ranging/libc.hpp"
#include "ranging/flows/temporal_diversity_ranging/libc.hpp"

namespace {

using namespace rproc_test;
using vesk::libc::CSpectralRangingFlow;

// Fixture for the tests on the static instances: each test gets the same two handles and starts
// from the reset state.
class Rproc : public ::testing::Test {
  protected:
    // Create gives back the instance that already exists, so these calls repeat harmlessly across
    // tests; the reset calls are what clear whatever an earlier test left behind.
    void SetUp() override {
        sr = rproc_sr_create(step_hz, offset_m);
        tdr = rproc_tdr_create(step_hz, offset_m, distance_count);
        rproc_sr_reset(sr);
        rproc_tdr_reset(tdr);
    }

    // Casts the C handle to the library's own type so that the tests can inspect its slots and
    // configuration; they rely on the handle being that object.
    CSpectralRangingFlow& sr_flow() { return *reinterpret_cast<CSpectralRangingFlow*>(sr); }
    vesk::TemporalDiversityRangingFlow& tdr_flow() {
        return *reinterpret_cast<vesk::TemporalDiversityRangingFlow*>(tdr);
    }
    auto sr_state() {
        // Copies the slot containers into a tuple, so a later state can be compared with ==
        // against this one.
        return std::make_tuple(sr_flow().preprocessors.slots, sr_flow().spectral_ranging.slots);
    }
    auto tdr_state() {
        return std::make_tuple(tdr_flow().preprocessors.slots, tdr_flow().temporal_ranging.slots,
                               tdr_flow().diversity.slots);
    }

    // The answers of rproc_sr_consume_step to every step, in order.
    std::vector<float> sr_steps(const std::vector<StepRecord>& steps) {
        std::vector<float> out;
        for (const StepRecord& r : steps)
            out.push_back(rproc_sr_consume_step(sr, &r));
        return out;
    }
    // Same as sr_steps, for the temporal-diversity flow.
    std::vector<float> tdr_steps(const std::vector<StepRecord>& steps) {
        std::vector<float> out;
        for (const StepRecord& r : steps)
            out.push_back(rproc_tdr_consume_step(tdr, &r));
        return out;
    }

    SpectralRangingFlow* sr = nullptr;
    TemporalDiversityRangingFlow* tdr = nullptr;
};

bool all_no_distance(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), is_no_distance);
}

// The member number of a buffer's envelope.
int member_of(const ByteBuffer& b) {
    // Copies the bytes into Words so the reader gets word-aligned input whatever the buffer's
    // address. Returns -1 when the message cannot be read or names no member.
    const Words w = aligned({b.data, static_cast<std::size_t>(b.length)});
    vesk::EnvelopeReaderStorage storage;
    auto root = vesk::read_envelope_root(w.bytes(), storage);
    if (!root)
        return -1;
    auto which = vesk::envelope_which(*root);
    return which ? which->number : -1;
}

// The last answer of the steps as the buffer rproc_*_consume_step_output gave;
// every earlier answer must be the empty buffer.
template <class Flow, class Consume>
ByteBuffer last_output(Flow* flow, const std::vector<StepRecord>& steps, Consume consume) {
    // Starts as the empty buffer, so an empty step list returns the empty buffer.
    ByteBuffer last = {nullptr, 0, 0};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        last = consume(flow, &steps[i]);
        // Every buffer except the last is checked and released here; the last one belongs to the
        // caller, who must free it.
        if (i + 1 < steps.size()) {
            EXPECT_TRUE(is_empty(last)) << "step " << i;
            rproc_free_byte_buffer(last);
        }
    }
    return last;
}

TEST(RprocBuffers, TestByteVectorAndItsRelease) {
    // Byte k must equal k mod 256, so bytes 256 to 299 hold 0 to 43. The capacity may exceed the
    // length but never be less than it.
    ByteBuffer b = rproc_test_byte_vector(300);
    ASSERT_EQ(b.length, 300u);
    ASSERT_GE(b.capacity, 300u);
    for (std::size_t k = 0; k < 300; ++k)
        ASSERT_EQ(b.data[k], k < 256 ? k : k - 256);
    // A zero length still gives non-null data with capacity 0, so this buffer is not is_empty.
    // Freeing it, and freeing an all-null buffer, must both be accepted.
    ByteBuffer none = rproc_test_byte_vector(0);
    EXPECT_EQ(none.length, 0u);
    EXPECT_EQ(none.capacity, 0u);
    EXPECT_NE(none.data, nullptr);
    rproc_free_byte_buffer(b);
    rproc_free_byte_buffer(none);
    rproc_free_byte_buffer(ByteBuffer{nullptr, 0, 0});
}

TEST_F(Rproc, SpectralDistanceOnlyOnceTheReverseDirectionCompletes) {
    // The first direction only waits: none of its steps answers with a distance.
    EXPECT_TRUE(all_no_distance(sr_steps(direction(1, 2))));
    const std::vector<float> reverse = sr_steps(direction(2, 1));
    // Every reverse step except the last is still without a distance. Only the final step
    // completes the pair, and the block keeps no slot after that.
    EXPECT_TRUE(all_no_distance({reverse.begin(), reverse.end() - 1}));
    EXPECT_NEAR(reverse.back(), path_m, 0.01f);
    EXPECT_TRUE(sr_flow().spectral_ranging.slots.empty());
}

TEST_F(Rproc, ResetBetweenTheDirectionsStoresTheSecondAsANewFirstHalf) {
    // Each flow now holds one waiting first half.
    sr_steps(direction(1, 2));
    tdr_steps(direction(1, 2));
    rproc_sr_reset(sr);
    rproc_tdr_reset(tdr);
    EXPECT_TRUE(all_no_distance(sr_steps(direction(2, 1))));
    EXPECT_TRUE(all_no_distance(tdr_steps(direction(2, 1))));
    // The second direction completed nothing; after the reset it became the single waiting half.
    EXPECT_EQ(sr_flow().spectral_ranging.slots.size(), 1u);
    EXPECT_EQ(tdr_flow().temporal_ranging.slots.size(), 1u);
}

TEST_F(Rproc, OneWaySpectraComeOutFramedAndPlainAlikeAndAreNotKept) {
    // Builds a consume function for last_output, with the selector fixed and the framing chosen by
    // the argument.
    auto output = [](bool framed) {
        return [framed](SpectralRangingFlow* f, const StepRecord* r) {
            return rproc_sr_consume_step_output(f, r, SrOneWaySpectrum, framed);
        };
    };
    ByteBuffer plain = last_output(sr, direction(1, 2), output(false));
    rproc_sr_reset(sr);
    ByteBuffer framed = last_output(sr, direction(1, 2), output(true));
    EXPECT_EQ(member_of(plain), 5);
    // A framed buffer holds no zero byte, so a zero can delimit frames. Decoding it must give back
    // the plain bytes exactly.
    EXPECT_TRUE(std::find(framed.data, framed.data + framed.length, 0) == framed.data + framed.length);
    auto decoded = vesk::cobs_decode({framed.data, static_cast<std::size_t>(framed.length)});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::vector<std::uint8_t>(plain.data, plain.data + plain.length));
    rproc_free_byte_buffer(plain);
    rproc_free_byte_buffer(framed);

    ByteBuffer reverse = last_output(sr, direction(2, 1), output(false));
    EXPECT_EQ(member_of(reverse), 5);
    rproc_free_byte_buffer(reverse);
    // Neither half waits: ranging still needs both directions.
    EXPECT_TRUE(sr_flow().spectral_ranging.slots.empty());
    // Starting with 2 to 1 and finishing with 1 to 2 still ranges, so the order of the directions
    // does not matter.
    EXPECT_TRUE(all_no_distance(sr_steps(direction(2, 1))));
    EXPECT_NEAR(sr_steps(direction(1, 2)).back(), path_m, 0.01f);
}

TEST_F(Rproc, TwoWaySpectrumCarriesFrequenciesAccumulatedInF32) {
    auto output = [](bool framed) {
        return [framed](SpectralRangingFlow* f, const StepRecord* r) {
            return rproc_sr_consume_step_output(f, r, SrTwoWaySpectrum, framed);
        };
    };
    // Indexed by framed, false as 0 and true as 1. Each run resets first, so both start from
    // nothing.
    ByteBuffer buffers[2];
    for (bool framed : {false, true}) {
        rproc_sr_reset(sr);
        ByteBuffer first = last_output(sr, direction(1, 2), output(framed));
        // The first direction on its own yields no two-way spectrum.
        EXPECT_TRUE(is_empty(first));
        buffers[framed] = last_output(sr, direction(2, 1), output(framed));
    }
    const ByteBuffer plain = buffers[0];
    const ByteBuffer framed = buffers[1];
    ASSERT_EQ(member_of(plain), 27);
    auto decoded = vesk::cobs_decode({framed.data, static_cast<std::size_t>(framed.length)});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, std::vector<std::uint8_t>(plain.data, plain.data + plain.length));

    const Words w = aligned({plain.data, static_cast<std::size_t>(plain.length)});
    vesk::EnvelopeReaderStorage storage;
    auto spectrum = vesk::read_envelope_root(w.bytes(), storage)->getTwoWaySpectrumData();
    ASSERT_EQ(spectrum.getToneFrequencies().size(), 84u);
    // Rebuilds the expected values in the same way: f starts at base_hz and step_hz is added in
    // float for each tone. 16777216 is 2 to the 24, the same scaling as a shift left by 24.
    float f = base_hz;
    for (unsigned i = 0; i < 84; ++i) {
        ASSERT_EQ(spectrum.getToneFrequencies()[i], static_cast<std::int64_t>(f * 16777216.0f)) << i;
        f = f + step_hz;
    }
    // Accumulating drifts away from base + i * step: the test sees the difference.
    EXPECT_NE(static_cast<std::int64_t>(f * 16777216.0f),
              static_cast<std::int64_t>((base_hz + 84.0f * step_hz) * 16777216.0f));
    // 168 floats: one I/Q pair for each of the 84 tones.
    EXPECT_EQ(spectrum.getIqSamples().size(), 168u);
    rproc_free_byte_buffer(plain);
    rproc_free_byte_buffer(framed);
}

TEST_F(Rproc, RangingResultEnvelopeOfTheSpectralFlow) {
    // The forward steps go through the plain call; only the reverse direction asks for envelopes.
    sr_steps(direction(1, 2));
    ByteBuffer b = last_output(sr, direction(2, 1), [](SpectralRangingFlow* f, const StepRecord* r) {
        return rproc_sr_consume_step_output(f, r, SrRangingResult, false);
    });
    // Member 7 is the ranging result. It carries the measurement id of the records, which is 42 by
    // default.
    ASSERT_EQ(member_of(b), 7);
    const Words w = aligned({b.data, static_cast<std::size_t>(b.length)});
    vesk::EnvelopeReaderStorage storage;
    auto result = vesk::read_envelope_root(w.bytes(), storage)->getRangingResultData();
    EXPECT_NEAR(result.getDistance(), path_m, 0.01f);
    EXPECT_EQ(result.getMeasurementId(), 42u);
    rproc_free_byte_buffer(b);
}

TEST_F(Rproc, ToneSequencesRangeWithTheirOwnFrequencyStep) {
    // The same phases read as tones twice as far apart: half the distance.
    for (const std::int64_t spacing : {1'000'000, 2'000'000}) {
        // Worked: spacing 1e6 expects 5 m, and spacing 2e6 expects 5 * 1e6 / 2e6 = 2.5 m. The
        // forward half alone answers with no distance.
        const Words forward = tone_sequence(1, 2, tones, spacing);
        EXPECT_TRUE(is_no_distance(rproc_sr_consume_tone_sequence(sr, {forward.data(), forward.size()})));
        const Words reverse = tone_sequence(2, 1, tones, spacing);
        EXPECT_NEAR(rproc_sr_consume_tone_sequence(sr, {reverse.data(), reverse.size()}),
                    path_m * 1.0e6f / static_cast<float>(spacing), 0.01f);
    }
}

TEST(RprocDeathTest, NullPointersThatAreTestedStopTheProgram) {
    // One byte and a 100-float array supply the non-null arguments. The instances are created so
    // that calls which check their input get past the check on the flow.
    const std::uint8_t byte = 0;
    float distances[100];
    SpectralRangingFlow* sr = rproc_sr_create(step_hz, offset_m);
    TemporalDiversityRangingFlow* tdr = rproc_tdr_create(step_hz, offset_m, distance_count);
    // Each null that is checked ends the child process with exit code 101 and a message naming
    // that argument; the regex escapes the parentheses.
    const auto status = testing::ExitedWithCode(101);
    EXPECT_EXIT(rproc_sr_consume_tone_sequence(nullptr, {&byte, 1}), status,
                "assertion failed: !p_flow.is_null\\(\\)");
    EXPECT_EXIT(rproc_sr_consume_raw_tone_list(nullptr, &byte, 1, distances), status,
                "assertion failed: !p_flow.is_null\\(\\)");
    EXPECT_EXIT(rproc_sr_consume_raw_tone_list(sr, nullptr, 1, distances), status,
                "assertion failed: !p_input.is_null\\(\\)");
    EXPECT_EXIT(rproc_tdr_consume_transceiver_result(nullptr, ByteBuffer{nullptr, 0, 0}), status,
                "assertion failed: !p_flow.is_null\\(\\)");
    EXPECT_EXIT(rproc_tdr_consume_raw_tone_list(nullptr, &byte, 1, distances), status,
                "assertion failed: !p_flow.is_null\\(\\)");
    EXPECT_EXIT(rproc_tdr_consume_raw_tone_list(tdr, nullptr, 1, distances), status,
                "assertion failed: !p_input.is_null\\(\\)");
}

TEST_F(Rproc, RawToneListWritesAtMostOneHundredDistances) {
    struct Case {
        const char* name;
        bool spectral;
    };
    for (const Case c : {Case{"spectral", true}, Case{"temporal-diversity", false}}) {
        SCOPED_TRACE(c.name);
        // 100 measurements, ids 1 to 100, each made of two short halves.
        std::vector<StepRecord> steps;
        for (std::uint32_t id = 1; id <= 100; ++id) {
            for (const auto& r : short_direction(1, 2, id))
                steps.push_back(r);
            for (const auto& r : short_direction(2, 1, id))
                steps.push_back(r);
        }
        // Neither the 101st measurement may write a distance nor the half
        // after it enter the flow.
        for (const auto& r : short_direction(1, 2, 101))
            steps.push_back(r);
        for (const auto& r : short_direction(2, 1, 101))
            steps.push_back(r);
        for (const auto& r : short_direction(1, 2, 102))
            steps.push_back(r);
        // distances has 101 slots set to -1. The first 100 must be written with finite values, and
        // the extra slot must stay -1.
        const Words list = raw_tone_list(steps);
        std::vector<float> distances(101, -1.0f);
        if (c.spectral) {
            rproc_sr_consume_raw_tone_list(sr, list.data(), list.size(), distances.data());
            // Empty slots in both blocks show that no half is left waiting after the call.
            EXPECT_TRUE(sr_flow().preprocessors.slots.empty());
            EXPECT_TRUE(sr_flow().spectral_ranging.slots.empty());
        } else {
            rproc_tdr_consume_raw_tone_list(tdr, list.data(), list.size(), distances.data());
            EXPECT_TRUE(tdr_flow().preprocessors.slots.empty());
            EXPECT_TRUE(tdr_flow().temporal_ranging.slots.empty());
        }
        EXPECT_TRUE(std::all_of(distances.begin(), distances.end() - 1,
                                [](float d) { return std::isfinite(d) && d != -1.0f; }));
        EXPECT_EQ(distances[100], -1.0f);
    }
}

TEST_F(Rproc, RawToneListSkipsWhatTheFlowRefusesAndEmptyListWritesNothing) {
    // 169 steps: the forward 84, a copy of one reverse step at index 84, then the reverse 84.
    std::vector<StepRecord> steps = direction(1, 2);
    std::vector<StepRecord> reverse = direction(2, 1);
    steps.push_back(reverse[5]);  // mode 0 below: refused by the preprocessor
    steps.insert(steps.end(), reverse.begin(), reverse.end());
    const Words list = raw_tone_list(steps, [](std::size_t i, vesk::schema::Envelope::Builder e) {
        if (i == 84)
            e.getRawToneData().getMode().setVariant0();
    });
    float distances[100];
    std::fill(std::begin(distances), std::end(distances), -1.0f);
    // The refused step is skipped and the list goes on. The pair still gives one distance in slot
    // 0, and slot 1 stays -1.
    rproc_sr_consume_raw_tone_list(sr, list.data(), list.size(), distances);
    EXPECT_NEAR(distances[0], path_m, 0.01f);
    EXPECT_EQ(distances[1], -1.0f);
    std::fill(std::begin(distances), std::end(distances), -1.0f);
    rproc_tdr_consume_raw_tone_list(tdr, list.data(), list.size(), distances);
    EXPECT_NEAR(distances[0], path_m, 0.01f);
    EXPECT_EQ(distances[1], -1.0f);

    // An empty list writes nothing into either flow's array.
    const Words empty = raw_tone_list({});
    std::fill(std::begin(distances), std::end(distances), -1.0f);
    rproc_sr_consume_raw_tone_list(sr, empty.data(), empty.size(), distances);
    rproc_tdr_consume_raw_tone_list(tdr, empty.data(), empty.size(), distances);
    EXPECT_EQ(distances[0], -1.0f);
}

TEST_F(Rproc, OneWayResultEnvelopesGoBackIntoTheFlowAndAreReleased) {
    // With this selector, the final step of each direction answers with a member 23 envelope.
    auto output = [](TemporalDiversityRangingFlow* f, const StepRecord* r) {
        return rproc_tdr_consume_step_output(f, r, TdrOneWayRangingResult, false);
    };
    ByteBuffer forward = last_output(tdr, direction(1, 2), output);
    ByteBuffer reverse = last_output(tdr, direction(2, 1), output);
    ASSERT_EQ(member_of(forward), 23);
    ASSERT_EQ(member_of(reverse), 23);
    // Neither result entered the temporal-ranging block.
    EXPECT_TRUE(tdr_flow().temporal_ranging.slots.empty());
    // Worked: the expected interval is 0.5 * 3e8 / 1e6 = 150.
    const Words w = aligned({forward.data, static_cast<std::size_t>(forward.length)});
    vesk::EnvelopeReaderStorage storage;
    EXPECT_EQ(vesk::read_envelope_root(w.bytes(), storage)->getTransceiverResultData().getInterval(),
              0.5f * 3.0e8f / step_hz);
    // Released by the call (the sanitizer build would see a leak otherwise).
    EXPECT_TRUE(is_no_distance(rproc_tdr_consume_transceiver_result(tdr, forward)));
    // The second result completes the pair from the two one-way results alone.
    EXPECT_NEAR(rproc_tdr_consume_transceiver_result(tdr, reverse), path_m, 0.01f);
}

TEST_F(Rproc, TransceiverResultsCombineAsTheTemporalRangingBlockDoes) {
    struct Case {
        float first, second, expected;
    };
    // With interval 50, the cases (10, 12) and (20, 30) give their mean, while (40, 30) gives -15
    // and (-40, -30) gives 15, so the combination is not a plain mean in every case.
    for (const Case c : {Case{10, 12, 11}, Case{40, 30, -15}, Case{-40, -30, 15}, Case{20, 30, 25}}) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
        // capacity 0: the words stay the test's own and nothing is freed.
        Words a = transceiver_result(1, 2, c.first, 50.0f);
        Words b = transceiver_result(2, 1, c.second, 50.0f);
        // The first result of each pair only waits.
        EXPECT_TRUE(is_no_distance(rproc_tdr_consume_transceiver_result(
            tdr, ByteBuffer{reinterpret_cast<std::uint8_t*>(a.words.data()), a.size(), 0})));
        EXPECT_EQ(rproc_tdr_consume_transceiver_result(
                      tdr, ByteBuffer{reinterpret_cast<std::uint8_t*>(b.words.data()), b.size(), 0}),
                  c.expected);
    }
}

TEST_F(Rproc, SelectorsOtherThanZeroGiveTheDiversityResult) {
    // The forward steps go through the plain call. The reverse run asks with selector 7 and gets
    // member 34, the diversity result.
    tdr_steps(direction(1, 2));
    ByteBuffer b =
        last_output(tdr, direction(2, 1), [](TemporalDiversityRangingFlow* f, const StepRecord* r) {
            return rproc_tdr_consume_step_output(f, r, 7, false);
        });
    ASSERT_EQ(member_of(b), 34);
    const Words w = aligned({b.data, static_cast<std::size_t>(b.length)});
    vesk::EnvelopeReaderStorage storage;
    EXPECT_NEAR(vesk::read_envelope_root(w.bytes(), storage)->getDiversityResultData().getDistance(), path_m,
                0.01f);
    rproc_free_byte_buffer(b);
}

TEST_F(Rproc, BothFlowsInOneProcessAreIndependent) {
    // The two handles are distinct objects.
    EXPECT_NE(static_cast<void*>(sr), static_cast<void*>(tdr));
    sr_steps(direction(1, 2));
    tdr_steps(direction(1, 2));
    // Resetting the spectral flow leaves the temporal flow's waiting half in place. The temporal
    // flow therefore still completes, while the spectral flow no longer does.
    rproc_sr_reset(sr);
    EXPECT_EQ(tdr_flow().temporal_ranging.slots.size(), 1u);
    EXPECT_NEAR(tdr_steps(direction(2, 1)).back(), path_m, 0.01f);
    EXPECT_TRUE(all_no_distance(sr_steps(direction(2, 1))));
}

TEST_F(Rproc, SecondCreateReturnsTheSameInstanceUnchanged) {
    sr_steps(direction(1, 2));
    tdr_steps(direction(1, 2));
    const auto sr_before = sr_state();
    const auto tdr_before = tdr_state();
    // A second create ignores its arguments: the same handle comes back, and neither the state nor
    // the configuration changes. result_finder still reflects offset_m.
    EXPECT_EQ(rproc_sr_create(2.0e6f, -1.0f), sr);
    EXPECT_EQ(rproc_tdr_create(2.0e6f, -1.0f, 3), tdr);
    EXPECT_EQ(sr_state(), sr_before);
    EXPECT_EQ(tdr_state(), tdr_before);
    EXPECT_EQ(sr_flow().result_finder, vesk::make_result_finder_config(offset_m, 0.0f));
    EXPECT_EQ(sr_flow().preprocessors.config.frequency_step, step_hz);
    EXPECT_EQ(tdr_flow().result_finder, vesk::make_result_finder_config(offset_m, 0.0f));
    EXPECT_EQ(tdr_flow().diversity_config.distance_count, distance_count);
}

// Calls that break the contract through their data: the process goes on, the
// answer is the one without a value, and the flow is as before.
TEST_F(Rproc, ContractViolationsAreRefusedAndLeaveTheFlowsUnchanged) {
    // A half of each flow waiting, so that a change would show.
    sr_steps(direction(1, 2));
    tdr_steps(direction(1, 2));
    const auto sr_before = sr_state();
    const auto tdr_before = tdr_state();

    std::vector<StepRecord> reverse = direction(2, 1);
    // The final reverse step with tone_sample_count set to 2 breaks the contract. Each call
    // answers without a value, and the envelope calls give the empty buffer.
    StepRecord two_samples = reverse.back();
    two_samples.tone_sample_count = 2;
    EXPECT_TRUE(is_no_distance(rproc_sr_consume_step(sr, &two_samples)));
    EXPECT_TRUE(is_no_distance(rproc_tdr_consume_step(tdr, &two_samples)));
    EXPECT_TRUE(is_empty(rproc_sr_consume_step_output(sr, &two_samples, SrRangingResult, false)));
    EXPECT_TRUE(is_empty(rproc_tdr_consume_step_output(tdr, &two_samples, TdrDiversityResult, true)));
    // A selector outside the three values, with a result due at the final step.
    for (const StepRecord& r : {reverse.front(), reverse.back()})
        EXPECT_TRUE(is_empty(rproc_sr_consume_step_output(sr, &r, 3, false)));
    // The highest selector value, with framing on, also gives nothing.
    EXPECT_TRUE(is_empty(rproc_sr_consume_step_output(sr, &reverse.back(), 0xFFFFFFFFu, true)));

    // Sixty-four 0xFF bytes, three bytes, a member 23 message and a tone sequence of 85 pairs
    // against 84 tones must each answer no distance.
    const Words garbage = aligned(std::vector<std::uint8_t>(64, 0xFF));
    const Words short_message = aligned(std::vector<std::uint8_t>{0, 0, 0});
    const Words wrong_member = transceiver_result(2, 1, 1.0f, 150.0f);
    const Words too_many_pairs = tone_sequence(2, 1, 85);
    for (const Words* w : {&garbage, &short_message, &wrong_member, &too_many_pairs})
        EXPECT_TRUE(is_no_distance(rproc_sr_consume_tone_sequence(sr, {w->data(), w->size()})));
    // A null, zero-length span also answers no distance.
    EXPECT_TRUE(is_no_distance(rproc_sr_consume_tone_sequence(sr, {nullptr, 0})));

    // Buffers of the library's allocator, released on every refusal.
    const Words member_5 = tone_sequence(2, 1);
    // Interval 75 differs from the 150 that the flow's step gives; this result must be refused
    // like the others. to_byte_buffer hands over a library buffer, which the call then owns.
    const Words other_interval = transceiver_result(2, 1, 1.0f, 75.0f);
    for (const Words* w : {&garbage, &short_message, &member_5, &other_interval})
        EXPECT_TRUE(is_no_distance(
            rproc_tdr_consume_transceiver_result(tdr, vesk::libc::to_byte_buffer(w->bytes()))));
    // This buffer holds the bytes 0 to 39, which are not a message; it too must be released on
    // refusal.
    EXPECT_TRUE(is_no_distance(rproc_tdr_consume_transceiver_result(tdr, rproc_test_byte_vector(40))));

    float distances[100];
    std::fill(std::begin(distances), std::end(distances), -1.0f);
    const Words not_a_list = tone_sequence(2, 1);
    // None of these is a list of RawToneData, so neither flow may write a distance.
    for (const Words* w : {&garbage, &short_message, &not_a_list}) {
        rproc_sr_consume_raw_tone_list(sr, w->data(), w->size(), distances);
        rproc_tdr_consume_raw_tone_list(tdr, w->data(), w->size(), distances);
    }
    // The list stops at an element of another member: nothing after it.
    const Words stopped = raw_tone_list(reverse, [](std::size_t i, vesk::schema::Envelope::Builder e) {
        // Element 0 becomes member 5, so the list stops before any of its steps is taken.
        if (i == 0)
            e.initToneSequenceData();
    });
    rproc_sr_consume_raw_tone_list(sr, stopped.data(), stopped.size(), distances);
    rproc_tdr_consume_raw_tone_list(tdr, stopped.data(), stopped.size(), distances);
    EXPECT_EQ(distances[0], -1.0f);

    // The waiting halves, compared slot by slot, are exactly as they were before the refused
    // calls.
    EXPECT_EQ(sr_state(), sr_before);
    EXPECT_EQ(tdr_state(), tdr_before);

    // After all that the waiting halves still complete.
    EXPECT_NEAR(sr_steps(reverse).back(), path_m, 0.01f);
    EXPECT_NEAR(tdr_steps(reverse).back(), path_m, 0.01f);
}

// The reason of a refusal, or an empty message for an answer that is none.
template <class T>
std::string_view refusal_of(const vesk::libc::Answer<T>& answer) {
    // Null when the answer holds a value or its error is a flow error; in both cases the result is
    // the empty view.
    const auto* refusal = answer ? nullptr : std::get_if<vesk::libc::Refusal>(&answer.error());
    return refusal ? refusal->message : std::string_view{};
}

TEST_F(Rproc, RefusalsKeepTheirReasonApartFromTheFlowsErrors) {
    const Words member_23 = transceiver_result(2, 1, 1.0f, 150.0f);
    const Words member_5 = tone_sequence(2, 1);
    // A wrong member gives a refusal whose message names the data that was expected.
    EXPECT_EQ(refusal_of(vesk::libc::sr_consume_tone_sequence(sr_flow(), member_23.bytes())),
              "Input is not ToneSequenceData.");
    EXPECT_EQ(refusal_of(vesk::libc::tdr_consume_transceiver_result(tdr_flow(), member_5.bytes())),
              "Input is not TransceiverResultData.");
    // A readable first half: the flow's own NoOutput, not a refusal.
    const auto first_half = vesk::libc::sr_consume_tone_sequence(sr_flow(), member_5.bytes());
    ASSERT_FALSE(first_half);
    const auto* flow_error = std::get_if<vesk::VeskError>(&first_half.error());
    EXPECT_TRUE(flow_error && flow_error->is<vesk::kind::NoOutput>());
    float distances[100];
    // The raw-tone entry returns an outcome whose refusal field holds the message.
    EXPECT_EQ(vesk::libc::sr_consume_raw_tone_list(sr_flow(), member_5.data(), member_5.size(), distances)
                  .refusal->message,
              "Input is not a list of envelopes.");
    const Words stopped =
        raw_tone_list(direction(1, 2), [](std::size_t i, vesk::schema::Envelope::Builder e) {
            // Element 3 becomes member 23, so the three steps before it are processed before the
            // list stops.
            if (i == 3)
                e.initTransceiverResultData();
        });
    const auto outcome =
        vesk::libc::tdr_consume_raw_tone_list(tdr_flow(), stopped.data(), stopped.size(), distances);
    EXPECT_EQ(outcome.refusal->message, "Input is not RawToneData.");
    EXPECT_EQ(tdr_flow().preprocessors.slots.front().mode_count, 3u);  // the three before it stay processed
    // An unreadable message carries the reader's error.
    const Words garbage = aligned(std::vector<std::uint8_t>(64, 0xFF));
    // Unreadable bytes give a refusal that carries the reader's error, of kind Capnp.
    auto unreadable = vesk::libc::sr_consume_tone_sequence(sr_flow(), garbage.bytes());
    ASSERT_FALSE(unreadable);
    const auto* refusal = std::get_if<vesk::libc::Refusal>(&unreadable.error());
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->error && refusal->error->is<vesk::kind::Capnp>());
}

TEST_F(Rproc, MisalignedMessagesAreReadFromACopy) {
    for (int half = 0; half < 2; ++half) {
        const Words w = half == 0 ? tone_sequence(1, 2) : tone_sequence(2, 1);
        // One word more than the message, so the copy still fits after an offset of fewer than 8
        // bytes.
        std::vector<capnp::word> storage(w.words.size() + 1);
        // One byte off word alignment. The first half must answer no distance, and the second half
        // completes it.
        auto* odd = reinterpret_cast<std::uint8_t*>(storage.data()) + 1;
        std::memcpy(odd, w.data(), w.size());
        const float d = rproc_sr_consume_tone_sequence(sr, {odd, w.size()});
        if (half == 0)
            EXPECT_TRUE(is_no_distance(d));
        else
            EXPECT_NEAR(d, path_m, 0.01f);
    }
    std::vector<StepRecord> steps = direction(1, 2);
    const std::vector<StepRecord> reverse = direction(2, 1);
    steps.insert(steps.end(), reverse.begin(), reverse.end());
    const Words list = raw_tone_list(steps);
    std::vector<capnp::word> storage(list.words.size() + 1);
    // Four bytes off: 8-byte alignment is broken while 4-byte alignment still holds. The list of
    // both directions must still give one distance in slot 0.
    auto* odd = reinterpret_cast<std::uint8_t*>(storage.data()) + 4;
    std::memcpy(odd, list.data(), list.size());
    float distances[100] = {};
    rproc_tdr_consume_raw_tone_list(tdr, odd, list.size(), distances);
    EXPECT_NEAR(distances[0], path_m, 0.01f);
}

}  // namespace
