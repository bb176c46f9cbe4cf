/*
 * Tests the envelope writers and readers for spectra and results, and how the root reader handles
 * framing, alignment and damaged input. Writer output is copied into word-aligned storage by
 * Aligned before reading; hand-built messages come from MallocMessageBuilder through Message.
 * read_device_message follows the same root, member and payload chain as the raw tone tests but
 * expects member 27 and turns it into a TwoWaySpectrum. The spectrum tests check how 24-bit
 * fixed-point tone frequencies become a base and a step, and how the tone count and IQ list length
 * limit the samples. Further tests cover segment limits, fuzzed bytes, result fields, writer
 * refusals, COBS framing and the hertz conversion.
 */
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// Shifts whole hertz into the fixed-point form with 24 fraction bits; for example, 1000 becomes
// 1000 × 2^24.
constexpr std::int64_t mhz_fixed(std::int64_t hz) {
    return hz << 24;
}

// A message in the standard framing, in word-aligned storage.
struct Message {
    // Owned words keep the message 8-byte aligned, which the reader needs.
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
    // Allocates one word more than the bytes need, all zero, so even an empty input has word
    // storage. A tail shorter than a word is padded beyond the reported size; for example, 13
    // bytes take 3 words.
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

// Transceiver 1 has an id near the 64-bit maximum and no position. The id survives writing, but
// the position reads back as the origin.
vesk::Meta sample_meta() {
    vesk::Meta meta;
    meta.measurement_id = 4711;
    meta.transceivers[0] = vesk::Transceiver{
        11, vesk::Antenna{2, vesk::Position{vesk::Length(1.5f), vesk::Length(-2.0f), vesk::Length(0.25f)}},
        7};
    meta.transceivers[1] = vesk::Transceiver{0xFFFF'FFFF'FFFF'FFF0ull, vesk::Antenna{255, std::nullopt}, 9};
    return meta;
}

// Sample k is (k + 0.5, -k), so every tone differs and a shift by one tone would be caught.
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
        return std::unexpected(member.error());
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

// Gives n tones spaced 1'000'000 Hz apart, starting at 2'402'000'000 Hz, each in fixed point.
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
    // The first four bytes of the standard framing hold the segment count minus one, read here in
    // host byte order.
    std::memcpy(&segments_minus_one, bytes->data(), 4);
    EXPECT_GE(segments_minus_one, 1u);

    // The bytes are copied to word storage before reading, because the reader refuses input that
    // starts off a word boundary.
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

// The expected tone k comes from adding the step k times in f32, not from base + k × step, then
// multiplying by 2^24 and casting to int64. The loop below repeats that exact accumulation, so any
// rounding in the sums is matched bit for bit.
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
    // 84 tones, and two floats per tone in the IQ list, make 168.
    ASSERT_EQ(frequencies.size(), 84u);
    float f = 100.3f;
    for (unsigned k = 0; k < 84; ++k) {
        EXPECT_EQ(frequencies[k], static_cast<std::int64_t>(f * 16777216.0f)) << k;
        f = f + 0.1f;
    }
    EXPECT_EQ(root->getTwoWaySpectrumData().getToneCount(), 84u);
    EXPECT_EQ(root->getTwoWaySpectrumData().getIqSamples().size(), 168u);
}

// The base is the first frequency, and the step is the difference between rising neighbours, which
// must all agree. Falling pairs are skipped, and equal neighbours give step 0. Fewer than two
// frequencies, or no rising or equal pair, is refused as InvalidData.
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
        // Tone count 1 with one IQ pair keeps the samples valid, so only the frequencies decide
        // the outcome.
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
    // Tone count 0 with an empty IQ list is accepted, so only the frequency list matters here.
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

// Tone count 40 with 80 IQ values fills samples 0 to 39 in pairs, sample k being (2k+1, 2k+2), and
// leaves the other tones at zero. With tone count 84 the list needs 168 values, so 167 falls
// short.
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

// A one-way spectrum is written under a member other than 27, so the device path refuses it as
// InvalidData.
TEST(TwoWaySpectrumEnvelope, OtherMembersAndUnknownDiscriminants) {
    vesk::OneWaySpectrum one_way;
    one_way.base_frequency = vesk::Frequency(1.0f);
    auto bytes = vesk::write_one_way_spectrum(one_way, false);
    ASSERT_TRUE(bytes.has_value());
    auto read = read_device_message(Aligned(*bytes).bytes());
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(is<vesk::kind::InvalidData>(read.error()));

    // Tags 36 and up name no member. The root still reads, but envelope_which reports
    // CapnpNotInSchema, and the device path passes that kind on.
    for (std::uint16_t discriminant : {std::uint16_t{36}, std::uint16_t{65535}}) {
        capnp::MallocMessageBuilder builder;
        auto root = builder.initRoot<Envelope>();
        auto data = capnp::AnyStruct::Builder(kj::mv(root)).getDataSection();
        // Byte 4 of the root's data section is the union tag, as the schema test checks.
        std::memcpy(data.begin() + 4, &discriminant, 2);
        const Message m = serialise(builder);
        vesk::EnvelopeReaderStorage storage;
        auto envelope = vesk::read_envelope_root(m.bytes(), storage);
        ASSERT_TRUE(envelope.has_value());
        auto member = vesk::envelope_which(*envelope);
        ASSERT_FALSE(member.has_value());
        EXPECT_TRUE(is<vesk::kind::CapnpNotInSchema>(member.error()));
        read = read_device_message(m.bytes());
        ASSERT_FALSE(read.has_value());
        EXPECT_TRUE(is<vesk::kind::CapnpNotInSchema>(read.error()));
    }
}

// Pointer slot of SpectrumData by index: 1 is transceiver1, 2 the IQ list and 4 the tone
// frequencies.
capnp::AnyPointer::Builder p(SpectrumData::Builder s, unsigned index) {
    return capnp::AnyStruct::Builder(kj::mv(s)).getPointerSection()[index];
}

// Frequencies must be a plain Int64 list and IQ a plain Float32 list. Null pointers, struct lists
// and an Int64 list in the IQ slot give CapnpSliceNotContiguous. Float32, bit or text lists for
// the frequencies, and a list in a transceiver slot, give Capnp errors.
TEST(TwoWaySpectrumEnvelope, ListsThatAreNoSliceOfTheirWidth) {
    using Mutate = void (*)(SpectrumData::Builder);
    struct Case {
        const char* what;
        Mutate mutate;
        bool capnp;  // else CapnpSliceNotContiguous
    };
    const std::vector<Case> cases = {
        {"frequencies missing", [](SpectrumData::Builder s) { p(s, 4).clear(); }, false},
        {"iq missing", [](SpectrumData::Builder s) { p(s, 2).clear(); }, false},
        {"frequencies as structs", [](SpectrumData::Builder s) { p(s, 4).initAsListOfAnyStruct(1, 0, 3); },
         false},
        {"iq as structs", [](SpectrumData::Builder s) { p(s, 2).initAsListOfAnyStruct(1, 0, 4); }, false},
        {"iq as Int64", [](SpectrumData::Builder s) { p(s, 2).initAs<capnp::List<std::int64_t>>(4); }, false},
        {"frequencies as Float32", [](SpectrumData::Builder s) { p(s, 4).initAs<capnp::List<float>>(3); },
         true},
        {"frequencies as bits", [](SpectrumData::Builder s) { p(s, 4).initAs<capnp::List<bool>>(3); }, true},
        {"frequencies as texts", [](SpectrumData::Builder s) { p(s, 4).initAs<capnp::List<capnp::Text>>(3); },
         true},
        {"transceiver as a list", [](SpectrumData::Builder s) { p(s, 1).initAs<capnp::List<float>>(3); },
         true},
    };
    for (const Case& c : cases) {
        capnp::MallocMessageBuilder builder;
        auto s = builder.initRoot<Envelope>().initTwoWaySpectrumData();
        // Each case starts from a valid three-tone message, so it breaks exactly one pointer.
        auto f = s.initToneFrequencies(3);
        for (unsigned i = 0; i < 3; ++i) {
            f.set(i, mhz_fixed(100 * (i + 1)));
        }
        s.initIqSamples(4);
        c.mutate(s);
        auto read = read_device_message(serialise(builder).bytes());
        ASSERT_FALSE(read.has_value()) << c.what;
        if (c.capnp) {
            EXPECT_TRUE(is<vesk::kind::Capnp>(read.error())) << c.what;
        } else {
            EXPECT_TRUE(is<vesk::kind::CapnpSliceNotContiguous>(read.error())) << c.what;
        }
    }
}

TEST(EnvelopeRoot, BytesThatAreNoMessage) {
    const Message valid = spectrum_message(1, rising_frequencies(84), {1.0f, 2.0f});
    // Empty, truncated at every length, and shifted off the word boundary.
    for (std::size_t n = 0; n < valid.bytes().size(); ++n) {
        // Each prefix is copied into aligned storage, so only its length, not its alignment, is
        // under test.
        const Aligned cut(valid.bytes().first(n));
        auto read = read_device_message(cut.bytes());
        ASSERT_FALSE(read.has_value()) << n;
        EXPECT_TRUE(is<vesk::kind::Capnp>(read.error())) << n;
    }
    std::vector<capnp::word> shifted(valid.words.size() + 1);
    // One byte past a word boundary; the reader refuses this input instead of copying it.
    auto* base = reinterpret_cast<std::uint8_t*>(shifted.data()) + 1;
    std::memcpy(base, valid.bytes().data(), valid.bytes().size());
    auto read = read_device_message({base, valid.bytes().size()});
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(is<vesk::kind::Capnp>(read.error()));

    // Bytes after the message are ignored.
    std::vector<std::uint8_t> longer(valid.bytes().begin(), valid.bytes().end());
    longer.insert(longer.end(), 24, 0xAB);
    EXPECT_TRUE(read_device_message(Aligned(longer).bytes()).has_value());

    // The payload pointer of member 27 is a list, not a struct.
    capnp::MallocMessageBuilder builder;
    auto root = builder.initRoot<Envelope>();
    root.initTwoWaySpectrumData();
    // Pointer 0 is overwritten with a Float32 list while the tag stays at member 27.
    capnp::AnyStruct::Builder(kj::mv(root)).getPointerSection()[0].initAs<capnp::List<float>>(2);
    read = read_device_message(serialise(builder).bytes());
    ASSERT_FALSE(read.has_value());
    ASSERT_TRUE(is<vesk::kind::Capnp>(read.error()));
    // The capnp exception kind is carried through as text.
    EXPECT_EQ(std::get<vesk::kind::Capnp>(read.error().kind).error.kind, "Failed");
}

// AlignedBytes views the caller's bytes when they start on a word boundary. Otherwise it makes an
// 8-byte-aligned copy with the same contents, which the reader accepts.
TEST(EnvelopeRoot, AlignedBytesAreTheCallersOnABoundaryAndACopyOffIt) {
    const Message valid = spectrum_message(1, rising_frequencies(84), {1.0f, 2.0f});
    const std::span<const std::uint8_t> bytes = valid.bytes();
    EXPECT_EQ(vesk::AlignedBytes(bytes).bytes().data(), bytes.data());

    std::vector<capnp::word> shifted(valid.words.size() + 1);
    auto* base = reinterpret_cast<std::uint8_t*>(shifted.data()) + 1;
    std::memcpy(base, bytes.data(), bytes.size());
    const vesk::AlignedBytes copy({base, bytes.size()});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy.bytes().data()) % sizeof(capnp::word), 0u);
    ASSERT_EQ(copy.bytes().size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), copy.bytes().begin()));
    EXPECT_TRUE(read_device_message(copy.bytes()).has_value());

    // An empty, misaligned input gives an empty view.
    EXPECT_TRUE(vesk::AlignedBytes({base, 0}).bytes().empty());
}

// A frame table of `segments` segments: the first holds a null root pointer,
// the others are empty.
std::vector<capnp::word> segment_table(std::uint32_t segments) {
    // The header holds the segment count minus one, then each segment's size in words: 1 for the
    // first and 0 for the rest. It is padded to an even number of u32 values so it fills whole
    // words. For 2 segments, {1, 1, 0} grows to {1, 1, 0, 0}; the zero root pointer then adds one
    // more word, 3 words in all.
    std::vector<std::uint32_t> table{segments - 1, 1};
    table.resize(segments + 1, 0);
    if (table.size() % 2 != 0) {
        table.push_back(0);
    }
    table.push_back(0);  // the root pointer
    table.push_back(0);
    std::vector<capnp::word> words(table.size() / 2);
    std::memcpy(static_cast<void*>(words.data()), table.data(), table.size() * 4);
    return words;
}

// 511 segments are accepted and 512 refused with a Capnp error; the null root in each accepted
// table reads as member 0.
TEST(EnvelopeRoot, AtMost511Segments) {
    for (std::uint32_t segments : {1u, 2u, 511u, 512u}) {
        const auto words = segment_table(segments);
        vesk::EnvelopeReaderStorage storage;
        auto root = vesk::read_envelope_root(
            {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * sizeof(capnp::word)},
            storage);
        ASSERT_EQ(root.has_value(), segments <= 511) << segments;
        if (root) {
            EXPECT_EQ(vesk::envelope_which(*root)->number, 0u);
        } else {
            EXPECT_TRUE(is<vesk::kind::Capnp>(root.error()));
        }
    }
}

// A zero-sized root struct reads as member 0 with a null payload, because the tag and pointer lie
// outside the struct and take their defaults.
TEST(EnvelopeRoot, ARootWithoutDataOrPointersIsMemberZero) {
    capnp::MallocMessageBuilder builder;
    builder.getRoot<capnp::AnyPointer>().initAsAnyStruct(0, 0);
    const Message m = serialise(builder);
    vesk::EnvelopeReaderStorage storage;
    auto root = vesk::read_envelope_root(m.bytes(), storage);
    ASSERT_TRUE(root.has_value());
    auto member = vesk::envelope_which(*root);
    ASSERT_TRUE(member.has_value());
    EXPECT_EQ(member->number, 0u);
    EXPECT_TRUE(member->payload.isNull());
}

// Reads whatever the envelope holds, the way every caller of the library does.
void read_everything(std::span<const std::uint8_t> bytes) {
    vesk::EnvelopeReaderStorage storage;
    auto root = vesk::read_envelope_root(bytes, storage);
    if (!root) {
        return;
    }
    auto member = vesk::envelope_which(*root);
    if (!member) {
        return;
    }
    // Results are thrown away; the fuzz test only cares whether a call throws. Both spectrum
    // readers run on members 5 and 27 alike.
    switch (member->number) {
        case vesk::member::envelope_list:
            if (auto list = vesk::payload_as<capnp::List<Envelope>>(*member)) {
                for (auto element : *list) {
                    auto inner = vesk::envelope_which(element);
                    if (inner && inner->number == vesk::member::raw_tone_data) {
                        if (auto raw = vesk::payload_as<RawToneData>(*inner)) {
                            (void)vesk::step_from_raw_tone_data(*raw);
                        }
                    }
                }
            }
            break;
        case vesk::member::raw_tone_data:
            if (auto raw = vesk::payload_as<RawToneData>(*member)) {
                (void)vesk::step_from_raw_tone_data(*raw);
            }
            break;
        case vesk::member::tone_sequence_data:
        case vesk::member::two_way_spectrum_data:
            if (auto s = vesk::payload_as<SpectrumData>(*member)) {
                (void)vesk::read_one_way_spectrum(*s);
                (void)vesk::read_two_way_spectrum(*s);
            }
            break;
        case vesk::member::transceiver_result_data:
            if (auto r = vesk::payload_as<vesk::schema::ResultData>(*member)) {
                (void)vesk::read_one_way_ranging_result(*r);
            }
            break;
        default:
            break;
    }
}

// Damages each of three seed messages 3000 times. The generator's fixed seed makes any failure
// repeat. The test passes if every read returns a value or an error without throwing.
TEST(EnvelopeRoot, DamagedMessagesGiveValuesOrErrorsOnly) {
    std::vector<std::vector<std::uint8_t>> seeds;
    seeds.push_back(*vesk::write_two_way_spectrum(sample_two_way(), false));
    vesk::OneWayRangingResult result;
    result.meta = sample_meta();
    seeds.push_back(*vesk::write_one_way_ranging_result(result, false));
    {
        // An envelope list of two raw tone elements with positions set, so the damage can reach
        // nested structs.
        capnp::MallocMessageBuilder builder;
        auto list = builder.initRoot<Envelope>().initEnvelopeList(2);
        for (auto element : list) {
            auto raw = element.initRawToneData();
            raw.setSampleCount(1);
            raw.initIqSamples(2);
            raw.initGainsDb(1);
            raw.initMode().setVariant3(vesk::schema::StepKind::INITIAL);
            raw.initTransceiver0().initPosition();
        }
        const Message m = serialise(builder);
        seeds.emplace_back(m.bytes().begin(), m.bytes().end());
    }
    std::mt19937 random(1234);
    for (const auto& seed : seeds) {
        for (int round = 0; round < 3000; ++round) {
            std::vector<std::uint8_t> bytes = seed;
            // Each round makes one to four changes; a third of them write a random byte and the
            // rest flip one bit.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                const std::size_t at = random() % bytes.size();
                bytes[at] = static_cast<std::uint8_t>(random() % 3 == 0 ? random()
                                                                        : bytes[at] ^ (1u << (random() % 8)));
            }
            // One round in four also cuts the message to a random shorter length, possibly empty.
            // The seeds are never empty, so the modulo never divides by zero.
            if (random() % 4 == 0) {
                bytes.resize(random() % bytes.size());
            }
            const Aligned aligned(bytes);
            EXPECT_NO_THROW(read_everything(aligned.bytes()));
        }
    }
}

// Each result is read back through its own member, and fields the envelope lacks come back as
// zero.
TEST(ResultEnvelopes, WrittenResultsCarryTheirFields) {
    vesk::OneWayRangingResult one_way;
    one_way.meta = sample_meta();
    one_way.distance =
        vesk::UnwrappedDistance{vesk::Length(12.5f), vesk::Length(-3.0f), vesk::Length(150.0f)};
    auto bytes = vesk::write_one_way_ranging_result(one_way, false);
    ASSERT_TRUE(bytes.has_value());
    Aligned aligned(*bytes);
    vesk::EnvelopeReaderStorage storage;
    auto root = vesk::read_envelope_root(aligned.bytes(), storage);
    ASSERT_TRUE(root.has_value());
    auto member = vesk::envelope_which(*root);
    ASSERT_EQ(member->number, vesk::member::transceiver_result_data);
    auto read = vesk::read_one_way_ranging_result(*vesk::payload_as<vesk::schema::ResultData>(*member));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->distance.value.value, 12.5f);
    EXPECT_EQ(read->distance.interval.value, 150.0f);
    EXPECT_EQ(read->distance.lower_bound.value, 0.0f);  // not carried
    EXPECT_EQ(read->meta.transceivers[0], one_way.meta.transceivers[0]);

    vesk::TwoWayRangingResult two_way{sample_meta(), vesk::Length(4.25f)};
    bytes = vesk::write_two_way_ranging_result(two_way, false);
    ASSERT_TRUE(bytes.has_value());
    aligned = Aligned(*bytes);
    root = vesk::read_envelope_root(aligned.bytes(), storage);
    ASSERT_EQ(root->which(), Envelope::RANGING_RESULT_DATA);
    EXPECT_EQ(root->getRangingResultData().getDistance(), 4.25f);
    // A two-way ranging result has no interval, so 0 is written.
    EXPECT_EQ(root->getRangingResultData().getInterval(), 0.0f);
    EXPECT_EQ(root->getRangingResultData().getMeasurementId(), 4711u);

    vesk::DiversityResult diversity{sample_meta(), vesk::Length(-1.5f)};
    bytes = vesk::write_diversity_result(diversity, false);
    ASSERT_TRUE(bytes.has_value());
    aligned = Aligned(*bytes);
    root = vesk::read_envelope_root(aligned.bytes(), storage);
    ASSERT_EQ(root->which(), Envelope::DIVERSITY_RESULT_DATA);
    EXPECT_EQ(root->getDiversityResultData().getDistance(), -1.5f);
    EXPECT_EQ(root->getDiversityResultData().getTransceiver1().getId(), 0xFFFF'FFFF'FFFF'FFF0ull);
    // Transceiver 1 has no position, so none is written; transceiver 0's position is written.
    EXPECT_FALSE(root->getDiversityResultData().getTransceiver1().hasPosition());
    EXPECT_TRUE(root->getDiversityResultData().getTransceiver0().hasPosition());
}

// Default-constructed inputs lack a base frequency or a distance, and each is refused as
// InvalidData, framed or not.
TEST(WriterRefusals, SpectraWithoutBaseAndDiversityWithoutDistance) {
    vesk::OneWaySpectrum one_way;
    vesk::TwoWaySpectrum two_way;
    vesk::DiversityResult diversity;
    for (const auto& r :
         {vesk::write_one_way_spectrum(one_way, true), vesk::write_two_way_spectrum(two_way, false),
          vesk::write_diversity_result(diversity, false)}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(is<vesk::kind::InvalidData>(r.error()));
    }
}

// The zero sample puts zero bytes in the payload for the framing to remove. The framed bytes then
// hold no zero and decode back to the unframed output.
TEST(WriterFraming, FramedOutputIsTheCobsOfThePlainBytes) {
    vesk::TwoWaySpectrum s = sample_two_way();
    s.samples[3] = vesk::Complex{0.0f, 0.0f};
    const auto plain = vesk::write_two_way_spectrum(s, false);
    const auto framed = vesk::write_two_way_spectrum(s, true);
    ASSERT_TRUE(plain && framed);
    EXPECT_EQ(std::count(framed->begin(), framed->end(), 0), 0);
    EXPECT_EQ(vesk::cobs_decode(*framed), *plain);
}

// Converts hertz to hertz times 2^24 as an int64, so 1.5 Hz gives 3 × 2^23. NaN gives 0, and a
// product outside the int64 range saturates. 2^39 Hz would be 2^63, one past the maximum, so it
// gives the maximum; -2^39 Hz lands exactly on the minimum. 2^38 Hz converts exactly to 2^62.
TEST(HertzToFixedPoint, TruncatesAndSaturates) {
    EXPECT_EQ(vesk::hertz_to_fixed_point(1.5f), std::int64_t{3} << 23);
    EXPECT_EQ(vesk::hertz_to_fixed_point(-1.0f), -(std::int64_t{1} << 24));
    EXPECT_EQ(vesk::hertz_to_fixed_point(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(vesk::hertz_to_fixed_point(std::numeric_limits<float>::infinity()),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(vesk::hertz_to_fixed_point(-1e30f), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(vesk::hertz_to_fixed_point(0x1p39f), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(vesk::hertz_to_fixed_point(-0x1p39f), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(vesk::hertz_to_fixed_point(0x1p38f), std::int64_t{1} << 62);
}

}  // namespace
