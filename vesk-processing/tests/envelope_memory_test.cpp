// Peak memory of reading messages whose headers claim far more than they
// hold: it stays proportional to the bytes given, not to the claims. And the
// signal path from a spectrum on allocates nothing at all.
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "test_support/allocation_counter.hpp"
#include "vesk/envelope/reader.hpp"
#include "vesk/math/samples.hpp"
#include "vesk/ranging/flows/spectral_ranging.hpp"
#include "vesk/rproc.h"

namespace {

constexpr std::size_t small_peak = 64 * 1024;

std::span<const std::uint8_t> bytes_of(const std::vector<capnp::word>& words) {
    return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * sizeof(capnp::word)};
}

// A stream frame table of `segments` segments that each claim `claimed_words`,
// followed by only `present_words` words of content.
std::vector<capnp::word> claiming_table(std::uint32_t segments, std::uint32_t claimed_words,
                                        std::size_t present_words) {
    std::vector<std::uint32_t> table{segments - 1};
    table.resize(segments + 1, claimed_words);
    if (table.size() % 2 != 0) {
        table.push_back(0);
    }
    table.resize(table.size() + 2 * present_words, 0);
    std::vector<capnp::word> words(table.size() / 2);
    std::memcpy(static_cast<void*>(words.data()), table.data(), table.size() * 4);
    return words;
}

TEST(EnvelopeMemory, SegmentTablesClaimingHugeSegmentsAreRefusedWithoutAllocating) {
    struct Case {
        std::uint32_t segments;
        std::uint32_t claimed_words;
    };
    for (const Case c : {Case{1, 0xFFFFFFFFu}, Case{2, 0x7FFFFFFFu}, Case{511, 0xFFFFFFFFu},
                         Case{512, 0xFFFFFFFFu}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        const auto words = claiming_table(c.segments == 0xFFFFFFFFu ? 2 : c.segments, c.claimed_words, 4);
        auto bytes = std::vector<capnp::word>(words.size());
        std::memcpy(static_cast<void*>(bytes.data()), words.data(), words.size() * sizeof(capnp::word));
        if (c.segments == 0xFFFFFFFFu) {
            const std::uint32_t count = 0xFFFFFFFEu;  // "segments minus one"
            std::memcpy(static_cast<void*>(bytes.data()), &count, 4);
        }
        const test_support::AllocationWindow window;
        {
            vesk::EnvelopeReaderStorage storage;
            auto root = vesk::read_envelope_root(bytes_of(bytes), storage);
            EXPECT_FALSE(root.has_value()) << c.segments;
        }
        EXPECT_LT(window.peak_bytes(), small_peak) << c.segments << " segments";
    }
}

// An envelope list whose pointer claims `count` envelopes of no size: a few
// words of message. Cap'n Proto charges such elements to its traversal limit
// of 8 Mi words, so a larger count is refused as soon as the list is read.
std::vector<capnp::word> huge_empty_list(std::uint32_t count) {
    capnp::MallocMessageBuilder builder;
    auto root = builder.initRoot<vesk::schema::Envelope>();
    root.initEnvelopeList(1);
    auto flat = capnp::messageToFlatArray(builder);
    std::vector<capnp::word> words(flat.size());
    std::memcpy(static_cast<void*>(words.data()), flat.begin(), flat.size() * sizeof(capnp::word));
    // Root struct: 2 data words, 1 pointer; its pointer is the list. Make it a
    // list of zero-sized structs (inline composite, tag of 0 words).
    auto* w = reinterpret_cast<std::uint32_t*>(words.data());
    // In 32-bit units: the segment table (one word), the root pointer, two
    // data words, then the list pointer.
    const std::size_t list_pointer = 2 + 2 + 4;
    const std::uint32_t offset = w[list_pointer] >> 2;  // keep the offset of the original list
    w[list_pointer] = (offset << 2) | 1;
    w[list_pointer + 1] = 7;  // inline composite, 0 words of content
    const std::size_t tag = list_pointer + 2 + 2 * offset;
    w[tag] = count << 2;  // element count in the tag, struct pointer kind
    w[tag + 1] = 0;       // 0 data words, 0 pointers
    return words;
}

TEST(EnvelopeMemory, ListsClaimingMillionsOfElementsCostNoMemory) {
    {
        const auto words = huge_empty_list(0x1FFFFFFFu);
        vesk::EnvelopeReaderStorage storage;
        auto root = vesk::read_envelope_root(bytes_of(words), storage);
        ASSERT_TRUE(root.has_value());
        EXPECT_FALSE(vesk::payload_as<capnp::List<vesk::schema::Envelope>>(*vesk::envelope_which(*root)));
    }
    const auto words = huge_empty_list(4'000'000);
    {
        vesk::EnvelopeReaderStorage storage;
        auto root = vesk::read_envelope_root(bytes_of(words), storage);
        ASSERT_TRUE(root.has_value());
        auto member = vesk::envelope_which(*root);
        ASSERT_TRUE(member.has_value());
        ASSERT_EQ(member->number, vesk::member::envelope_list);
        auto list = vesk::payload_as<capnp::List<vesk::schema::Envelope>>(*member);
        ASSERT_TRUE(list.has_value());
        EXPECT_EQ(list->size(), 4'000'000u);
    }
    // The C interface stops at the first element, which is no tone step.
    SpectralRangingFlow* sr = rproc_sr_create(1.0e6f, 0.0f);
    TemporalDiversityRangingFlow* tdr = rproc_tdr_create(1.0e6f, 0.0f, 1);
    std::vector<float> distances(100, 7.0f);
    const test_support::AllocationWindow window;
    rproc_sr_consume_raw_tone_list(sr, bytes_of(words).data(), bytes_of(words).size(), distances.data());
    rproc_tdr_consume_raw_tone_list(tdr, bytes_of(words).data(), bytes_of(words).size(), distances.data());
    EXPECT_LT(window.peak_bytes(), small_peak);
    EXPECT_EQ(distances, std::vector<float>(100, 7.0f));
}

// The store's road from a two-way spectrum to the normalised CIR: ranged
// through a flow without preprocessor slots, the CIR normalised with the
// magnitudes the result finder measured.
TEST(SignalPathMemory, FromSpectrumToNormalisedCirNothingIsAllocated) {
    vesk::TwoWaySpectrum spectrum;
    for (std::size_t k = 0; k < vesk::tone_count; ++k) {
        const float angle = -0.3f * static_cast<float>(k);
        spectrum.samples[k] = vesk::Complex{std::cos(angle), std::sin(angle)};
    }
    spectrum.base_frequency = vesk::Frequency(2.402e9f);
    spectrum.frequency_step = vesk::Frequency(1.0e6f);
    spectrum.state = vesk::TwoWaySpectrumState::Full;
    vesk::SpectralRangingFlow<0> flow(vesk::make_result_finder_config(-0.5f, -5.0f), 1.0e6f);

    const test_support::AllocationWindow window;
    auto out = flow.consume_with_intermediates(spectrum);
    ASSERT_TRUE(out.result.has_value());
    vesk::normalise_to_peak(out.cirs.front().bins, out.magnitudes.front());
    EXPECT_EQ(window.peak_bytes(), 0u);
}

}  // namespace
