/*
 * Checks debug_string and debug_string_err against exact expected text. Quantities carry unit
 * powers, optionals print as None or Some(...), structs print as Name { field: value } in their
 * own field order, and enumerators print by bare name. Variants wrap their alternative as
 * Alternative(inner), and failures are wrapped in Err(...). sample_meta and meta_text provide one
 * Meta and its expected text, which are spliced into the larger expectations, so a change in how
 * Meta prints shows up in every type that contains it. Case lists go through expect_all, which
 * reports the index of each failing case.
 */
#include "vesk/debug_format.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vesk {
namespace {

// Pairs the text debug_string produced with the exact text expected for it.
struct Case {
    std::string printed;
    std::string expected;
};

// Uses EXPECT rather than ASSERT, so every failing case in a list is reported, each with its
// index.
void expect_all(const std::vector<Case>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].printed, cases[i].expected) << "case " << i;
    }
}

// Joins count copies with ", ", the separator used inside printed lists. For example,
// repeated("a", 3) gives "a, a, a", and a count of 0 gives an empty string.
std::string repeated(const std::string& item, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0)
            out += ", ";
        out += item;
    }
    return out;
}

// Two transceivers: the first without a position, the second with one.
Meta sample_meta() {
    Meta m;
    m.transceivers[0] = Transceiver{7, Antenna{1, std::nullopt}, 0};
    // The second transceiver carries a position, so the expected text shows both None and
    // Some(Position { ... }).
    m.transceivers[1] = Transceiver{9, Antenna{2, Position{Length(1.0f), Length(0.0f), Length(2.5f)}}, 3};
    m.measurement_id = 42;
    return m;
}

// This is the exact text of sample_meta(), and the two must be changed together.
const std::string meta_text =
    "Meta { transceivers: [Transceiver { id: 7, antenna: Antenna { id: 1, position: None }, group_id: 0 }, "
    "Transceiver { id: 9, antenna: Antenna { id: 2, position: Some(Position { x: 1.0 m^1, y: 0.0 m^1, "
    "z: 2.5 m^1 }) }, group_id: 3 }], measurement_id: 42 }";

TEST(DebugFormat, QuantitiesAndPlainValues) {
    // Integral float values keep a trailing .0, as in 2402000000.0, while very small or large
    // values switch to exponent form without .0, as in 1e-5 and 1e16. Quantities append their unit
    // as m^1 or s^-1, and -0.0, NaN and -inf print as shown.
    expect_all({
        {debug_string(Length(0.00001f)), "1e-5 m^1"},
        {debug_string(Frequency(2.402e9f)), "2402000000.0 s^-1"},
        {debug_string(Time(0.000125f)), "0.000125 s^1"},
        {debug_string(Length(-0.0f)), "-0.0 m^1"},
        {debug_string(Length(1.5f)), "1.5 m^1"},
        {debug_string(Length(std::numeric_limits<float>::quiet_NaN())), "NaN m^1"},
        {debug_string(Length(-std::numeric_limits<float>::infinity())), "-inf m^1"},
        {debug_string(Frequency(1e16f)), "1e16 s^-1"},
        {debug_string(0.1f), "0.1"},
        {debug_string(true), "true"},
        {debug_string(false), "false"},
        {debug_string(std::uint8_t{255}), "255"},
        {debug_string(std::uint32_t{4294967295u}), "4294967295"},
        {debug_string(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
        {debug_string(std::size_t{83}), "83"},
        {debug_string(std::int32_t{-12}), "-12"},
        {debug_string(std::optional<Frequency>{}), "None"},
        {debug_string(std::optional<Frequency>{Frequency(2.402e9f)}), "Some(2402000000.0 s^-1)"},
        {debug_string(Complex{1.0f, -0.5f}), "Complex { re: 1.0, im: -0.5 }"},
    });
}

TEST(DebugFormat, IdentityTypes) {
    const Meta m = sample_meta();
    // Nested types are printed inline with the same struct syntax, so a wrapper's text contains
    // its member's text unchanged.
    expect_all({
        {debug_string(Position{Length(1.0f), Length(0.0f), Length(2.5f)}),
         "Position { x: 1.0 m^1, y: 0.0 m^1, z: 2.5 m^1 }"},
        {debug_string(Antenna{3, std::nullopt}), "Antenna { id: 3, position: None }"},
        {debug_string(m.transceivers[0]),
         "Transceiver { id: 7, antenna: Antenna { id: 1, position: None }, group_id: 0 }"},
        {debug_string(m), meta_text},
        {debug_string(MatchingReference{m}), "MatchingReference { meta: " + meta_text + " }"},
        {debug_string(FrequencyOffset{m, 0.25f}),
         "FrequencyOffset { meta: " + meta_text + ", compensation_term: 0.25 }"},
    });
}

// Enumerator names print exactly as declared, spelling included.
TEST(DebugFormat, EnumeratorsPrintTheirBareNames) {
    expect_all({
        {debug_string(TwoWaySpectrumState::Half), "Half"},
        {debug_string(TwoWaySpectrumState::Full), "Full"},
        {debug_string(PeakType::Minimum), "Minimum"},
        {debug_string(PeakType::Maximum), "Maximum"},
        {debug_string(Role::Initiator), "Initiator"},
        {debug_string(Role::Reflector), "Reflector"},
        {debug_string(SpectrumKind::OneWay), "OneWay"},
        {debug_string(SpectrumKind::TwoWay), "TwoWay"},
        {debug_string(PreprocessorErrorKind::InavlidReferenceTimestamp), "InavlidReferenceTimestamp"},
    });
}

TEST(DebugFormat, SpectraFollowTheirOwnFieldOrder) {
    const std::string first = "Complex { re: 1.0, im: -0.5 }";
    const std::string zero = "Complex { re: 0.0, im: 0.0 }";
    // The samples list has tone_count entries: the set first sample followed by tone_count - 1
    // zeros.
    const std::string samples = "[" + first + ", " + repeated(zero, tone_count - 1) + "]";

    OneWaySpectrum one;
    one.meta = sample_meta();
    one.samples[0] = Complex{1.0f, -0.5f};
    one.frequency_step = Frequency(1.0e6f);
    // OneWaySpectrum prints frequency_step before base_frequency, and an unset base_frequency
    // prints None. TwoWaySpectrum puts base_frequency first, wrapped in Some.
    EXPECT_EQ(debug_string(one), "OneWaySpectrum { meta: " + meta_text + ", samples: " + samples +
                                     ", frequency_step: 1000000.0 s^-1, base_frequency: None }");

    TwoWaySpectrum two;
    two.meta = sample_meta();
    two.samples[0] = Complex{1.0f, -0.5f};
    two.base_frequency = Frequency(2.402e9f);
    two.frequency_step = Frequency(1.0e6f);
    two.state = TwoWaySpectrumState::Full;
    EXPECT_EQ(debug_string(two),
              "TwoWaySpectrum { meta: " + meta_text + ", samples: " + samples +
                  ", base_frequency: Some(2402000000.0 s^-1), frequency_step: 1000000.0 s^-1, "
                  "state: Full }");
}

TEST(DebugFormat, Results) {
    const Meta m = sample_meta();
    const UnwrappedDistance d{Length(-150.5f), Length(0.0f), Length(150.0f)};
    const std::string d_text =
        "UnwrappedDistance { value: -150.5 m^1, lower_bound: 0.0 m^1, interval: 150.0 m^1 }";
    const OneWayRangingResult one{m, d};
    const TwoWayRangingResult two{m, Length(74.5f)};
    const std::string one_text = "OneWayRangingResult { meta: " + meta_text + ", distance: " + d_text + " }";
    const std::string two_text = "TwoWayRangingResult { meta: " + meta_text + ", distance: 74.5 m^1 }";
    expect_all({
        {debug_string(d), d_text},
        {debug_string(one), one_text},
        {debug_string(two), two_text},
        {debug_string(RangingResult{one}), "OneWay(" + one_text + ")"},
        {debug_string(RangingResult{two}), "TwoWay(" + two_text + ")"},
        {debug_string(DiversityResult{m, std::nullopt}),
         "DiversityResult { meta: " + meta_text + ", distance: None }"},
        {debug_string(DiversityResult{m, Length(3.0f)}),
         "DiversityResult { meta: " + meta_text + ", distance: Some(3.0 m^1) }"},
    });
}

TEST(DebugFormat, PeaksPrintTheirIndexInItsOwnType) {
    // BinPeak and FractionalPeak both print under the name Peak. An integer index prints as 12 and
    // a fractional index of the same value as 12.0.
    expect_all({
        {debug_string(BinPeak{PeakType::Maximum, 0.5f, 12}),
         "Peak { peak_type: Maximum, value: 0.5, index: 12 }"},
        {debug_string(FractionalPeak{PeakType::Maximum, 0.5f, 12.25f}),
         "Peak { peak_type: Maximum, value: 0.5, index: 12.25 }"},
        {debug_string(FractionalPeak{PeakType::Minimum, 1.0f, 12.0f}),
         "Peak { peak_type: Minimum, value: 1.0, index: 12.0 }"},
        {debug_string(FractionalPeak{PeakType::Maximum, 1.0f, -0.39999998f}),
         "Peak { peak_type: Maximum, value: 1.0, index: -0.39999998 }"},
    });
}

TEST(DebugFormat, StepAndImpulseResponse) {
    // The timestamp, frequencies and times of a Step are plain floats, so they print without
    // units.
    Step s;
    s.timestamp = 0.000125f;
    s.meta = sample_meta();
    s.mode = 3;
    s.step_position = 2;
    s.tone_index = 83;
    s.sample = Complex{0.5f, 0.25f};
    s.frequency_a = 2.402e9f;
    s.tone_frequency = 2.403e9f;
    s.time_a = 1e-6f;
    s.time_b = 0.0f;
    EXPECT_EQ(debug_string(s),
              "Step { timestamp: 0.000125, meta: " + meta_text +
                  ", mode: 3, step_position: 2, tone_index: 83, sample: Complex { re: 0.5, im: 0.25 }, "
                  "frequency_a: 2402000000.0, tone_frequency: 2403000000.0, time_a: 1e-6, "
                  "time_b: 0.0 }");

    ChannelImpulseResponse cir;
    cir.kind = SpectrumKind::TwoWay;
    cir.meta = sample_meta();
    // Only the last bin is set, which checks that the bins list ends with that value after
    // cir_bin_count - 1 zeros.
    cir.bins[cir_bin_count - 1] = Complex{0.0f, -1.0f};
    cir.base_frequency = 2.402e9f;
    cir.frequency_step = 1.0e6f;
    EXPECT_EQ(debug_string(cir), "ChannelImpulseResponse { kind: TwoWay, meta: " + meta_text + ", bins: [" +
                                     repeated("Complex { re: 0.0, im: 0.0 }", cir_bin_count - 1) +
                                     ", Complex { re: 0.0, im: -1.0 }], base_frequency: 2402000000.0, "
                                     "frequency_step: 1000000.0 }");
}

TEST(DebugFormat, Configurations) {
    // These are the defaults of a Threshold config, and they reappear inside the
    // ResultFinderConfig expectation.
    const std::string threshold =
        "Threshold { peak_count: 1, threshold_relative_to_max: 0.7, peak_type: Maximum, circular: true, "
        "interpolate: true }";
    expect_all({
        {debug_string(PeakDetectorConfig{peak_method::Threshold{}}), threshold},
        {debug_string(PeakDetectorConfig{peak_method::GlobalExtremum{PeakType::Minimum, false}}),
         "GlobalExtremum { peak_type: Minimum, interpolate: false }"},
        {debug_string(make_result_finder_config(-0.5f, -5.0f)),
         "ResultFinderConfig { peak_detector: " + threshold +
             ", speed_of_light: 300000000.0, distance_offset: -0.5, lower_bound: -5.0 }"},
    });
}

// Wraps one error kind in a VeskError, so each case states only the kind.
VeskError err(VeskErrorKind k) {
    return VeskError{std::move(k)};
}

TEST(DebugFormat, EveryErrorKind) {
    using hci_kind::InvalidOrigin;
    using hci_kind::MissingInitialSubevent;
    using Hci = ProcessingError<HciPreprocessorErrorKind>;
    // Each alternative prints by name, with its payload in parentheses when it has one. The
    // reader's extra text appears as a quoted string.
    expect_all({
        {debug_string(err(kind::Capnp{{"Failed", "message ended prematurely"}})),
         "VeskError { kind: Capnp(Error { kind: Failed, extra: \"message ended prematurely\" }) }"},
        {debug_string(err(kind::HciPreprocessor{Hci{InvalidOrigin{std::nullopt}}})),
         "VeskError { kind: HciPreprocessor(ProcessingError { kind: InvalidOrigin(None) }) }"},
        {debug_string(err(kind::HciPreprocessor{Hci{InvalidOrigin{Role::Initiator}}})),
         "VeskError { kind: HciPreprocessor(ProcessingError { kind: InvalidOrigin(Some(Initiator)) }) }"},
        {debug_string(err(kind::HciPreprocessor{Hci{InvalidOrigin{Role::Reflector}}})),
         "VeskError { kind: HciPreprocessor(ProcessingError { kind: InvalidOrigin(Some(Reflector)) }) }"},
        {debug_string(err(kind::HciPreprocessor{Hci{MissingInitialSubevent{}}})),
         "VeskError { kind: HciPreprocessor(ProcessingError { kind: MissingInitialSubevent }) }"},
        {debug_string(err(kind::Preprocessor{{PreprocessorErrorKind::InvalidModeType}})),
         "VeskError { kind: Preprocessor(ProcessingError { kind: InvalidModeType }) }"},
        {debug_string(err(kind::Preprocessor{{PreprocessorErrorKind::InavlidReferenceTimestamp}})),
         "VeskError { kind: Preprocessor(ProcessingError { kind: InavlidReferenceTimestamp }) }"},
        {debug_string(err(kind::BasicTransformer{{BasicTransformerErrorKind::MissingBaseFrequency}})),
         "VeskError { kind: BasicTransformer(ProcessingError { kind: MissingBaseFrequency }) }"},
        {debug_string(err(kind::CapnpWrongEnvelopeVariant{})),
         "VeskError { kind: CapnpWrongEnvelopeVariant }"},
        {debug_string(err(kind::CapnpNotInSchema{})), "VeskError { kind: CapnpNotInSchema }"},
        {debug_string(err(kind::CapnpSliceNotContiguous{})), "VeskError { kind: CapnpSliceNotContiguous }"},
        {debug_string(err(kind::UnsupportedModeVariant{})), "VeskError { kind: UnsupportedModeVariant }"},
        {debug_string(err(kind::Mismatch{})), "VeskError { kind: Mismatch }"},
        {debug_string(err(kind::NoUsableProcessor{})), "VeskError { kind: NoUsableProcessor }"},
        {debug_string(err(kind::NoOutput{})), "VeskError { kind: NoOutput }"},
        {debug_string(err(kind::InvalidData{})), "VeskError { kind: InvalidData }"},
        {debug_string(err(kind::IncompleteData{})), "VeskError { kind: IncompleteData }"},
        // the parts on their own
        {debug_string(VeskErrorKind{kind::NoOutput{}}), "NoOutput"},
        {debug_string(
             ProcessingError<BasicTransformerErrorKind>{BasicTransformerErrorKind::MissingBaseFrequency}),
         "ProcessingError { kind: MissingBaseFrequency }"},
        {debug_string(HciPreprocessorErrorKind{InvalidOrigin{Role::Reflector}}),
         "InvalidOrigin(Some(Reflector))"},
    });
}

TEST(DebugFormat, FailedResults) {
    expect_all({
        {debug_string_err(err(kind::NoUsableProcessor{})), "Err(VeskError { kind: NoUsableProcessor })"},
        {"Decode error: " + debug_string_err(err(kind::InvalidData{})),
         "Decode error: Err(VeskError { kind: InvalidData })"},
        {debug_string_err(err(kind::Preprocessor{{PreprocessorErrorKind::InvalidModeType}})),
         "Err(VeskError { kind: Preprocessor(ProcessingError { kind: InvalidModeType }) })"},
    });
}

// The reader's text is quoted, so quotes, backslashes and line breaks in it
// cannot break the one-line form.
TEST(DebugFormat, ReaderTextIsQuotedAndEscaped) {
    const CapnpReaderError e{"Failed", "a \"b\"\\c\nd\te\r\x1b\x7f" + std::string(1, '\0') + "\xc3\xa9"};
    EXPECT_EQ(debug_string(e),
              "Error { kind: Failed, extra: \"a \\\"b\\\"\\\\c\\nd\\te\\r\\u{1b}\\u{7f}\\0\xc3\xa9\" }");
    // An empty extra string still prints as a pair of quotes.
    EXPECT_EQ(debug_string(CapnpReaderError{"Overloaded", ""}), "Error { kind: Overloaded, extra: \"\" }");
}

}  // namespace
}  // namespace vesk
