/*
 * Turns Cap'n Proto envelope messages into the library's value types. read_envelope_root checks
 * the buffer's alignment and segment count, then builds the message reader inside caller-owned
 * storage. The returned root is only usable while that storage is neither reset nor destroyed.
 * envelope_which names the member, and per-member readers (steps, spectra, ranging results) read
 * its fields. guarded turns kj::Exception into a Capnp error so that failures come back as Result
 * values. Primitive lists are viewed in place as spans, which is why word alignment and a
 * little-endian host are required, and why AlignedBytes copies misaligned input into word storage.
 */
#include "vesk/envelope/reader.hpp"

#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "ranging/picoseconds.hpp"
#include "vesk/math/samples.hpp"

namespace vesk {

static_assert(std::endian::native == std::endian::little,
              "list slices are read in place as little-endian values");

namespace {

// The highest segment count accepted; it is compared against the header's stored count plus one.
constexpr std::uint64_t max_segments = 511;

// Runs `body`, turning any Cap'n Proto exception into the error kind Capnp.
template <class F>
auto guarded(F&& body) -> decltype(body()) {
    // Only kj::Exception is caught, and any other exception still propagates to the caller.
    try {
        return body();
    } catch (const kj::Exception& e) {
        return std::unexpected(capnp_error_from_exception(e));
    }
}

// A type value outside the four listed falls through to "Failed".
const char* exception_kind_name(kj::Exception::Type type) {
    switch (type) {
        case kj::Exception::Type::FAILED:
            return "Failed";
        case kj::Exception::Type::OVERLOADED:
            return "Overloaded";
        case kj::Exception::Type::DISCONNECTED:
            return "Disconnected";
        case kj::Exception::Type::UNIMPLEMENTED:
            return "Unimplemented";
    }
    return "Failed";
}

// A primitive list as one run of values. The typed getter has already
// applied the reader's own rules for the element width; what it accepts but
// does not store with exactly that width (a list of structs, a list of wider
// values) or does not store at all cannot be used as a slice.
template <class T>
Result<std::span<const T>> as_slice(bool present, typename capnp::List<T>::Reader list) {
    // float maps to four-byte elements and int64 to eight-byte elements, and the static_assert
    // rejects any other size.
    constexpr capnp::ElementSize width =
        sizeof(T) == 4 ? capnp::ElementSize::FOUR_BYTES : capnp::ElementSize::EIGHT_BYTES;
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    const capnp::AnyList::Reader any(list);
    // An absent list, or one stored with another element size, cannot be viewed as a run of T.
    if (!present || any.getElementSize() != width) {
        return fail(kind::CapnpSliceNotContiguous{});
    }
    const kj::ArrayPtr<const kj::byte> bytes = any.getRawBytes();
    // The raw bytes must hold exactly count × sizeof(T) bytes, so 10 floats need 40 bytes.
    if (bytes.size() != static_cast<std::size_t>(any.size()) * sizeof(T)) {
        return fail(kind::CapnpSliceNotContiguous{});
    }
    // Segments and lists start on word boundaries, so the values are aligned.
    return std::span<const T>(reinterpret_cast<const T*>(bytes.begin()), any.size());
}

// Hertz x 2^24 to whole hertz: the fraction is dropped.
float fixed_point_to_hertz(std::int64_t value) {
    // The arithmetic shift rounds down, so 1000.5 Hz gives 1000 and -1.5 Hz gives -2.
    return static_cast<float>(value >> 24);
}

// Generic over any reader with transceiver and measurement-id getters: spectrum, raw tone and
// result data all share this layout.
template <class Reader>
Meta read_meta(Reader reader) {
    Meta meta;
    meta.transceivers[0] = read_transceiver(reader.getTransceiver0());
    meta.transceivers[1] = read_transceiver(reader.getTransceiver1());
    meta.measurement_id = reader.getMeasurementId();
    return meta;
}

// The part shared by one-way and two-way spectra, filled once by read_spectrum and then copied
// into either type.
struct SpectrumContent {
    Meta meta;
    ToneSamples samples{};
    Frequency base_frequency;
    Frequency frequency_step;
};

// The whole body runs inside guarded, so a malformed pointer met in any getter becomes a Capnp
// error and not an exception.
Result<SpectrumContent> read_spectrum(schema::SpectrumData::Reader spectrum) {
    return guarded([&]() -> Result<SpectrumContent> {
        SpectrumContent out;
        out.meta = read_meta(spectrum);

        auto frequencies =
            as_slice<std::int64_t>(spectrum.hasToneFrequencies(), spectrum.getToneFrequencies());
        if (!frequencies) {
            return std::unexpected(frequencies.error());
        }
        auto iq = as_slice<float>(spectrum.hasIqSamples(), spectrum.getIqSamples());
        if (!iq) {
            return std::unexpected(iq.error());
        }
        // The list must hold at least one pair per declared tone, so a tone count of 80 needs 160
        // floats.
        if (iq->size() < 2 * static_cast<std::size_t>(spectrum.getToneCount())) {
            return fail(kind::InvalidData{});
        }
        // More pairs than a spectrum holds: refused rather than cut.
        if (iq->size() / 2 > tone_count) {
            // A trailing odd float does not count as a pair, because the size is halved with
            // integer division.
            return fail(kind::InvalidData{});
        }

        // The common spacing of the rising neighbours; falling pairs are skipped.
        std::optional<std::uint64_t> step;
        // For example, rises of 2, 2 and then 2 again after one fall give a step of 2. A rise of 4
        // among rises of 2 is refused. Fewer than two frequencies, or only falling pairs, leave no
        // step, and that is refused below.
        for (std::size_t k = 1; k < frequencies->size(); ++k) {
            const auto first = static_cast<std::uint64_t>((*frequencies)[k - 1]);
            const auto second = static_cast<std::uint64_t>((*frequencies)[k]);
            if (second < first) {
                continue;
            }
            const std::uint64_t difference = second - first;
            if (step && *step != difference) {
                return fail(kind::InvalidData{});
            }
            step = difference;
        }
        if (!step) {
            return fail(kind::InvalidData{});
        }
        // The base is the first listed frequency and not the smallest one. Indexing element 0 is
        // fine here because a step exists only if there are at least two entries.
        out.base_frequency = Frequency(fixed_point_to_hertz((*frequencies)[0]));
        out.frequency_step = Frequency(fixed_point_to_hertz(static_cast<std::int64_t>(*step)));

        copy_iq_pairs(*iq, out.samples);
        return out;
    });
}

}  // namespace

// The description is copied into a std::string, so the error outlives the exception.
VeskError capnp_error_from_exception(const kj::Exception& exception) {
    return VeskError{kind::Capnp{CapnpReaderError{
        exception_kind_name(exception.getType()),
        std::string(exception.getDescription().cStr()),
    }}};
}

// Aligned input is only viewed, so its owner must keep it alive for as long as this object is
// used. Misaligned input is copied into owned word storage. Empty input, or a failed allocation,
// leaves the view empty.
AlignedBytes::AlignedBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % sizeof(capnp::word) == 0) {
        bytes_ = bytes;
        return;
    }
    // Without exceptions, as the C interface needs.
    const std::size_t words = (bytes.size() + sizeof(capnp::word) - 1) / sizeof(capnp::word);
    copy_.reset(new (std::nothrow) capnp::word[words]());
    if (!copy_)
        return;
    std::memcpy(copy_.get(), bytes.data(), bytes.size());
    bytes_ = std::span(reinterpret_cast<const std::uint8_t*>(copy_.get()), bytes.size());
}

Result<schema::Envelope::Reader> read_envelope_root(std::span<const std::uint8_t> bytes,
                                                    EnvelopeReaderStorage& storage) {
    // Any previous reader in the storage is dropped first, so roots taken from an earlier call
    // must not be used after this one.
    storage.reset();
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % sizeof(capnp::word) != 0) {
        return fail(
            kind::Capnp{CapnpReaderError{"Failed", "message buffer does not begin on an 8-byte boundary"}});
    }
    // The flat-array reader takes any segment count; the stream limit holds here too.
    if (bytes.size() >= 4) {
        // The first 32-bit word holds the segment count minus one. A stored 510 (511 segments)
        // passes and 511 is refused. Widening to 64 bits keeps the +1 from wrapping when the
        // stored value is 0xFFFFFFFF.
        std::uint32_t segments_minus_one;
        std::memcpy(&segments_minus_one, bytes.data(), 4);
        if (std::uint64_t{segments_minus_one} + 1 > max_segments) {
            return fail(kind::Capnp{CapnpReaderError{"Failed", "Message has too many segments."}});
        }
    }
    return guarded([&]() -> Result<schema::Envelope::Reader> {
        // A partial last word cannot belong to a valid message.
        const kj::ArrayPtr<const capnp::word> words(reinterpret_cast<const capnp::word*>(bytes.data()),
                                                    bytes.size() / sizeof(capnp::word));
        // The message reader lives in storage, and the returned root points into it.
        storage.emplace(words);
        return storage->getRoot<schema::Envelope>();
    });
}

Result<EnvelopeMember> envelope_which(schema::Envelope::Reader envelope) {
    // Discriminants beyond the last member the schema defines are refused instead of passed on.
    const auto number = static_cast<std::uint16_t>(envelope.which());
    if (number > envelope_member_max) {
        return fail(kind::CapnpNotInSchema{});
    }
    // Every member lives in pointer 0; a root without pointers holds a null one.
    const auto pointers = capnp::AnyStruct::Reader(envelope).getPointerSection();
    return EnvelopeMember{number, pointers.size() > 0 ? pointers[0] : capnp::AnyPointer::Reader()};
}

Result<std::pair<std::uint32_t, std::uint32_t>> mode_and_position_from_raw_tone_data(
    schema::StepMode::Reader mode) {
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    // Both numbers are fixed step_mode and step_position constants. Steps that are not tone steps
    // carry this placeholder as their position.
    constexpr std::uint32_t unread = 0;  // no block reads the position of a step that is not a tone step
    // Discriminants and values beyond the schema's reach the default labels.
    switch (mode.which()) {
        case schema::StepMode::VARIANT0:
        case schema::StepMode::VARIANT2:
            return Pair{step_mode::invalid, unread};
        case schema::StepMode::VARIANT1:
            if (mode.getVariant1() == schema::SingleKind::KIND0) {
                return Pair{step_mode::no_effect, unread};
            }
            return fail(kind::CapnpNotInSchema{});
        case schema::StepMode::VARIANT3:
            switch (mode.getVariant3()) {
                case schema::StepKind::KIND0:
                case schema::StepKind::KIND1:
                case schema::StepKind::KIND5:
                case schema::StepKind::KIND6:
                    return Pair{step_mode::invalid, unread};
                case schema::StepKind::INITIAL:
                    return Pair{step_mode::tone, step_position::initial};
                case schema::StepKind::INTERMEDIATE:
                    return Pair{step_mode::tone, step_position::intermediate};
                case schema::StepKind::FINAL:
                    return Pair{step_mode::tone, step_position::final};
                default:
                    return fail(kind::CapnpNotInSchema{});
            }
        default:
            return fail(kind::CapnpNotInSchema{});
    }
}

// The checks run before any field is copied, so a refused step never returns partly filled data.
Result<Step> step_from_raw_tone_data(schema::RawToneData::Reader raw) {
    return guarded([&]() -> Result<Step> {
        auto gains = as_slice<float>(raw.hasGainsDb(), raw.getGainsDb());
        if (!gains) {
            return std::unexpected(gains.error());
        }
        auto iq = as_slice<float>(raw.hasIqSamples(), raw.getIqSamples());
        if (!iq) {
            return std::unexpected(iq.error());
        }
        const std::size_t sample_count = raw.getSampleCount();
        if (2 * sample_count > iq->size()) {
            return fail(kind::InvalidData{});
        }
        // A step holds one sample and a spectrum 84 tones: anything beyond is refused.
        if (sample_count > 1 || raw.getToneIndex() >= tone_count) {
            return fail(kind::InvalidData{});
        }
        auto mode = mode_and_position_from_raw_tone_data(raw.getMode());
        if (!mode) {
            return std::unexpected(mode.error());
        }
        const Meta meta = read_meta(raw);

        Step step;
        step.timestamp = detail::picoseconds_to_seconds(raw.getTimestampPs());
        step.meta = meta;
        step.mode = mode->first;
        step.step_position = mode->second;
        step.tone_index = raw.getToneIndex();
        step.frequency_a = fixed_point_to_hertz(raw.getFrequencyA());
        step.tone_frequency = fixed_point_to_hertz(raw.getToneFrequency());
        step.time_a = detail::picoseconds_to_seconds(raw.getTimeAPs());
        step.time_b = detail::picoseconds_to_seconds(raw.getTimeBPs());
        // The sample is reset first so that a step with no sample carries zero.
        step.sample = Complex{};
        if (sample_count > 0) {
            // A missing sample stays zero whatever the gains.
            const std::span<Complex> sample(&step.sample, 1);
            copy_iq_pairs(iq->first(2 * sample_count), sample);
            // All the gains are passed in, and apply_gain_db is given only this one sample.
            apply_gain_db(sample, *gains);
        }
        return step;
    });
}

Transceiver read_transceiver(schema::TransceiverData::Reader transceiver) {
    Transceiver out;
    out.id = transceiver.getId();
    out.antenna.id = transceiver.getAntennaId();
    out.group_id = transceiver.getGroupId();
    // If reading the position throws, the transceiver keeps its id, antenna id and group id, and
    // only the position is left empty.
    try {
        // A null pointer reads as the default struct: the origin.
        const auto position = transceiver.getPosition();
        out.antenna.position =
            Position{Length(position.getX()), Length(position.getY()), Length(position.getZ())};
    } catch (const kj::Exception&) {
        out.antenna.position = std::nullopt;
    }
    return out;
}

Result<OneWaySpectrum> read_one_way_spectrum(schema::SpectrumData::Reader spectrum) {
    auto content = read_spectrum(spectrum);
    if (!content) {
        return std::unexpected(content.error());
    }
    OneWaySpectrum out;
    out.meta = content->meta;
    out.samples = content->samples;
    out.frequency_step = content->frequency_step;
    out.base_frequency = content->base_frequency;
    return out;
}

Result<TwoWaySpectrum> read_two_way_spectrum(schema::SpectrumData::Reader spectrum) {
    auto content = read_spectrum(spectrum);
    if (!content) {
        return std::unexpected(content.error());
    }
    TwoWaySpectrum out;
    out.meta = content->meta;
    out.samples = content->samples;
    out.base_frequency = content->base_frequency;
    out.frequency_step = content->frequency_step;
    // A spectrum read from a message is always marked Full.
    out.state = TwoWaySpectrumState::Full;
    return out;
}

Result<OneWayRangingResult> read_one_way_ranging_result(schema::ResultData::Reader result) {
    return guarded([&]() -> Result<OneWayRangingResult> {
        OneWayRangingResult out;
        out.meta = read_meta(result);
        // The lower bound is always zero here; only the value and the interval come from the
        // message.
        out.distance =
            UnwrappedDistance{Length(result.getDistance()), Length(0.0f), Length(result.getInterval())};
        return out;
    });
}

}  // namespace vesk
