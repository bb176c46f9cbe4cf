/*
 * Builds the shared test inputs for both flows: a synthetic 84-tone measurement over a path of
 * path_m, made into StepRecord values for the step calls and into Cap'n Proto envelopes for the
 * message calls. path_samples computes the I/Q of each tone once, and every record points into
 * that array, so records stay valid for the whole process. record, direction and short_direction
 * give the step form. raw_tone_list, transceiver_result and tone_sequence build envelope members
 * 0, 23 and 5 and return them as Words, which owns word-aligned storage. aligned turns arbitrary
 * bytes, such as a library buffer, into Words before they are read.
 */
#pragma once

// Measurements and messages for the tests of the C interface.

#include <capnp/message.h>
#include <capnp/serialize.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "vesk/rproc.h"
#include "vesk/schema/envelope.capnp.h"

namespace rproc_test {

// The settings every test creates the static flows with: the instances are
// created once per process, so all tests must agree on them.
inline constexpr float step_hz = 1.0e6f;
inline constexpr float offset_m = 0.0f;
inline constexpr std::uint64_t distance_count = 1;
inline constexpr float path_m = 5.0f;
inline constexpr int tones = 84;
inline constexpr float base_hz = 2.402e9f;

// Compares raw bits, not float values, so only this exact pattern counts as the no-distance
// answer; any other float, a real distance included, does not.
inline bool is_no_distance(float f) {
    return std::bit_cast<std::uint32_t>(f) == 0x7FC00000u;
}

// Empty means all three fields are null or zero; a zero-length buffer with non-null data does not
// count as empty.
inline bool is_empty(const ByteBuffer& b) {
    return b.data == nullptr && b.length == 0 && b.capacity == 0;
}

// One-way samples of a path of path_m: tone k turned by -2 pi k df d / c.
inline const std::array<float, 2 * tones>& path_samples() {
    // Built once, on first use, by the lambda. Records keep pointers into this array, so it must
    // outlive every StepRecord. Worked: tone 1 is turned by -2 pi * 1e6 * 5 / 3e8, about -0.105
    // rad; tone 83 by about -8.69 rad.
    static const std::array<float, 2 * tones> samples = [] {
        std::array<float, 2 * tones> s{};
        for (int k = 0; k < tones; ++k) {
            const double phase = -2.0 * M_PI * k * step_hz * path_m / 3.0e8;
            s[2 * k] = static_cast<float>(std::cos(phase));
            s[2 * k + 1] = static_cast<float>(std::sin(phase));
        }
        return s;
    }();
    return samples;
}

inline StepRecord record(std::uint32_t id, std::uint64_t from, std::uint64_t to, int tone,
                         std::uint32_t position) {
    StepRecord r;
    // The memset leaves every field not set below at zero. Worked: tone 83 gives tone_frequency
    // 2.402e9 + 83e6 = 2.485e9 Hz and timestamp 1000083 ps. tone_samples points at exactly one I/Q
    // pair in path_samples, which matches tone_sample_count 1.
    std::memset(&r, 0, sizeof r);
    r.mode = 3;
    r.step_position = position;
    r.measurement_id = id;
    r.timestamp_ps = 1'000'000 + tone;
    r.transceiver0_id = from;
    r.transceiver0_antenna_id = 1;
    r.transceiver1_id = to;
    r.transceiver1_antenna_id = 1;
    r.tone_frequency = base_hz + static_cast<float>(tone) * step_hz;
    r.frequency_a = r.tone_frequency;
    r.tone_index = static_cast<std::uint16_t>(tone);
    r.tone_samples = &path_samples()[2 * tone];
    r.tone_sample_count = 1;
    return r;
}

// All 84 tone steps of one direction, the last one final.
inline std::vector<StepRecord> direction(std::uint64_t from, std::uint64_t to, std::uint32_t id = 42) {
    std::vector<StepRecord> steps;
    // Position 0 for the first tone, 2 for the last and 1 for every tone between; fill_raw_tone
    // maps these to INITIAL, FINAL and INTERMEDIATE.
    for (int k = 0; k < tones; ++k)
        steps.push_back(record(id, from, to, k, k == 0 ? 0 : (k == tones - 1 ? 2 : 1)));
    return steps;
}

// The shortest exchange: an initial and a final step.
inline std::vector<StepRecord> short_direction(std::uint64_t from, std::uint64_t to, std::uint32_t id) {
    // Only tones 0 and 83, so one direction of a measurement costs two steps instead of 84.
    return {record(id, from, to, 0, 0), record(id, from, to, tones - 1, 2)};
}

// A message in word-aligned storage.
struct Words {
    std::vector<capnp::word> words;
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
    // The length in whole words, so after aligned it can be larger than the number of bytes that
    // were copied in.
    std::size_t size() const { return words.size() * sizeof(capnp::word); }
    std::span<const std::uint8_t> bytes() const { return {data(), size()}; }
};

inline Words serialise(capnp::MessageBuilder& builder) {
    // The flat array is copied into the vector so that the returned Words no longer depends on the
    // builder, which is destroyed on return.
    const kj::Array<capnp::word> flat = capnp::messageToFlatArray(builder);
    return Words{std::vector<capnp::word>(flat.begin(), flat.end())};
}

inline Words aligned(std::span<const std::uint8_t> bytes) {
    // Rounds up to whole 8-byte words: 3 bytes give one word and 64 bytes give eight. The word
    // vector supplies the alignment that the reader needs.
    Words w{std::vector<capnp::word>((bytes.size() + 7) / 8)};
    std::memcpy(w.words.data(), bytes.data(), bytes.size());
    return w;
}

inline void fill_transceiver(vesk::schema::TransceiverData::Builder t, std::uint64_t id,
                             std::uint8_t antenna) {
    t.setId(id);
    t.setAntennaId(antenna);
}

inline void fill_raw_tone(vesk::schema::RawToneData::Builder raw, const StepRecord& r) {
    raw.setMeasurementId(r.measurement_id);
    raw.setToneIndex(r.tone_index);
    raw.setSampleCount(r.tone_sample_count);
    raw.setTimestampPs(static_cast<std::uint64_t>(r.timestamp_ps));
    // Frequencies are stored as fixed point with 24 fractional bits. The float is truncated to an
    // integer first, so any fraction of a hertz is dropped.
    raw.setFrequencyA(static_cast<std::int64_t>(r.frequency_a) << 24);
    raw.setToneFrequency(static_cast<std::int64_t>(r.tone_frequency) << 24);
    using Kind = vesk::schema::StepKind;
    raw.initMode().setVariant3(r.step_position == 0   ? Kind::INITIAL
                               : r.step_position == 2 ? Kind::FINAL
                                                      : Kind::INTERMEDIATE);
    fill_transceiver(raw.initTransceiver0(), r.transceiver0_id, r.transceiver0_antenna_id);
    fill_transceiver(raw.initTransceiver1(), r.transceiver1_id, r.transceiver1_antenna_id);
    raw.initGainsDb(0);  // present but empty: the sample stays unscaled
    auto iq = raw.initIqSamples(2 * r.tone_sample_count);
    for (unsigned i = 0; i < 2u * r.tone_sample_count; ++i)
        iq.set(i, r.tone_samples[i]);
}

// A member-0 envelope whose elements hold the steps as RawToneData; `tweak`
// may change element i afterwards.
inline Words raw_tone_list(
    const std::vector<StepRecord>& steps,
    const std::function<void(std::size_t, vesk::schema::Envelope::Builder)>& tweak = {}) {
    capnp::MallocMessageBuilder builder;
    // One element per step; tweak runs after the element is filled, so whatever it sets overrides
    // what fill_raw_tone wrote.
    auto list =
        builder.initRoot<vesk::schema::Envelope>().initEnvelopeList(static_cast<unsigned>(steps.size()));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        fill_raw_tone(list[static_cast<unsigned>(i)].initRawToneData(), steps[i]);
        if (tweak)
            tweak(i, list[static_cast<unsigned>(i)]);
    }
    return serialise(builder);
}

// A member-23 envelope.
inline Words transceiver_result(std::uint64_t from, std::uint64_t to, float distance, float interval,
                                std::uint32_t id = 42) {
    capnp::MallocMessageBuilder builder;
    auto result = builder.initRoot<vesk::schema::Envelope>().initTransceiverResultData();
    result.setMeasurementId(id);
    result.setDistance(distance);
    result.setInterval(interval);
    // Both ends use antenna 1, as record does.
    fill_transceiver(result.initTransceiver0(), from, 1);
    fill_transceiver(result.initTransceiver1(), to, 1);
    return serialise(builder);
}

// A member-5 envelope of the path's samples, `pairs` I/Q pairs long, its
// tones `spacing_hz` apart.
inline Words tone_sequence(std::uint64_t from, std::uint64_t to, unsigned pairs = tones,
                           std::int64_t spacing_hz = 1'000'000, std::uint32_t id = 42) {
    capnp::MallocMessageBuilder builder;
    auto spectrum = builder.initRoot<vesk::schema::Envelope>().initToneSequenceData();
    spectrum.setMeasurementId(id);
    // The tone count and the frequency list stay at tones whatever pairs is, so any other value of
    // pairs gives lengths that disagree.
    spectrum.setToneCount(static_cast<std::uint16_t>(tones));
    fill_transceiver(spectrum.initTransceiver0(), from, 1);
    fill_transceiver(spectrum.initTransceiver1(), to, 1);
    auto iq = spectrum.initIqSamples(2 * pairs);
    // Indices wrap modulo 2 * tones: with pairs 85 the last pair repeats tone 0.
    for (unsigned i = 0; i < 2 * pairs; ++i)
        iq.set(i, path_samples()[i % (2 * tones)]);
    auto frequencies = spectrum.initToneFrequencies(tones);
    // Worked: spacing 2e6 puts tone 1 at 2402000000 + 2000000 Hz, then shifts it left 24 bits like
    // fill_raw_tone does.
    for (unsigned k = 0; k < static_cast<unsigned>(tones); ++k)
        frequencies.set(k, (2'402'000'000ll + spacing_hz * k) << 24);
    return serialise(builder);
}

}  // namespace rproc_test
