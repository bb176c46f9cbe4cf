/*
 * Pins down the binary measurement file format and the stored file name. The file holds a varint
 * count of timestamps, each timestamp as seconds and nanoseconds varints, then a varint count of
 * frames, each as a length and its bytes. Decoding checks every varint and count against the bytes
 * left and reports UnexpectedEnd, VarintTooLong, VarintTooLarge or TimestampOverflow.
 * stored_file_name inserts an underscore, the UTC start time to the millisecond and UTC before the
 * extension.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ranging_ui/store/measurement_file_codec.hpp"
#include "ranging_ui/store/stored_file_name.hpp"

namespace ranging_ui::store {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MeasurementFile, EncodesTheExample) {
    const std::vector<transport::FrameTimestamp> timestamps = {{2, 500'000'000}};
    const std::vector<Bytes> frames = {{1, 2, 3}};
    // In order: count 1, seconds 2, the nanoseconds as a five-byte varint, frame count 1, frame
    // length 3 and the three bytes.
    const Bytes expected = {0x01, 0x02, 0x80, 0xCA, 0xB5, 0xEE, 0x01, 0x01, 0x03, 0x01, 0x02, 0x03};
    EXPECT_EQ(encode_measurement_file(timestamps, frames), expected);

    const auto decoded = decode_measurement_file(expected);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->timestamps, timestamps);
    EXPECT_EQ(decoded->frames, frames);
}

TEST(MeasurementFile, EmptyRecordingIsTwoZeroBytes) {
    // With nothing to write, both counts are still present, giving two zero bytes.
    const Bytes empty = encode_measurement_file({}, std::span<const Bytes>{});
    EXPECT_EQ(empty, (Bytes{0x00, 0x00}));
    const auto decoded = decode_measurement_file(empty);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->timestamps.empty());
    EXPECT_TRUE(decoded->frames.empty());
}

TEST(MeasurementFile, HugeCountWithFewBytesFailsWithoutReserving) {
    // n = 0, m = 2^60, then one short frame.
    Bytes bytes = {0x00};
    // A count of 2^60 followed by two bytes must fail on the missing data instead of reserving
    // room for that many frames.
    write_varint(bytes, std::uint64_t{1} << 60);
    bytes.insert(bytes.end(), {0x01, 0xAA});
    const auto decoded = decode_measurement_file(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), MeasurementFileError::UnexpectedEnd);

    Bytes timestamps_count;
    write_varint(timestamps_count, std::uint64_t{1} << 60);
    // The same must hold when the huge count is the timestamp count at the very start.
    timestamps_count.insert(timestamps_count.end(), {0x01, 0x02});
    EXPECT_EQ(decode_measurement_file(timestamps_count).error(), MeasurementFileError::UnexpectedEnd);
}

TEST(MeasurementFile, TrailingBytesAreIgnoredAndCountsMayDiffer) {
    // n = 2, m = 1, then junk.
    const Bytes bytes = {0x02, 0x01, 0x00, 0x02, 0x00, 0x01, 0x01, 0x09, 0xDE, 0xAD};
    const auto decoded = decode_measurement_file(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->timestamps, (std::vector<transport::FrameTimestamp>{{1, 0}, {2, 0}}));
    EXPECT_EQ(decoded->frames, (std::vector<Bytes>{{0x09}}));
}

TEST(MeasurementFile, EveryPrefixDecodesOrFailsCleanly) {
    const std::vector<transport::FrameTimestamp> timestamps = {{1, 999'999'999}, {300, 5}};
    const std::vector<Bytes> frames = {{1, 2, 3, 4}, Bytes(200, 0x80)};
    const Bytes full = encode_measurement_file(timestamps, frames);
    for (std::size_t len = 0; len < full.size(); ++len) {
        // Every strict prefix must fail, including cuts inside the two-byte length of the 200-byte
        // frame; only the full buffer decodes.
        const auto decoded = decode_measurement_file(std::span(full).first(len));
        EXPECT_FALSE(decoded) << "prefix of " << len << " bytes";
    }
    EXPECT_TRUE(decode_measurement_file(full));
}

TEST(MeasurementFile, VarintLimits) {
    struct Case {
        Bytes secs;  // the varint of the first timestamp's seconds
        std::optional<std::uint64_t> value;
        MeasurementFileError error = MeasurementFileError::UnexpectedEnd;
    };
    const Bytes ff9(9, 0xFF);
    auto with = [](Bytes head, std::uint8_t last) {
        head.push_back(last);
        return head;
    };
    // Nine 0xFF bytes carry 63 bits, so the tenth may add only the top bit: 0x01 gives UINT64_MAX,
    // 0x02 overflows, and a continuation bit on the tenth byte makes the varint too long.
    const std::vector<Case> cases = {
        {with(ff9, 0x01), UINT64_MAX},
        {with(ff9, 0x02), std::nullopt, MeasurementFileError::VarintTooLarge},
        {with(ff9, 0x81), std::nullopt, MeasurementFileError::VarintTooLong},
        {{0x85, 0x80, 0x00}, 5},  // longer than needed, still accepted
    };
    for (const auto& c : cases) {
        // Each case is a one-timestamp file whose seconds are the varint under test.
        Bytes bytes = {0x01};
        bytes.insert(bytes.end(), c.secs.begin(), c.secs.end());
        bytes.insert(bytes.end(), {0x00, 0x00});  // nanos 0, m = 0
        const auto decoded = decode_measurement_file(bytes);
        if (c.value) {
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->timestamps.at(0).seconds, *c.value);
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
}

TEST(MeasurementFile, NanosAreNormalisedAndOverflowIsInvalid) {
    // nanos as five bytes: 0x0F in the fifth is the largest allowed, 0x10 is too large.
    const Bytes nanos_max = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};  // 2^32 - 1
    Bytes ok = {0x01, 0x03};
    ok.insert(ok.end(), nanos_max.begin(), nanos_max.end());
    ok.push_back(0x00);
    const auto decoded = decode_measurement_file(ok);
    ASSERT_TRUE(decoded);
    // Nanoseconds of a second or more carry into the seconds: 4294967295 ns is 4 s plus 294967295
    // ns, so seconds 3 become 7.
    EXPECT_EQ(decoded->timestamps.at(0), (transport::FrameTimestamp{3 + 4, 294'967'295}));

    Bytes too_large = {0x01, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x00};
    // 0x10 in the fifth byte sets bit 32, beyond the 32 bits the nanoseconds may use.
    EXPECT_EQ(decode_measurement_file(too_large).error(), MeasurementFileError::VarintTooLarge);

    Bytes overflow = {0x01};
    write_varint(overflow, UINT64_MAX);
    write_varint(overflow, 1'000'000'000);
    overflow.push_back(0x00);
    // Seconds already at UINT64_MAX cannot take the carried second, so decoding reports an
    // overflow instead of wrapping.
    EXPECT_EQ(decode_measurement_file(overflow).error(), MeasurementFileError::TimestampOverflow);
}

TEST(StoredFileName, InsertsTheStartTimeBeforeTheExtension) {
    using namespace std::chrono;
    const StartTime start = sys_days{year{2025} / 3 / 25} + 14h + 7min + 9s + microseconds{123456};
    const std::filesystem::path folder = "/data/rec";
    struct Case {
        const char* chosen;
        const char* stored;
    };
    // The time goes before the last extension; a name with no extension (run, .csv) just gains the
    // suffix, and a bare trailing dot is dropped.
    const std::vector<Case> cases = {
        {"run.csv", "run_2025-03-25T14-07-09_123UTC.csv"},
        {"run", "run_2025-03-25T14-07-09_123UTC"},
        {"my.run.bin", "my.run_2025-03-25T14-07-09_123UTC.bin"},
        {".csv", ".csv_2025-03-25T14-07-09_123UTC"},
        {"run.", "run_2025-03-25T14-07-09_123UTC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stored_file_name(folder / c.chosen, start), folder / c.stored);
        // Without a start time the chosen path comes back unchanged.
        EXPECT_EQ(stored_file_name(folder / c.chosen, std::nullopt), folder / c.chosen);
    }
    // Milliseconds are truncated, not rounded.
    EXPECT_EQ(stored_file_name("a.csv", sys_days{year{2025} / 1 / 2} + 999999us),
              "a_2025-01-02T00-00-00_999UTC.csv");
    // A path without a file name is kept as chosen.
    EXPECT_EQ(stored_file_name("/data/rec/", start), "/data/rec/");
}

}  // namespace
}  // namespace ranging_ui::store
