#pragma once

#include <capnp/any.h>
#include <capnp/serialize.h>
#include <kj/exception.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "vesk/error.hpp"
#include "vesk/ranging/types/ranging_result.hpp"
#include "vesk/ranging/types/spectrum.hpp"
#include "vesk/ranging/types/step.hpp"
#include "vesk/schema/envelope.capnp.h"

// Reading a device message, every step returning a value or a VeskError:
//
//     vesk::EnvelopeReaderStorage storage;
//     auto root = vesk::read_envelope_root(bytes, storage);        // Capnp
//     auto member = vesk::envelope_which(*root);                   // CapnpNotInSchema
//     if (member->number != vesk::member::two_way_spectrum_data) ...
//     auto payload = vesk::payload_as<vesk::schema::SpectrumData>(*member);  // Capnp
//     auto spectrum = vesk::read_two_way_spectrum(*payload);
//
// No Cap'n Proto exception leaves these functions; the schema's own getters of
// pointer fields may throw kj::Exception, so go through payload_as and the readers.

namespace vesk {

// Highest member number of the envelope union.
inline constexpr std::uint16_t envelope_member_max = 35;

// Member numbers that this system reads or writes.
namespace member {
inline constexpr std::uint16_t envelope_list = 0;
inline constexpr std::uint16_t raw_tone_data = 3;
inline constexpr std::uint16_t tone_sequence_data = 5;
inline constexpr std::uint16_t ranging_result_data = 7;
inline constexpr std::uint16_t transceiver_result_data = 23;
inline constexpr std::uint16_t two_way_spectrum_data = 27;
inline constexpr std::uint16_t diversity_result_data = 34;
}  // namespace member

// The Cap'n Proto reader of one message, owned by the caller for as long as
// the readers taken from it are used. It is neither copied nor moved.
using EnvelopeReaderStorage = std::optional<capnp::FlatArrayMessageReader>;

// Reads the root envelope in place from `bytes` (standard stream framing,
// first byte on an 8-byte boundary, default reader limits). The reader is
// built into `storage`; bytes after the message are ignored.
Result<schema::Envelope::Reader> read_envelope_root(std::span<const std::uint8_t> bytes,
                                                    EnvelopeReaderStorage& storage);

// `bytes` on an 8-byte boundary, as read_envelope_root wants them: the
// caller's own bytes where they already are, else a copy this object owns
// (empty if the copy cannot be had). Neither copied nor moved, so the view
// stays valid for as long as the object lives.
class AlignedBytes {
  public:
    explicit AlignedBytes(std::span<const std::uint8_t> bytes);
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;

    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    std::unique_ptr<capnp::word[]> copy_;
    std::span<const std::uint8_t> bytes_;
};

struct EnvelopeMember {
    std::uint16_t number;               // 0 to 35
    capnp::AnyPointer::Reader payload;  // read it with payload_as
};

// The member number and its payload pointer; CapnpNotInSchema for a
// discriminant above envelope_member_max.
Result<EnvelopeMember> envelope_which(schema::Envelope::Reader envelope);

// The Cap'n Proto exception as the library error kind Capnp.
VeskError capnp_error_from_exception(const kj::Exception& exception);

// The payload as `T`: a struct type of the schema, or
// capnp::List<schema::Envelope> for member 0. A pointer of another kind or out
// of bounds gives Capnp.
template <class T>
Result<typename T::Reader> payload_as(const EnvelopeMember& m) {
    try {
        return m.payload.getAs<T>();
    } catch (const kj::Exception& e) {
        return std::unexpected(capnp_error_from_exception(e));
    }
}

// (mode, step_position) of a tone step; values outside the schema give
// CapnpNotInSchema.
Result<std::pair<std::uint32_t, std::uint32_t>> mode_and_position_from_raw_tone_data(
    schema::StepMode::Reader mode);

Result<Step> step_from_raw_tone_data(schema::RawToneData::Reader raw);

// Never fails: absent fields read as zero, a null position as (0, 0, 0) and
// a position that cannot be followed as none.
Transceiver read_transceiver(schema::TransceiverData::Reader transceiver);

// Member 5 and member 27 payloads; the two-way spectrum is Full.
Result<OneWaySpectrum> read_one_way_spectrum(schema::SpectrumData::Reader spectrum);
Result<TwoWaySpectrum> read_two_way_spectrum(schema::SpectrumData::Reader spectrum);

// Member 23 payload.
Result<OneWayRangingResult> read_one_way_ranging_result(schema::ResultData::Reader result);

}  // namespace vesk
