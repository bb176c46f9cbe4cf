/*
 * Tests how an envelope's raw tone member becomes a single step. raw_tone_message builds a valid
 * RawToneData under an Envelope root, lets an optional Mutate callback damage it, and serialises
 * it to flat words. read_step then runs the reader chain read_envelope_root, envelope_which,
 * payload_as and step_from_raw_tone_data, and returns the first error it meets. pointer and
 * mode_raw write straight into the raw pointer and data sections to make encodings the generated
 * setters cannot produce. The tests cover field scaling, gain use, limits on sample and tone
 * counts, the step mode mapping and the error kind for each malformed list or pointer.
 */
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "vesk/envelope/reader.hpp"

namespace {

using vesk::schema::Envelope;
using vesk::schema::RawToneData;
using vesk::schema::StepMode;

using Mutate = std::function<void(RawToneData::Builder)>;

// A tone step; `mutate` spoils it before it is serialised.
kj::Array<capnp::word> raw_tone_message(const Mutate& mutate = {}) {
    // Each value set here is one that BecomesAStep checks after conversion; tone index 83 is the
    // highest accepted, since ContentBeyondOneStepIsRefused shows that 84 is refused.
    capnp::MallocMessageBuilder builder;
    auto raw = builder.initRoot<Envelope>().initRawToneData();
    raw.setMeasurementId(77);
    raw.setToneIndex(83);
    raw.setSampleCount(1);
    raw.setTimestampPs(1'000'000);
    // Frequencies are fixed point with 24 fraction bits; the added 12345 lies wholly in the
    // fraction, so the step still reads exactly 2.402e9 Hz.
    raw.setFrequencyA((std::int64_t{2'402'000'000} << 24) + 12345);
    raw.setToneFrequency(std::int64_t{2'440'000'000} << 24);
    raw.setTimeAPs(20'000'000);
    raw.setTimeBPs(3);
    raw.initMode().setVariant3(vesk::schema::StepKind::FINAL);
    auto t0 = raw.initTransceiver0();
    t0.setId(1);
    t0.setAntennaId(4);
    t0.setGroupId(5);
    auto p = t0.initPosition();
    p.setX(1.0f);
    p.setY(2.0f);
    p.setZ(3.0f);
    // Transceiver 1 gets an id but no position, and the reader returns that missing position as
    // the origin rather than as absent.
    raw.initTransceiver1().setId(2);
    // One IQ pair (1, -2) and one gain of 20 dB; the step's sample is the pair scaled by the gain,
    // which gives (10, -20).
    auto iq = raw.initIqSamples(2);
    iq.set(0, 1.0f);
    iq.set(1, -2.0f);
    raw.initGainsDb(1).set(0, 20.0f);
    // The mutation runs on the finished builder, so it can overwrite or clear any field set above.
    if (mutate) {
        mutate(raw);
    }
    return capnp::messageToFlatArray(builder);
}

// Stops at the first error in the chain. The storage is declared in the same scope as root, and
// everything taken from root is used before the function returns. EXPECT is used instead of ASSERT
// because gtest's ASSERT macros only work in functions that return void.
vesk::Result<vesk::Step> read_step(const kj::Array<capnp::word>& words) {
    // The words are 8-byte aligned, so this byte view starts on a word boundary, which the reader
    // needs (see BytesThatAreNoMessage).
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(words.begin()),
                                              words.size() * sizeof(capnp::word));
    vesk::EnvelopeReaderStorage storage;
    auto root = vesk::read_envelope_root(bytes, storage);
    if (!root) {
        return std::unexpected(root.error());
    }
    auto member = vesk::envelope_which(*root);
    EXPECT_TRUE(member.has_value());
    EXPECT_EQ(member->number, vesk::member::raw_tone_data);
    auto payload = vesk::payload_as<RawToneData>(*member);
    if (!payload) {
        return std::unexpected(payload.error());
    }
    return vesk::step_from_raw_tone_data(*payload);
}

// Gives raw access to a RawToneData pointer slot by index. The schema test fixes 0 as mode, 1 and
// 2 as the transceivers, 3 as iqSamples and 4 as gainsDb.
capnp::AnyPointer::Builder pointer(RawToneData::Builder raw, unsigned index) {
    return capnp::AnyStruct::Builder(kj::mv(raw)).getPointerSection()[index];
}

TEST(RawToneData, BecomesAStep) {
    auto step = read_step(raw_tone_message());
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->meta.measurement_id, 77u);
    EXPECT_EQ(step->meta.transceivers[0].id, 1u);
    EXPECT_EQ(step->meta.transceivers[0].antenna.id, 4u);
    EXPECT_EQ(step->meta.transceivers[0].group_id, 5u);
    EXPECT_EQ(step->meta.transceivers[0].antenna.position,
              (vesk::Position{vesk::Length(1.0f), vesk::Length(2.0f), vesk::Length(3.0f)}));
    EXPECT_EQ(step->meta.transceivers[1].id, 2u);
    EXPECT_EQ(step->meta.transceivers[1].antenna.position, vesk::Position{});
    // Variant 3 with FINAL becomes mode 3 at step position 2, which matches the {3, 4} row of
    // StepModeMapping.
    EXPECT_EQ(step->mode, 3u);
    EXPECT_EQ(step->step_position, 2u);
    EXPECT_EQ(step->tone_index, 83u);
    // Picosecond counts are multiplied by 1e-12 in f32, so the expected values use the same float
    // product instead of a decimal constant.
    EXPECT_EQ(step->timestamp, 1e6f * 1e-12f);
    EXPECT_EQ(step->time_a, 2e7f * 1e-12f);
    EXPECT_EQ(step->time_b, 3.0f * 1e-12f);
    EXPECT_EQ(step->frequency_a, 2.402e9f);
    EXPECT_EQ(step->tone_frequency, 2.44e9f);
    EXPECT_EQ(step->sample, (vesk::Complex{10.0f, -20.0f}));
}

TEST(RawToneData, FixedPointFrequenciesDropTheirFraction) {
    const std::vector<std::pair<std::int64_t, float>> cases = {
        {1000 * (std::int64_t{1} << 24) + (std::int64_t{1} << 23), 1000.0f},
        {-1, -1.0f},
        {std::numeric_limits<std::int64_t>::max(), 549755813888.0f},  // 2^39 - 1 rounds to 2^39
    };
    for (const auto& [fixed, hz] : cases) {
        auto step = read_step(raw_tone_message([&](RawToneData::Builder r) { r.setToneFrequency(fixed); }));
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->tone_frequency, hz);
    }
}

TEST(RawToneData, SampleCountAndGains) {
    // With a sample count of 0 the sample is zero even though the gain is infinite, so the gain
    // never reaches the result.
    auto step = read_step(raw_tone_message([](RawToneData::Builder r) {
        r.setSampleCount(0);
        r.initGainsDb(1).set(0, std::numeric_limits<float>::infinity());
    }));
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->sample, vesk::Complex{});

    // With no gains the pair comes back unscaled.
    step = read_step(raw_tone_message([](RawToneData::Builder r) { r.initGainsDb(0); }));
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->sample, (vesk::Complex{1.0f, -2.0f}));

    // Only the first gain counts: -20 dB scales by 0.1, whereas the 40 dB entry would have scaled
    // by 100.
    step = read_step(raw_tone_message([](RawToneData::Builder r) {
        auto gains = r.initGainsDb(2);
        gains.set(0, -20.0f);
        gains.set(1, 40.0f);
    }));
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->sample, (vesk::Complex{0.1f, -0.2f}));

    // Three values with sample count 1: the first pair (5, 0) is used at the default 20 dB, and
    // the odd third value is tolerated.
    step = read_step(raw_tone_message([](RawToneData::Builder r) { r.initIqSamples(3).set(0, 5.0f); }));
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->sample, (vesk::Complex{50.0f, 0.0f}));
}

// Every entry must fail with InvalidData. The IQ list must hold at least sampleCount pairs,
// sampleCount may not exceed 1, and the tone index must stay below 84.
TEST(RawToneData, ContentBeyondOneStepIsRefused) {
    const std::vector<Mutate> invalid = {
        [](RawToneData::Builder r) { r.initIqSamples(1); },  // fewer values than one pair
        [](RawToneData::Builder r) { r.initIqSamples(0); },
        [](RawToneData::Builder r) {  // two pairs: more than a step holds
            r.setSampleCount(2);
            r.initIqSamples(4);
        },
        [](RawToneData::Builder r) {
            r.setSampleCount(65535);
            r.initIqSamples(4);
        },
        [](RawToneData::Builder r) { r.setToneIndex(84); },
        [](RawToneData::Builder r) { r.setToneIndex(65535); },
    };
    for (std::size_t i = 0; i < invalid.size(); ++i) {
        auto step = read_step(raw_tone_message(invalid[i]));
        // The index in the failure message names the entry that was wrongly accepted.
        ASSERT_FALSE(step.has_value()) << i;
        EXPECT_TRUE(step.error().is<vesk::kind::InvalidData>()) << i;
    }
}

// Writes the mode union's tag and value directly, including values the schema lacks.
Mutate mode_raw(std::uint16_t discriminant, std::uint16_t value) {
    return [=](RawToneData::Builder r) {
        auto data = capnp::AnyStruct::Builder(r.initMode()).getDataSection();
        std::memcpy(data.begin(), &discriminant, 2);
        std::memcpy(data.begin() + 2, &value, 2);
    };
}

// The table covers every known discriminant, the edges of each enumeration and values beyond them.
// Discriminant 0 ignores its value (9 passes), and discriminant 1 accepts only 0. Discriminant 3
// accepts 0 to 6 and maps 2, 3 and 4 to mode 3 at positions 0, 1 and 2. Every other accepted row
// becomes mode 0, and discriminants from 4 up or values outside an enum give CapnpNotInSchema.
TEST(RawToneData, StepModeMapping) {
    struct Case {
        std::uint16_t discriminant;
        std::uint16_t value;
        bool ok;
        std::uint32_t mode;
        std::uint32_t position;
    };
    const std::vector<Case> cases = {
        {0, 0, true, 0, 0},  {0, 9, true, 0, 0},      {1, 0, true, 1, 0},  {1, 1, false, 0, 0},
        {2, 0, true, 0, 0},  {3, 0, true, 0, 0},      {3, 1, true, 0, 0},  {3, 2, true, 3, 0},
        {3, 3, true, 3, 1},  {3, 4, true, 3, 2},      {3, 5, true, 0, 0},  {3, 6, true, 0, 0},
        {3, 7, false, 0, 0}, {3, 65535, false, 0, 0}, {4, 0, false, 0, 0}, {65535, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.discriminant << "/" << c.value);
        auto step = read_step(raw_tone_message(mode_raw(c.discriminant, c.value)));
        ASSERT_EQ(step.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(step->mode, c.mode);
            // Step position is compared only for mode 3; for other modes the test makes no claim
            // about it.
            if (c.mode == 3) {
                EXPECT_EQ(step->step_position, c.position);
            }
        } else {
            EXPECT_TRUE(step.error().is<vesk::kind::CapnpNotInSchema>());
        }
    }
    // A missing mode reads as alternative 0.
    auto step = read_step(raw_tone_message([](RawToneData::Builder r) { pointer(r, 0).clear(); }));
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->mode, 0u);
}

// Each case replaces one pointer of a valid message. Cases marked false are either null or lists
// with wide elements, such as struct or Int64 lists, that capnp hands out as Float32 lists but
// that are not packed four bytes apart; the reader refuses these with CapnpSliceNotContiguous.
// Cases marked true are refused by capnp itself: narrower or pointer elements, or a struct slot
// that holds a list.
TEST(RawToneData, ListsThatAreNoSliceOfFloat32) {
    struct Case {
        const char* what;
        Mutate mutate;
        bool capnp;  // else CapnpSliceNotContiguous
    };
    const std::vector<Case> cases = {
        {"iq missing", [](RawToneData::Builder r) { pointer(r, 3).clear(); }, false},
        {"gains missing", [](RawToneData::Builder r) { pointer(r, 4).clear(); }, false},
        {"iq as structs", [](RawToneData::Builder r) { pointer(r, 3).initAsListOfAnyStruct(1, 0, 2); },
         false},
        {"gains as structs", [](RawToneData::Builder r) { pointer(r, 4).initAsListOfAnyStruct(1, 1, 1); },
         false},
        {"iq as Int64", [](RawToneData::Builder r) { pointer(r, 3).initAs<capnp::List<std::int64_t>>(2); },
         false},
        {"iq as pointer-only structs",
         [](RawToneData::Builder r) { pointer(r, 3).initAsListOfAnyStruct(0, 1, 2); }, true},
        {"iq as texts", [](RawToneData::Builder r) { pointer(r, 3).initAs<capnp::List<capnp::Text>>(2); },
         true},
        {"iq as bits", [](RawToneData::Builder r) { pointer(r, 3).initAs<capnp::List<bool>>(64); }, true},
        {"iq as UInt16", [](RawToneData::Builder r) { pointer(r, 3).initAs<capnp::List<std::uint16_t>>(4); },
         true},
        {"iq as a struct", [](RawToneData::Builder r) { pointer(r, 3).initAsAnyStruct(1, 0); }, true},
        {"mode as a list", [](RawToneData::Builder r) { pointer(r, 0).initAs<capnp::List<float>>(1); }, true},
        {"transceiver as a list", [](RawToneData::Builder r) { pointer(r, 2).initAs<capnp::List<float>>(1); },
         true},
    };
    for (const Case& c : cases) {
        auto step = read_step(raw_tone_message(c.mutate));
        ASSERT_FALSE(step.has_value()) << c.what;
        if (c.capnp) {
            ASSERT_TRUE(step.error().is<vesk::kind::Capnp>()) << c.what;
            // A Capnp error must carry a description, not just its kind.
            EXPECT_FALSE(std::get<vesk::kind::Capnp>(step.error().kind).error.description.empty());
        } else {
            EXPECT_TRUE(step.error().is<vesk::kind::CapnpSliceNotContiguous>()) << c.what;
        }
    }
}

// An unreadable position pointer gives nullopt, unlike a null one, which reads as the origin. The
// rest of the transceiver and the step still convert.
TEST(RawToneData, PositionThatCannotBeFollowedIsAbsent) {
    auto step = read_step(raw_tone_message([](RawToneData::Builder r) {
        capnp::AnyStruct::Builder(r.getTransceiver0()).getPointerSection()[0].initAs<capnp::List<float>>(3);
    }));
    ASSERT_TRUE(step.has_value());
    EXPECT_FALSE(step->meta.transceivers[0].antenna.position.has_value());
    EXPECT_EQ(step->meta.transceivers[0].id, 1u);
}

TEST(EnvelopeList, ElementsAreReadInOrder) {
    capnp::MallocMessageBuilder builder;
    auto list = builder.initRoot<Envelope>().initEnvelopeList(3);
    for (unsigned i = 0; i < 3; ++i) {
        auto raw = list[i].initRawToneData();
        raw.setToneIndex(static_cast<std::uint16_t>(i));
        // Sample count is left at 0, so empty IQ and gain lists still make a valid step.
        raw.initIqSamples(0);
        raw.initGainsDb(0);
    }
    // Initialising the tone sequence member switches element 2's union away from raw tone data, so
    // only elements 0 and 1 are read as steps.
    list[2].initToneSequenceData();
    const auto words = capnp::messageToFlatArray(builder);
    vesk::EnvelopeReaderStorage storage;
    auto root = vesk::read_envelope_root(
        {reinterpret_cast<const std::uint8_t*>(words.begin()), words.size() * sizeof(capnp::word)}, storage);
    ASSERT_TRUE(root.has_value());
    auto member = vesk::envelope_which(*root);
    ASSERT_TRUE(member.has_value());
    ASSERT_EQ(member->number, vesk::member::envelope_list);
    auto elements = vesk::payload_as<capnp::List<Envelope>>(*member);
    ASSERT_TRUE(elements.has_value());
    ASSERT_EQ(elements->size(), 3u);
    for (unsigned i = 0; i < 2; ++i) {
        auto element = vesk::envelope_which((*elements)[i]);
        ASSERT_TRUE(element.has_value());
        ASSERT_EQ(element->number, vesk::member::raw_tone_data);
        auto raw = vesk::payload_as<RawToneData>(*element);
        ASSERT_TRUE(raw.has_value());
        auto step = vesk::step_from_raw_tone_data(*raw);
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->tone_index, i);
    }
    EXPECT_EQ(vesk::envelope_which((*elements)[2])->number, vesk::member::tone_sequence_data);
}

}  // namespace
