/*
 * Turns each processing result into one Cap'n Proto Envelope message and returns its bytes. Each
 * public writer opens a MallocMessageBuilder and sets one payload on the root. It fills the shared
 * measurement meta through write_meta, then hands the builder to serialise, which flattens it and,
 * when encode_frame is set, passes the bytes through cobs_encode. A writer whose input holds an
 * empty optional returns InvalidData before building anything; the optionals are a spectrum's base
 * frequency and a diversity distance.
 */
#include "vesk/envelope/writer.hpp"

#include <capnp/message.h>
#include <capnp/serialize.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "vesk/cobs.hpp"
#include "vesk/schema/envelope.capnp.h"

namespace vesk {

namespace {

// The builder's first segment; a spectrum message spills into further ones.
constexpr unsigned first_segment_words = 32;

// The position group is only initialised when the antenna has one, so an absent position stays
// unset in the message rather than being written as zeros.
void write_transceiver(schema::TransceiverData::Builder out, const Transceiver& transceiver) {
    out.setId(transceiver.id);
    out.setAntennaId(transceiver.antenna.id);
    out.setGroupId(transceiver.group_id);
    if (transceiver.antenna.position) {
        auto position = out.initPosition();
        position.setX(transceiver.antenna.position->x.value);
        position.setY(transceiver.antenna.position->y.value);
        position.setZ(transceiver.antenna.position->z.value);
    }
}

// This is a template because each payload has its own generated Builder; any Builder with
// setMeasurementId and the two transceiver initialisers fits, and meta.transceivers[0] and [1] go
// to transceiver 0 and 1.
template <class Builder>
void write_meta(Builder out, const Meta& meta) {
    out.setMeasurementId(meta.measurement_id);
    write_transceiver(out.initTransceiver0(), meta.transceivers[0]);
    write_transceiver(out.initTransceiver1(), meta.transceivers[1]);
}

void write_spectrum(schema::SpectrumData::Builder out, const Meta& meta, const ToneSamples& samples,
                    Frequency base_frequency, Frequency frequency_step) {
    write_meta(out, meta);
    out.setToneCount(static_cast<std::uint16_t>(tone_count));
    // IQ parts are interleaved: tone k's re goes at 2k and its im at 2k + 1, so the list holds 2 *
    // tone_count floats.
    auto iq = out.initIqSamples(static_cast<unsigned>(2 * tone_count));
    for (std::size_t k = 0; k < tone_count; ++k) {
        iq.set(static_cast<unsigned>(2 * k), samples[k].re);
        iq.set(static_cast<unsigned>(2 * k + 1), samples[k].im);
    }
    // Accumulated in f32 step by step, as the device does, not base + k * step.
    auto frequencies = out.initToneFrequencies(static_cast<unsigned>(tone_count));
    // Each frequency is rounded to f32 after every addition, so tone 2 gets (base + step) + step
    // with two roundings, which can differ in the last bit from base + 2 * step.
    float f = base_frequency.value;
    for (std::size_t k = 0; k < tone_count; ++k) {
        frequencies.set(static_cast<unsigned>(k), hertz_to_fixed_point(f));
        f = f + frequency_step.value;
    }
}

std::vector<std::uint8_t> serialise(capnp::MallocMessageBuilder& message, bool encode_frame) {
    // bytes only views the words array, so it is copied or encoded into a new vector before words
    // goes out of scope at return.
    const kj::Array<capnp::word> words = capnp::messageToFlatArray(message);
    const kj::ArrayPtr<const kj::byte> bytes = words.asBytes();
    if (encode_frame) {
        return cobs_encode(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

std::int64_t hertz_to_fixed_point(float hertz) {
    // Multiplying by 2^24 is exact in f32 unless it overflows to infinity; for example 1.5 Hz
    // gives 25165824. NaN gives 0, and infinities or values outside the int64 range saturate to
    // its ends, so the final cast, which truncates toward zero, only sees representable values.
    const float scaled = hertz * 16777216.0f;
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= 0x1p63f) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (scaled < -0x1p63f) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(scaled);
}

Result<std::vector<std::uint8_t>> write_one_way_spectrum(const OneWaySpectrum& spectrum, bool encode_frame) {
    if (!spectrum.base_frequency) {
        return fail(kind::InvalidData{});
    }
    capnp::MallocMessageBuilder message(first_segment_words);
    auto root = message.initRoot<schema::Envelope>();
    write_spectrum(root.initToneSequenceData(), spectrum.meta, spectrum.samples, *spectrum.base_frequency,
                   spectrum.frequency_step);
    return serialise(message, encode_frame);
}

Result<std::vector<std::uint8_t>> write_two_way_spectrum(const TwoWaySpectrum& spectrum, bool encode_frame) {
    if (!spectrum.base_frequency) {
        return fail(kind::InvalidData{});
    }
    capnp::MallocMessageBuilder message(first_segment_words);
    auto root = message.initRoot<schema::Envelope>();
    write_spectrum(root.initTwoWaySpectrumData(), spectrum.meta, spectrum.samples, *spectrum.base_frequency,
                   spectrum.frequency_step);
    return serialise(message, encode_frame);
}

Result<std::vector<std::uint8_t>> write_two_way_ranging_result(const TwoWayRangingResult& result,
                                                               bool encode_frame) {
    capnp::MallocMessageBuilder message(first_segment_words);
    auto payload = message.initRoot<schema::Envelope>().initRangingResultData();
    write_meta(payload, result.meta);
    payload.setDistance(result.distance.value);
    return serialise(message, encode_frame);
}

Result<std::vector<std::uint8_t>> write_one_way_ranging_result(const OneWayRangingResult& result,
                                                               bool encode_frame) {
    capnp::MallocMessageBuilder message(first_segment_words);
    auto payload = message.initRoot<schema::Envelope>().initTransceiverResultData();
    write_meta(payload, result.meta);
    payload.setDistance(result.distance.value.value);
    payload.setInterval(result.distance.interval.value);
    return serialise(message, encode_frame);
}

Result<std::vector<std::uint8_t>> write_diversity_result(const DiversityResult& result, bool encode_frame) {
    if (!result.distance) {
        return fail(kind::InvalidData{});
    }
    capnp::MallocMessageBuilder message(first_segment_words);
    auto payload = message.initRoot<schema::Envelope>().initDiversityResultData();
    write_meta(payload, result.meta);
    payload.setDistance(result.distance->value);
    return serialise(message, encode_frame);
}

}  // namespace vesk
