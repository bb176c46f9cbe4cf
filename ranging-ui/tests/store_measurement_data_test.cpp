/*
 * Tests MeasurementData, which takes one Cap'n Proto envelope per measurement through
 * process_measurement or push_raw_frame. For each accepted envelope it appends to parallel series:
 * timestamps, raw frames, raw and median distances, a 1024-bin CIR, and one column of a SAR image.
 * Helpers build two-way spectrum messages directly or through the synthetic generator, and
 * expect_consistent checks that every series has the same length. The tests cover computed
 * distances, the running median, plot lines, refused frames that must leave every series
 * unchanged, unaligned input through analyse_frame and record, and COBS-framed device input.
 */
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ranging_ui/store/measurement_data.hpp"
#include "synthetic/synthetic_recording.hpp"
#include "transport/device_frame.hpp"
#include "vesk/cobs.hpp"
#include "vesk/envelope/writer.hpp"
#include "vesk/schema/envelope.capnp.h"

namespace ranging_ui::store {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(capnp::MessageBuilder& message) {
    const auto words = capnp::messageToFlatArray(message);
    const auto bytes = words.asBytes();
    return Bytes(bytes.begin(), bytes.end());
}

std::int64_t fixed_point(std::int64_t hertz) {
    // Frequencies are carried as hertz times 2^24, so 1 Hz becomes 16,777,216; 2.402 GHz still
    // fits well within int64.
    return hertz * (std::int64_t{1} << 24);
}

// A member-27 message with exactly these lists; frequencies in hertz.
Bytes spectrum_message(std::uint16_t tone_count, const std::vector<std::int64_t>& frequencies_hz,
                       const std::vector<float>& iq) {
    capnp::MallocMessageBuilder message;
    auto spectrum = message.initRoot<vesk::schema::Envelope>().initTwoWaySpectrumData();
    spectrum.setMeasurementId(7);
    spectrum.setToneCount(tone_count);
    spectrum.initTransceiver0().setId(1);
    spectrum.initTransceiver1().setId(2);
    // The list length is taken from the argument, not from tone_count, so tests can make the two
    // disagree.
    auto f = spectrum.initToneFrequencies(static_cast<unsigned>(frequencies_hz.size()));
    for (unsigned k = 0; k < frequencies_hz.size(); ++k) {
        f.set(k, fixed_point(frequencies_hz[k]));
    }
    auto v = spectrum.initIqSamples(static_cast<unsigned>(iq.size()));
    for (unsigned k = 0; k < iq.size(); ++k) {
        v.set(k, iq[k]);
    }
    return to_bytes(message);
}

std::vector<std::int64_t> rising_frequencies(std::size_t n, std::int64_t step_hz = 1'000'000) {
    std::vector<std::int64_t> f;
    for (std::size_t k = 0; k < n; ++k) {
        // Starts at 2,402,000,000 Hz; with the default 1 MHz step, k = 3 gives 2,405,000,000.
        f.push_back(2'402'000'000 + static_cast<std::int64_t>(k) * step_hz);
    }
    return f;
}

// Only tone 0 set: every CIR bin is equal, so the peak is bin 0 exactly.
std::vector<float> tone_zero_only(std::size_t values) {
    std::vector<float> iq(values, 0.0f);
    // Values come in pairs per tone, so index 0 is the first component of tone 0 and every other
    // value stays zero.
    iq[0] = 1.0f;
    return iq;
}

Bytes synthetic_message(double distance_m, std::uint32_t id = 0) {
    synthetic::RecordingOptions options;
    // Seeding with id + 1 makes each id's noise different but repeatable; id 0 uses seed 1.
    std::mt19937 rng(id + 1);
    return synthetic::spectrum_frame(synthetic::synthetic_spectrum(distance_m, id, options, rng));
}

void expect_consistent(const MeasurementData& d, std::size_t n) {
    EXPECT_EQ(d.timestamps().size(), n);
    EXPECT_EQ(d.raw_frames().size(), n);
    EXPECT_EQ(d.raw_distances().size(), n);
    EXPECT_EQ(d.median_distances().size(), n);
    EXPECT_EQ(d.cir_history().size(), n);
    // The image exists only once a measurement is recorded; it has 1024 rows and one 1024-pixel
    // column per measurement.
    EXPECT_EQ(d.sar() != nullptr, n > 0);
    if (d.sar()) {
        EXPECT_EQ(d.sar()->pixels.size(), 1024 * n);
        EXPECT_EQ(d.sar()->height, 1024u);
    }
}

TEST(MeasurementData, NewStoreIsEmpty) {
    // The two arguments become the result finder's distance offset and lower bound, as the checks
    // below read back.
    const MeasurementData d(-0.5f, -5.0f);
    expect_consistent(d, 0);
    EXPECT_FALSE(d.start_time());
    EXPECT_EQ(d.cir_bins, 1024u);
    EXPECT_EQ(d.cir_frequency_step_hz, 1.0e6f);
    EXPECT_EQ(d.cir_speed_of_light, 3.0e8f);
    EXPECT_EQ(d.flow().result_finder.distance_offset, -0.5f);
    EXPECT_EQ(d.flow().result_finder.lower_bound, -5.0f);
    EXPECT_TRUE(d.distance_series(DistanceSeries::Raw).empty());
    EXPECT_TRUE(d.distance_series(DistanceSeries::Median).empty());
}

TEST(MeasurementData, RecordsSyntheticMeasurements) {
    MeasurementData d(-0.5f, -5.0f);
    const std::vector<double> targets = {1.0, 2.0, 4.0};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const Bytes frame = synthetic_message(targets[i], static_cast<std::uint32_t>(i));
        ASSERT_TRUE(d.process_measurement({i, 250'000'000}, frame));
        expect_consistent(d, i + 1);
        EXPECT_TRUE(std::ranges::equal(d.raw_frames().back(), frame));
        // Each distance is the target plus the -0.5 offset, within 5 cm.
        EXPECT_NEAR(d.raw_distances().back(), targets[i] - 0.5, 0.05);
        ASSERT_EQ(d.cir_history().back().size(), 1024u);
    }
    // The normalised CIR peaks at magnitude 1.
    float peak = 0.0f;
    for (const auto& z : d.cir_history()[0]) {
        // Magnitudes are taken in double precision; the largest must be exactly 1 after
        // normalisation.
        peak = std::max(peak, static_cast<float>(std::hypot(double{z.re}, double{z.im})));
    }
    EXPECT_FLOAT_EQ(peak, 1.0f);
    // After two values the median averages them; after three it is the middle one. Here that is
    // raw[1], since the targets 1, 2 and 4 are already ascending.
    EXPECT_EQ(d.median_distances()[1], (d.raw_distances()[0] + d.raw_distances()[1]) * 0.5);
    EXPECT_EQ(d.median_distances()[2], d.raw_distances()[1]);

    const auto raw = d.distance_series(DistanceSeries::Raw);
    const auto median = d.distance_series(DistanceSeries::Median);
    ASSERT_EQ(raw.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(raw[i], (PlotPoint{static_cast<double>(i) + 0.25, d.raw_distances()[i]}));
        EXPECT_EQ(median[i], (PlotPoint{static_cast<double>(i) + 0.25, d.median_distances()[i]}));
    }
}

// The lines appended as the store records are the lines of the whole
// store, across the growth of the series and a refused frame; the times
// ascend until one goes back, and from then on they do not.
TEST(MeasurementData, AppendedLinesAreTheLinesOfTheWholeStore) {
    MeasurementData d(-0.5f, -5.0f);
    // Builds the expected lines from the stored series in one pass, to compare with the lines the
    // store built point by point.
    const auto lines_of_whole = [&](DistanceSeries series) {
        const auto& values = series == DistanceSeries::Raw ? d.raw_distances() : d.median_distances();
        std::vector<PlotPoint> points;
        for (std::size_t i = 0; i < d.timestamps().size(); ++i) {
            points.push_back({d.timestamps()[i].as_seconds(), values[i]});
        }
        return points;
    };
    for (std::uint32_t k = 0; k < 150; ++k) {
        // Time 90 s comes after 99 s: the first time that goes back.
        const std::uint64_t seconds = k == 100 ? 90 : k;
        // 150 frames let the series grow several times; distances cycle through 37 values so the
        // median moves, and k * 1000 ns keeps every time distinct.
        ASSERT_TRUE(d.process_measurement({seconds, k * 1000}, synthetic_message(1.0 + 0.02 * (k % 37), k)));
        if (k == 70) {
            // 64 bytes of 0xAB are refused at k = 70, and neither series may gain a point from it.
            ASSERT_FALSE(d.process_measurement({seconds, 0}, Bytes(64, 0xAB)));
        }
        // Ascending holds through k = 99 and turns false at k = 100; it stays false although the
        // times after it rise again.
        EXPECT_EQ(d.times_ascending(), k < 100) << k;
    }
    EXPECT_EQ(d.distance_series(DistanceSeries::Raw), lines_of_whole(DistanceSeries::Raw));
    EXPECT_EQ(d.distance_series(DistanceSeries::Median), lines_of_whole(DistanceSeries::Median));
}

TEST(MeasurementData, PeakAtBinZeroGivesTheOffsetUnwrappedBelowTheBound) {
    // A flat spectrum over 84 tones 1 MHz apart makes all CIR bins equal, so the peak falls at bin
    // 0.
    const Bytes frame = spectrum_message(84, rising_frequencies(84), tone_zero_only(168));
    MeasurementData below(-0.5f, -5.0f);
    ASSERT_TRUE(below.process_measurement({}, frame));
    // Bin 0 gives 0 m plus the -0.5 offset; that is above the -5 bound, so it is kept.
    EXPECT_EQ(below.raw_distances()[0], -0.5);
    MeasurementData unwrapped(-0.5f, 0.0f);
    ASSERT_TRUE(unwrapped.process_measurement({}, frame));
    // With bound 0, -0.5 is unwrapped by one span of 3e8 / (2 × 1e6) = 150 m, giving 149.5.
    EXPECT_EQ(unwrapped.raw_distances()[0], 149.5);
    // Every bin is the peak: the whole column is opaque white.
    for (const Color& p : unwrapped.sar()->pixels.column(0)) {
        ASSERT_EQ(p, (Color{255, 255, 255, 255}));
    }
}

TEST(MeasurementData, RefusedFramesLeaveTheStoreUnchanged) {
    struct Case {
        const char* what;
        Bytes frame;
        std::size_t error_index;  // the VeskErrorKind alternative
    };
    // Builds a VeskErrorKind from one alternative and takes its variant index, so expected and
    // returned kinds compare by index.
    auto kind_index = [](auto k) { return vesk::VeskErrorKind(k).index(); };
    const std::size_t invalid = kind_index(vesk::kind::InvalidData{});
    const std::size_t capnp = kind_index(vesk::kind::Capnp{});

    capnp::MallocMessageBuilder one_way;
    // A one-way tone sequence and raw tone data are other members of the envelope union, refused
    // as invalid data.
    one_way.initRoot<vesk::schema::Envelope>().initToneSequenceData().initIqSamples(168);
    capnp::MallocMessageBuilder tone_step;
    tone_step.initRoot<vesk::schema::Envelope>().initRawToneData();
    // Discriminant 36: patch the union tag (data byte 4 of the root struct,
    // which follows the segment table and the root pointer).
    Bytes not_in_schema = spectrum_message(2, rising_frequencies(2), tone_zero_only(4));
    not_in_schema[8 + 8 + 4] = 36;
    // Byte 5 is the high byte of the 16-bit tag, cleared so the tag reads 36.
    not_in_schema[8 + 8 + 5] = 0;

    const std::vector<float> iq168 = tone_zero_only(168);
    // Adds extra to every frequency from index at onward, so exactly one gap widens; with 1 MHz
    // extra it becomes 2 MHz while the rest stay 1 MHz.
    auto with_step = [](std::vector<std::int64_t> f, std::size_t at, std::int64_t extra) {
        for (std::size_t k = at; k < f.size(); ++k) {
            f[k] += extra;
        }
        return f;
    };
    // Each case differs from an accepted frame in one respect. With 84 frequencies, 83 I/Q pairs
    // (167 values) and 85 pairs (170 values) are both refused, while tone_count itself may
    // disagree, as the next test shows.
    const std::vector<Case> cases = {
        {"one-way spectrum", to_bytes(one_way), invalid},
        {"tone step", to_bytes(tone_step), invalid},
        {"discriminant 36", not_in_schema, kind_index(vesk::kind::CapnpNotInSchema{})},
        {"empty message", {}, capnp},
        {"not a message", Bytes(16, 0xFF), capnp},
        {"167 I/Q values", spectrum_message(84, rising_frequencies(84), tone_zero_only(167)), invalid},
        {"85 I/Q pairs", spectrum_message(10, rising_frequencies(84), tone_zero_only(170)), invalid},
        {"one 2 MHz step", spectrum_message(84, with_step(rising_frequencies(84), 40, 1'000'000), iq168),
         invalid},
        {"one frequency", spectrum_message(84, rising_frequencies(1), iq168), invalid},
        {"no frequency", spectrum_message(84, {}, iq168), invalid},
        {"only falling", spectrum_message(84, {3'000'000, 2'000'000}, iq168), invalid},
    };
    MeasurementData d(-0.5f, -5.0f);
    // One good frame first, so there is an image and a median that the refused frames must not
    // touch.
    ASSERT_TRUE(d.process_measurement({1, 0}, synthetic_message(2.0)));
    const auto before_distances = d.raw_distances();
    const auto before_medians = d.median_distances();
    // Copies of the state before the refusals, compared after all cases have run.
    const auto before_pixels = d.sar()->pixels;
    for (const auto& c : cases) {
        const auto result = d.process_measurement({2, 0}, c.frame);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().kind.index(), c.error_index) << c.what;
        expect_consistent(d, 1);
    }
    EXPECT_EQ(d.raw_distances(), before_distances);
    EXPECT_EQ(d.median_distances(), before_medians);
    EXPECT_EQ(d.sar()->pixels, before_pixels);
    // The flow took nothing in: the next frame is processed as usual.
    ASSERT_TRUE(d.process_measurement({3, 0}, synthetic_message(2.0)));
    // The median of two averages only the two accepted frames, which shows no refused frame
    // entered the running median.
    EXPECT_EQ(d.median_distances().back(), (d.raw_distances()[0] + d.raw_distances()[1]) * 0.5);
}

TEST(MeasurementData, AcceptedFrequencyAndSampleLayouts) {
    std::vector<std::int64_t> falls_back = rising_frequencies(84);
    // 2 MHz after 3 MHz once: the falling pair is skipped.
    falls_back = {3'000'000, 2'000'000, 3'000'000, 4'000'000};
    struct Case {
        const char* what;
        Bytes frame;
        bool finite;
    };
    // finite says whether the computed distance should be finite; with all frequencies equal the
    // step is zero, and the frame is recorded with a non-finite distance.
    const std::vector<Case> cases = {
        {"84 tones, 168 values", spectrum_message(84, rising_frequencies(84), tone_zero_only(168)), true},
        {"10 tones, 168 values", spectrum_message(10, rising_frequencies(84), tone_zero_only(168)), true},
        {"odd last value ignored", spectrum_message(84, rising_frequencies(84), tone_zero_only(169)), true},
        {"a falling pair", spectrum_message(2, falls_back, tone_zero_only(4)), true},
        {"all frequencies equal", spectrum_message(2, {5'000'000, 5'000'000}, tone_zero_only(4)), false},
    };
    for (const auto& c : cases) {
        MeasurementData d(-0.5f, -5.0f);
        ASSERT_TRUE(d.process_measurement({}, c.frame)) << c.what;
        expect_consistent(d, 1);
        EXPECT_EQ(std::isfinite(d.raw_distances()[0]), c.finite) << c.what;
    }
}

TEST(MeasurementData, ImageGrowsByOneColumnPerMeasurement) {
    MeasurementData d(-0.5f, -5.0f);
    ASSERT_TRUE(d.process_measurement({}, synthetic_message(1.5)));
    ASSERT_TRUE(d.sar());
    EXPECT_EQ(d.sar()->pixels.size(), 1024u);
    EXPECT_EQ(d.sar()->height, 1024u);
    ASSERT_TRUE(d.process_measurement({}, synthetic_message(1.5)));
    EXPECT_EQ(d.sar()->pixels.size(), 2048u);
    for (std::size_t k = 0; k < 1024; ++k) {
        // The first 1024 pixels are the first column; pixel k is sar_pixel of bin k of the first
        // CIR.
        ASSERT_EQ(d.sar()->pixels[k], sar_pixel(d.cir_history()[0][k]));
    }
}

TEST(MeasurementData, UnalignedFrameIsReadLikeAnAlignedOne) {
    const Bytes frame = synthetic_message(3.0);
    // uint64 storage guarantees 8-byte alignment, so starting one byte in makes the data
    // misaligned; the two spare words leave room for that shift.
    std::vector<std::uint64_t> storage(frame.size() / 8 + 2);
    auto* unaligned = reinterpret_cast<std::uint8_t*>(storage.data()) + 1;
    std::memcpy(unaligned, frame.data(), frame.size());
    MeasurementData a(-0.5f, -5.0f);
    MeasurementData b(-0.5f, -5.0f);
    ASSERT_TRUE(a.process_measurement({}, frame));
    StoreFlow flow = b.flow();
    // Feeds the misaligned span straight to analyse_frame, bypassing process_measurement, to check
    // the reader copes without alignment.
    auto analysis = analyse_frame(flow, std::span<const std::uint8_t>(unaligned, frame.size()), b.memory());
    ASSERT_TRUE(analysis);
    // record appends the analysis together with the timestamp and an owned copy of the frame
    // bytes.
    b.record({}, FrameBytes(frame.begin(), frame.end()), std::move(*analysis));
    EXPECT_EQ(a.raw_distances(), b.raw_distances());
    EXPECT_TRUE(std::ranges::equal(b.raw_frames()[0], frame));
}

TEST(MeasurementData, PushRawFrameDecodesCobs) {
    MeasurementData d(-0.5f, -5.0f);
    const Bytes message = synthetic_message(2.5);
    Bytes frame = vesk::cobs_encode(message);
    // A device frame is the COBS-encoded message followed by a 0x00 delimiter.
    frame.push_back(0x00);
    ASSERT_TRUE(d.push_raw_frame(transport::DeviceFrame{{4, 5}, frame}));
    expect_consistent(d, 1);
    // The stored raw frame is the decoded message, without COBS overhead or delimiter.
    EXPECT_TRUE(std::ranges::equal(d.raw_frames()[0], message));
    EXPECT_EQ(d.timestamps()[0], (transport::FrameTimestamp{4, 5}));

    // Not valid COBS, or empty: dropped, and still a success.
    EXPECT_TRUE(d.push_raw_frame(transport::DeviceFrame{{}, {0x05, 0x11, 0x22, 0x00}}));
    EXPECT_TRUE(d.push_raw_frame(transport::DeviceFrame{{}, {}}));
    expect_consistent(d, 1);

    // The delimiter alone is an empty message, which the reader refuses.
    const auto only_delimiter = d.push_raw_frame(transport::DeviceFrame{{}, {0x00}});
    ASSERT_FALSE(only_delimiter);
    EXPECT_TRUE(only_delimiter.error().is<vesk::kind::Capnp>());
    expect_consistent(d, 1);

    // A frame refused after decoding changes nothing.
    Bytes refused = vesk::cobs_encode(Bytes(1500, 0xAB));
    refused.push_back(0x00);
    ASSERT_FALSE(d.push_raw_frame(transport::DeviceFrame{{}, refused}));
    expect_consistent(d, 1);
    // A good frame after all the rejects becomes the second entry, with its own timestamp.
    ASSERT_TRUE(d.push_raw_frame(transport::DeviceFrame{{6, 7}, frame}));
    expect_consistent(d, 2);

    // The same values, bit for bit, as the decoded message processed.
    MeasurementData plain(-0.5f, -5.0f);
    ASSERT_TRUE(plain.process_measurement({4, 5}, message));
    EXPECT_EQ(plain.raw_distances()[0], d.raw_distances()[1]);
    // A byte-wise compare of all 1024 CIR values, so even NaN payloads and signed zeros must
    // match.
    EXPECT_EQ(
        std::memcmp(plain.cir_history()[0].data(), d.cir_history()[1].data(), 1024 * sizeof(vesk::Complex)),
        0);
    EXPECT_TRUE(std::ranges::equal(plain.sar()->pixels.column(0), d.sar()->pixels.column(1)));
}

}  // namespace
}  // namespace ranging_ui::store
