#pragma once

// The printed (debug) form of the library's types, on one line:
//   record      Name { field: value, other: value }
//   enumerator  bare name: Half, Maximum, Initiator
//   payload     Name(payload): Some(1.0 m^1), InvalidOrigin(None)
//   optional    None | Some(value)
//   array       [a, b, c]
//   float       shortest round-trip digits, plain in [1e-4, 1e16) with at least
//               one digit after the point, else exponent form (see shortest_float.hpp)
//   quantity    the float, a blank and the unit: "1.0 m^1", "2402000000.0 s^-1", "0.000125 s^1"
//   bool        true | false; integers in decimal
//   text        in double quotes; backslash, quote, \t \r \n \0 escaped, other
//               control characters as \u{1b}
// Variants print their alternative: a PeakDetectorConfig as
// "Threshold { peak_count: 1, ... }", a RangingResult as
// "OneWay(OneWayRangingResult { ... })" or "TwoWay(TwoWayRangingResult { ... })".
// The Cap'n Proto reader's error prints as Error { kind: <its kind>, extra: "<its text>" }.
//
// To give another type a printed form, add a write_debug overload built from
// DebugRecord / write_debug_payload; debug_string then works for it.

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "vesk/error.hpp"
#include "vesk/math/peak_detector/peak_detector_config.hpp"
#include "vesk/ranging/blocks/result_finder_config.hpp"
#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/meta.hpp"
#include "vesk/ranging/types/peak.hpp"
#include "vesk/ranging/types/ranging_result.hpp"
#include "vesk/ranging/types/spectrum.hpp"
#include "vesk/ranging/types/step.hpp"

namespace vesk {

// Primitives.
void write_debug(std::string& out, bool value);
void write_debug(std::string& out, float value);
void write_debug_integer(std::string& out, unsigned long long value);
void write_debug_integer(std::string& out, long long value);
template <std::integral I>
requires(!std::same_as<I, bool>) void write_debug(std::string& out, I value) {
    if constexpr (std::is_signed_v<I>) {
        write_debug_integer(out, static_cast<long long>(value));
    } else {
        write_debug_integer(out, static_cast<unsigned long long>(value));
    }
}
void write_debug_text(std::string& out, std::string_view text);

template <class T>
void write_debug(std::string& out, const std::optional<T>& value);
template <class T, std::size_t N>
void write_debug(std::string& out, const std::array<T, N>& values);
template <class Index>
void write_debug(std::string& out, const Peak<Index>& peak);
template <class Kind>
void write_debug(std::string& out, const ProcessingError<Kind>& error);

// Measurement types.
void write_debug(std::string& out, Length value);
void write_debug(std::string& out, Frequency value);
void write_debug(std::string& out, Time value);
void write_debug(std::string& out, const Complex& value);
void write_debug(std::string& out, const Position& value);
void write_debug(std::string& out, const Antenna& value);
void write_debug(std::string& out, const Transceiver& value);
void write_debug(std::string& out, const Meta& value);
void write_debug(std::string& out, const MatchingReference& value);
void write_debug(std::string& out, PeakType value);
void write_debug(std::string& out, Role value);
void write_debug(std::string& out, TwoWaySpectrumState value);
void write_debug(std::string& out, SpectrumKind value);
void write_debug(std::string& out, const OneWaySpectrum& value);
void write_debug(std::string& out, const TwoWaySpectrum& value);
void write_debug(std::string& out, const FrequencyOffset& value);
void write_debug(std::string& out, const UnwrappedDistance& value);
void write_debug(std::string& out, const OneWayRangingResult& value);
void write_debug(std::string& out, const TwoWayRangingResult& value);
void write_debug(std::string& out, const DiversityResult& value);
void write_debug(std::string& out, const RangingResult& value);
void write_debug(std::string& out, const Step& value);
void write_debug(std::string& out, const ChannelImpulseResponse& value);

// Configurations.
void write_debug(std::string& out, const peak_method::Threshold& value);
void write_debug(std::string& out, const peak_method::GlobalExtremum& value);
void write_debug(std::string& out, const PeakDetectorConfig& value);
void write_debug(std::string& out, const ResultFinderConfig& value);

// Errors.
void write_debug(std::string& out, PreprocessorErrorKind value);
void write_debug(std::string& out, BasicTransformerErrorKind value);
void write_debug(std::string& out, const hci_kind::InvalidOrigin& value);
void write_debug(std::string& out, const hci_kind::MissingInitialSubevent& value);
void write_debug(std::string& out, const HciPreprocessorErrorKind& value);
void write_debug(std::string& out, const CapnpReaderError& value);
void write_debug(std::string& out, const VeskErrorKind& value);
void write_debug(std::string& out, const VeskError& value);

// Writes "Name { ", then each field as "name: value" separated by ", ", and
// " }" at finish().
class DebugRecord {
  public:
    DebugRecord(std::string& out, std::string_view name) : out_(out) {
        out_ += name;
        out_ += " { ";
    }

    template <class T>
    DebugRecord& field(std::string_view name, const T& value) {
        if (!first_)
            out_ += ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        write_debug(out_, value);
        return *this;
    }

    void finish() { out_ += " }"; }

  private:
    std::string& out_;
    bool first_ = true;
};

// "Name(payload)"
template <class T>
void write_debug_payload(std::string& out, std::string_view name, const T& payload) {
    out += name;
    out += '(';
    write_debug(out, payload);
    out += ')';
}

template <class T>
void write_debug(std::string& out, const std::optional<T>& value) {
    if (value) {
        write_debug_payload(out, "Some", *value);
    } else {
        out += "None";
    }
}

template <class T, std::size_t N>
void write_debug(std::string& out, const std::array<T, N>& values) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
        if (i != 0)
            out += ", ";
        write_debug(out, values[i]);
    }
    out += ']';
}

template <class Index>
void write_debug(std::string& out, const Peak<Index>& peak) {
    DebugRecord(out, "Peak")
        .field("peak_type", peak.peak_type)
        .field("value", peak.value)
        .field("index", peak.index)
        .finish();
}

template <class Kind>
void write_debug(std::string& out, const ProcessingError<Kind>& error) {
    DebugRecord(out, "ProcessingError").field("kind", error.kind).finish();
}

// The one-line printed form of any type above.
template <class T>
std::string debug_string(const T& value) {
    std::string out;
    write_debug(out, value);
    return out;
}

// The printed form of a failed result: "Err(VeskError { kind: ... })".
std::string debug_string_err(const VeskError& error);

}  // namespace vesk
