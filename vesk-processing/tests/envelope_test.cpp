#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "vesk/cobs.hpp"
#include "vesk/envelope/reader.hpp"
#include "vesk/envelope/writer.hpp"

namespace {

using vesk::schema::Envelope;
using vesk::schema::RawToneData;
using vesk::schema::SpectrumData;

constexpr std::int64_t mhz_fixed(std::int64_t hz) {
    return hz << 24;
}

// A message in the standard framing, in word-aligned storage.
struct Message {
    kj::Array<capnp::word> words;
    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(words.begin()), words.size() * sizeof(capnp::word)};
    }
};

Message serialise(capnp::MallocMessageBuilder& builder) {
    return Message{capnp::messageToFlatArray(builder)};
}

// Aligned copy of arbitrary bytes.
struct Aligned {
    std::vector<capnp::word> words;
    std::size_t size;
    explicit Aligned(std::span<const std::uint8_t> bytes)
        : words((bytes.size() + 7) / 8 + 1), size(bytes.size()) {
        if (!bytes.empty()) {
            std::memcpy(words.data(), bytes.data(), bytes.size());
        }
    }
    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(words.data()), size};
    }
};

vesk::Meta sample_meta() {
    vesk::Meta meta;
    meta.measurement_id = 4711;
    meta.transceivers[0] = vesk::Transceiver{
        11, vesk::Antenna{2, vesk::Position{vesk::Length(1.5f), vesk::Length(-2.0f), vesk::Length(0.25f)}},
        7};
    meta.transceivers[1] = vesk::Transceiver{0xFFFF'FFFF'FFFF'FFF0ull, vesk::Antenna{255, std::nullopt}, 9};
    return meta;
}

vesk::TwoWaySpectrum sample_two_way() {
    vesk::TwoWaySpectrum s;
    s.meta = sample_meta();
    for (std::size_t k = 0; k < vesk::tone_count; ++k) {
        s.samples[k] = vesk::Complex{static_cast<float>(k) + 0.5f, -static_cast<float>(k)};
    }
    s.base_frequency = vesk::Frequency(2.402e9f);
    s.frequency_step = vesk::Frequency(1.0e6f);
    s.state = vesk::TwoWaySpectrumState::Full;
    return s;
}

// The measurement store's road: root, member 27, spectrum.
vesk::Result<vesk::TwoWaySpectrum> read_device_message(std::span<const std::uint8_t> bytes) {
    vesk::EnvelopeReaderStorage storage;
    auto root = vesk::read_envelope_root(bytes, storage);
    if (!root) {
        return std::unexpected(root.error());
    }
    auto member = vesk::envelope_which(*root);
    if (!member) {
        return std::unexpected(vesk::to_vesk_error(member.error()));
    }
    if (member->number != vesk::member::two_way_spectrum_data) {
        return vesk::fail(vesk::kind::InvalidData{});
    }
    auto payload = vesk::payload_as<SpectrumData>(*member);
    if (!payload) {
        return std::unexpected(payload.error());
    }
    return vesk::read_two_way_spectrum(*payload);
}

// A spectrum payload with the given lists; the transceivers are left null.
Message spectrum_message(std::uint16_t tone_count, const std::vector<std::int64_t>& frequencies,
                         const std::vector<float>& iq) {
    capnp::MallocMessageBuilder builder;
    auto s = builder.initRoot<Envelope>().initTwoWaySpectrumData();
    s.setMeasurementId(3);
    s.setToneCount(tone_count);
    auto f = s.initToneFrequencies(static_cast<unsigned>(frequencies.size()));
    for (unsigned i = 0; i < frequencies.size(); ++i) {
        f.set(i, frequencies[i]);
    }
    auto q = s.initIqSamples(static_cast<unsigned>(iq.size()));
    for (unsigned i = 0; i < iq.size(); ++i) {
        q.set(i, iq[i]);
    }
    return serialise(builder);
}

std::vector<std::int64_t> rising_frequencies(std::size_t n) {
    std::vector<std::int64_t> f;
    for (std::size_t k = 0; k < n; ++k) {
        f.push_back(mhz_fixed(2'402'000'000 + static_cast<std::int64_t>(k) * 1'000'000));
    }
    return f;
}

template <class K>
bool is(const vesk::VeskError& e) {
    return e.is<K>();
}

TEST(TwoWaySpectrumEnvelope, WrittenSpectrumReadsBackWithTheF32SumsOfTheStep) {
    const vesk::TwoWaySpectrum original = sample_two_way();
    auto bytes = vesk::write_two_way_spectrum(original, false);
    ASSERT_TRUE(bytes.has_value());
    // A spectrum message outgrows the 32-word first segment.
    std::uint32_t segments_minus_one;
    std::memcpy(&segments_minus_one, bytes->data(), 4);
    EXPECT_GE(segments_minus_one, 1u);

    const Aligned aligned(*bytes);
    auto read = read_device_message(aligned.bytes());
    ASSERT_TRUE(read.has_value());
    // An absent position is not written, and a missing one reads as the origin.
    vesk::Meta want = original.meta;
    want.transceivers[1].antenna.position = vesk::Position{};
    EXPECT_EQ(read->meta, want);
    EXPECT_EQ(read->samples, original.samples);
    EXPECT_EQ(read->state, vesk::TwoWaySpectrumState::Full);
    ASSERT_TRUE(read->base_frequency.has_value());
    EXPECT_EQ(read->base_frequency->value, 2.402e9f);
    // 1e6 added to values near 2.4e9 in f32 lands 64 Hz short every time.
    EXPECT_EQ(read->frequency_step.value, 999936.0f);
}

TEST(TwoWaySpectrumEnvelope, ToneFrequenciesAreAccumulatedInF32AndTruncated) {
    vesk::TwoWaySpectrum s = sample_two_way();
    s.base_frequency = vesk::Frequency(100.3f);
    s.frequency_step = vesk::Frequency(0.1f);
    auto bytes = vesk::write_two_way_spectrum(s, false);
    ASSERT_TRUE(bytes.has_value());
    const Aligned aligned(*bytes);
    vesk::EnvelopeReaderStorage storage;
    auto root = vesk::read_envelope_root(aligned.bytes(), storage);
    ASSERT_TRUE(root.has_value());
    ASSERT_EQ(root->which(), Envelope::TWO_WAY_SPECTRUM_DATA);
    auto frequencies = root->getTwoWaySpectrumData().getToneFrequencies();
    ASSERT_EQ(frequencies.size(), 84u);
    float f = 100.3f;
    for (unsigned k = 0; k < 84; ++k) {
        EXPECT_EQ(frequencies[k], static_cast<std::int64_t>(f * 16777216.0f)) << k;
        f = f + 0.1f;
    }
    EXPECT_EQ(root->getTwoWaySpectrumData().getToneCount(), 84u);
    EXPECT_EQ(root->getTwoWaySpectrumData().getIqSamples().size(), 168u);
}

TEST(TwoWaySpectrumEnvelope, FrequencyStepRules) {
    struct Case {
        std::vector<std::int64_t> hz;
        bool ok;
        float base;
        float step;
    };
    const std::vector<Case> cases = {
        {{100, 200, 300}, true, 100.0f, 100.0f},
        {{100, 200, 350}, false, 0, 0},
        {{300, 200, 300, 400}, true, 300.0f, 100.0f},  // the falling pair is skipped
        {{500, 500, 500}, true, 500.0f, 0.0f},
        {{300, 200}, false, 0, 0},
        {{100}, false, 0, 0},
        {{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> fixed;
        for (std::int64_t hz : c.hz) {
            fixed.push_back(mhz_fixed(hz));
        }
        const Message m = spectrum_message(1, fixed, {1.0f, 2.0f});
        auto read = read_device_message(m.bytes());
        ASSERT_EQ(read.has_value(), c.ok) << ::testing::PrintToString(c.hz);
        if (c.ok) {
            EXPECT_EQ(read->base_frequency->value, c.base);
            EXPECT_EQ(read->frequency_step.value, c.step);
        } else {
            EXPECT_TRUE(is<vesk::kind::InvalidData>(read.error()));
        }
    }
}

TEST(TwoWaySpectrumEnvelope, FixedPointFractionIsDroppedNotRounded) {
    // Base 1000 Hz + one half; the step between them is a whole 1000 Hz.
    const std::int64_t base = 1000 * (std::int64_t{1} << 24) + (std::int64_t{1} << 23);
    const Message m = spectrum_message(0, {base, base + mhz_fixed(1000)}, {});
    auto read = read_device_message(m.bytes());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->base_frequency->value, 1000.0f);
    // All bits set; an equal neighbour gives the step 0.
    const Message negative = spectrum_message(0, {-1, -1}, {});
    read = read_device_message(negative.bytes());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->base_frequency->value, -1.0f);
}

TEST(TwoWaySpectrumEnvelope, ToneCountSetsTheMinimumListLength) {
    std::vector<float> iq;
    for (int i = 0; i < 80; ++i) {
        iq.push_back(static_cast<float>(i + 1));
    }
    auto read = read_device_message(spectrum_message(40, rising_frequencies(84), iq).bytes());
    ASSERT_TRUE(read.has_value());
    for (std::size_t k = 0; k < 84; ++k) {
        const vesk::Complex want =
            k < 40 ? vesk::Complex{float(2 * k + 1), float(2 * k + 2)} : vesk::Complex{};
        EXPECT_EQ(read->samples[k], want) << k;
    }
    // The null transceivers read as zero with the position at the origin.
    const vesk::Position origin{};
    EXPECT_EQ(read->meta.transceivers[0].antenna.position, origin);

    read = read_device_message(
        spectrum_message(84, rising_frequencies(84), std::vector<float>(167, 1.0f)).bytes());
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(is<vesk::kind::InvalidData>(read.error()));
    // 84 pairs and an odd last value fit; 85 pairs are more than a spectrum holds.
    EXPECT_TRUE(read_device_message(
        spectrum_message(84, rising_frequencies(84), std::vector<float>(169, 1.0f)).bytes()));
    read = read_device_message(
        spectrum_message(84, rising_frequencies(84), std::vector<float>(170, 1.0f)).bytes());
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(is<vesk::kind::InvalidData>(read.error()));
}

TEST(TwoWaySpectrumEnvelope, OtherMembersAndUnknownDiscriminants) {
    vesk::OneWaySpectrum one_way;
    one_way.base_frequency = vesk::Frequency(1.0f);
    auto bytes = vesk::write_one_way_spectrum(one_way, false);
    ASSERT_TRUE(bytes.has_value());
    auto read = read_device_message(Aligned(*bytes).bytes());
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(is<vesk::kind::InvalidData>(read.error()));

    for (std::uint16_t discriminant : {std::uint16_t{36}, std::uint16_t{65535}}) {
        capnp::MallocMessageBuilder builder;
        auto root = builder.initRoot<Envelope>();
        auto data = capnp::AnyStruct::Builder(kj::mv(root)).getDataSection();
        std::memcpy(data.begin() + 4, &discriminant, 2);
        const Message m = serialise(builder);
        vesk::EnvelopeReaderStorage storage;
        auto envelope = vesk::read_envelope_root(m.bytes(), storage);
        ASSERT_TRUE(envelope.has_value());
        auto member = vesk::envelope_which(*envelope);
        ASSERT_FALSE(member.has_value());
        EXPECT_EQ(member.error().discriminant, discriminant);
        read = read_device_message(m.bytes());
        ASSERT_FALSE(read.has_value());
        EXPECT_TRUE(is<vesk::kind::CapnpNotInSchema>(read.error()));
    }
}

}  // namespace
