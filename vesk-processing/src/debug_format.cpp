/*
 * Renders library values as readable debug text appended to a caller's string. Floats go through
 * the shortest round-trip form with the debug lower bound, integers through std::to_chars, text is
 * quoted with escapes, and enumerators are printed through a table of names. Records are built
 * with a DebugRecord chain of field calls closed by finish, and variants are dispatched with
 * std::visit or get_if to a labelled payload. Each function here appends to out and keeps what is
 * already there, so nested values land in the same string in the order they are visited.
 * debug_string_err is the only function that starts a fresh string.
 */
#include "vesk/debug_format.hpp"

#include <charconv>
#include <variant>

#include "vesk/shortest_float.hpp"

namespace vesk {

namespace {

// A quantity prints as its number, a space and a unit: a Length of 2.5 gives "2.5 m^1".
void write_quantity(std::string& out, float value, std::string_view unit) {
    write_debug(out, value);
    out += ' ';
    out += unit;
}

// An enumerator outside its declared values cannot come from the library; it
// still prints (as its number) rather than stopping a message half-written.
template <class E, std::size_t N>
void write_enumerator(std::string& out, E value, const std::array<std::string_view, N>& names) {
    // The enumerator's number indexes the name table, so the names must stay in declaration order.
    // PeakType 1 gives "Maximum", and an out-of-range 5 gives "5".
    const auto number = static_cast<std::size_t>(value);
    if (number < N) {
        out += names[number];
    } else {
        write_debug_integer(out, static_cast<unsigned long long>(number));
    }
}

}  // namespace

void write_debug(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void write_debug(std::string& out, float value) {
    // The float bound is compared in float precision, so 0.0001f prints as "0.0001" while 0.00005f
    // prints as "5e-5".
    append_shortest(out, value, debug_plain_lower_bound);
}

void write_debug_integer(std::string& out, unsigned long long value) {
    // Twenty-four bytes hold any unsigned long long (at most 20 digits) and any long long (at most
    // 19 digits and a sign), so to_chars cannot run out of room and ec can be ignored.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

void write_debug_integer(std::string& out, long long value) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

void write_debug_text(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        // The byte view is needed for the range tests below, because a plain char may be signed
        // and bytes from 0x80 would then compare as negative.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "\\u{";
                    if (byte >= 0x10)
                        out += hex[byte >> 4];
                    out += hex[byte & 0xf];
                    out += '}';
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Measurement types.

void write_debug(std::string& out, Length value) {
    // Units are written as base units with an explicit power, such as "m^1", "s^-1" and "s^1".
    write_quantity(out, value.value, "m^1");
}
void write_debug(std::string& out, Frequency value) {
    write_quantity(out, value.value, "s^-1");
}
void write_debug(std::string& out, Time value) {
    write_quantity(out, value.value, "s^1");
}

void write_debug(std::string& out, const Complex& value) {
    DebugRecord(out, "Complex").field("re", value.re).field("im", value.im).finish();
}

void write_debug(std::string& out, const Position& value) {
    DebugRecord(out, "Position").field("x", value.x).field("y", value.y).field("z", value.z).finish();
}

void write_debug(std::string& out, const Antenna& value) {
    DebugRecord(out, "Antenna").field("id", value.id).field("position", value.position).finish();
}

void write_debug(std::string& out, const Transceiver& value) {
    DebugRecord(out, "Transceiver")
        .field("id", value.id)
        .field("antenna", value.antenna)
        .field("group_id", value.group_id)
        .finish();
}

void write_debug(std::string& out, const Meta& value) {
    DebugRecord(out, "Meta")
        .field("transceivers", value.transceivers)
        .field("measurement_id", value.measurement_id)
        .finish();
}

void write_debug(std::string& out, const MatchingReference& value) {
    DebugRecord(out, "MatchingReference").field("meta", value.meta).finish();
}

void write_debug(std::string& out, PeakType value) {
    write_enumerator(out, value, std::array<std::string_view, 2>{"Minimum", "Maximum"});
}

void write_debug(std::string& out, Role value) {
    write_enumerator(out, value, std::array<std::string_view, 2>{"Initiator", "Reflector"});
}

void write_debug(std::string& out, TwoWaySpectrumState value) {
    write_enumerator(out, value, std::array<std::string_view, 2>{"Half", "Full"});
}

void write_debug(std::string& out, SpectrumKind value) {
    write_enumerator(out, value, std::array<std::string_view, 2>{"OneWay", "TwoWay"});
}

void write_debug(std::string& out, const OneWaySpectrum& value) {
    DebugRecord(out, "OneWaySpectrum")
        .field("meta", value.meta)
        .field("samples", value.samples)
        .field("frequency_step", value.frequency_step)
        .field("base_frequency", value.base_frequency)
        .finish();
}

void write_debug(std::string& out, const TwoWaySpectrum& value) {
    DebugRecord(out, "TwoWaySpectrum")
        .field("meta", value.meta)
        .field("samples", value.samples)
        .field("base_frequency", value.base_frequency)
        .field("frequency_step", value.frequency_step)
        .field("state", value.state)
        .finish();
}

void write_debug(std::string& out, const FrequencyOffset& value) {
    DebugRecord(out, "FrequencyOffset")
        .field("meta", value.meta)
        .field("compensation_term", value.compensation_term)
        .finish();
}

void write_debug(std::string& out, const UnwrappedDistance& value) {
    DebugRecord(out, "UnwrappedDistance")
        .field("value", value.value)
        .field("lower_bound", value.lower_bound)
        .field("interval", value.interval)
        .finish();
}

void write_debug(std::string& out, const OneWayRangingResult& value) {
    DebugRecord(out, "OneWayRangingResult")
        .field("meta", value.meta)
        .field("distance", value.distance)
        .finish();
}

void write_debug(std::string& out, const TwoWayRangingResult& value) {
    DebugRecord(out, "TwoWayRangingResult")
        .field("meta", value.meta)
        .field("distance", value.distance)
        .finish();
}

void write_debug(std::string& out, const DiversityResult& value) {
    DebugRecord(out, "DiversityResult").field("meta", value.meta).field("distance", value.distance).finish();
}

void write_debug(std::string& out, const RangingResult& value) {
    // A one-way result is labelled "OneWay", and any other content is read as the two-way
    // alternative and labelled "TwoWay".
    if (const auto* one_way = std::get_if<OneWayRangingResult>(&value)) {
        write_debug_payload(out, "OneWay", *one_way);
    } else {
        write_debug_payload(out, "TwoWay", std::get<TwoWayRangingResult>(value));
    }
}

void write_debug(std::string& out, const Step& value) {
    DebugRecord(out, "Step")
        .field("timestamp", value.timestamp)
        .field("meta", value.meta)
        .field("mode", value.mode)
        .field("step_position", value.step_position)
        .field("tone_index", value.tone_index)
        .field("sample", value.sample)
        .field("frequency_a", value.frequency_a)
        .field("tone_frequency", value.tone_frequency)
        .field("time_a", value.time_a)
        .field("time_b", value.time_b)
        .finish();
}

void write_debug(std::string& out, const ChannelImpulseResponse& value) {
    DebugRecord(out, "ChannelImpulseResponse")
        .field("kind", value.kind)
        .field("meta", value.meta)
        .field("bins", value.bins)
        .field("base_frequency", value.base_frequency)
        .field("frequency_step", value.frequency_step)
        .finish();
}

// Configurations.

void write_debug(std::string& out, const peak_method::Threshold& value) {
    DebugRecord(out, "Threshold")
        .field("peak_count", value.peak_count)
        .field("threshold_relative_to_max", value.threshold_relative_to_max)
        .field("peak_type", value.peak_type)
        .field("circular", value.circular)
        .field("interpolate", value.interpolate)
        .finish();
}

void write_debug(std::string& out, const peak_method::GlobalExtremum& value) {
    DebugRecord(out, "GlobalExtremum")
        .field("peak_type", value.peak_type)
        .field("interpolate", value.interpolate)
        .finish();
}

void write_debug(std::string& out, const PeakDetectorConfig& value) {
    // Each peak method has its own write_debug overload, and visit picks the one that matches the
    // held alternative.
    std::visit([&out](const auto& method) { write_debug(out, method); }, value);
}

void write_debug(std::string& out, const ResultFinderConfig& value) {
    DebugRecord(out, "ResultFinderConfig")
        .field("peak_detector", value.peak_detector)
        .field("speed_of_light", value.speed_of_light)
        .field("distance_offset", value.distance_offset)
        .field("lower_bound", value.lower_bound)
        .finish();
}

// Errors.

void write_debug(std::string& out, PreprocessorErrorKind value) {
    // Each name's index matches the enumerator's number, and the strings are printed exactly as
    // written here.
    write_enumerator(out, value,
                     std::array<std::string_view, 2>{"InvalidModeType", "InavlidReferenceTimestamp"});
}

void write_debug(std::string& out, BasicTransformerErrorKind value) {
    write_enumerator(out, value, std::array<std::string_view, 1>{"MissingBaseFrequency"});
}

void write_debug(std::string& out, const hci_kind::InvalidOrigin& value) {
    write_debug_payload(out, "InvalidOrigin", value.role);
}

void write_debug(std::string& out, const hci_kind::MissingInitialSubevent&) {
    out += "MissingInitialSubevent";
}

void write_debug(std::string& out, const HciPreprocessorErrorKind& value) {
    std::visit([&out](const auto& kind) { write_debug(out, kind); }, value);
}

void write_debug(std::string& out, const CapnpReaderError& value) {
    // The kind string is written unquoted, and only the description goes through the text
    // escaping, giving for example Error { kind: Failed, extra: "…" }.
    out += "Error { kind: ";
    out += value.kind;
    out += ", extra: ";
    write_debug_text(out, value.description);
    out += " }";
}

void write_debug(std::string& out, const VeskErrorKind& value) {
    // Alternatives that carry an error print as a labelled payload around that error, and the rest
    // print only their name. std::visit needs an overload for every alternative, so adding an
    // error kind without adding a line here fails to compile.
    struct Printer {
        std::string& out;
        void operator()(const kind::Capnp& k) const { write_debug_payload(out, "Capnp", k.error); }
        void operator()(const kind::HciPreprocessor& k) const {
            write_debug_payload(out, "HciPreprocessor", k.error);
        }
        void operator()(const kind::Preprocessor& k) const {
            write_debug_payload(out, "Preprocessor", k.error);
        }
        void operator()(const kind::BasicTransformer& k) const {
            write_debug_payload(out, "BasicTransformer", k.error);
        }
        void operator()(const kind::CapnpWrongEnvelopeVariant&) const { out += "CapnpWrongEnvelopeVariant"; }
        void operator()(const kind::CapnpNotInSchema&) const { out += "CapnpNotInSchema"; }
        void operator()(const kind::CapnpSliceNotContiguous&) const { out += "CapnpSliceNotContiguous"; }
        void operator()(const kind::UnsupportedModeVariant&) const { out += "UnsupportedModeVariant"; }
        void operator()(const kind::Mismatch&) const { out += "Mismatch"; }
        void operator()(const kind::NoUsableProcessor&) const { out += "NoUsableProcessor"; }
        void operator()(const kind::NoOutput&) const { out += "NoOutput"; }
        void operator()(const kind::InvalidData&) const { out += "InvalidData"; }
        void operator()(const kind::IncompleteData&) const { out += "IncompleteData"; }
    };
    std::visit(Printer{out}, value);
}

void write_debug(std::string& out, const VeskError& value) {
    DebugRecord(out, "VeskError").field("kind", value.kind).finish();
}

// The error is wrapped in an "Err" payload inside a new string, and no caller buffer is involved.
std::string debug_string_err(const VeskError& error) {
    std::string out;
    write_debug_payload(out, "Err", error);
    return out;
}

}  // namespace vesk
