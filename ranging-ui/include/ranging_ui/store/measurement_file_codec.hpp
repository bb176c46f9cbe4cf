#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "ranging_ui/store/file_io.hpp"
#include "ranging_ui/store/recording_memory.hpp"
#include "transport/device_frame.hpp"

namespace ranging_ui::store {

// The binary measurement file: varint n, n × (varint secs, varint nanos),
// varint m, m × (varint len, len bytes). Varints are unsigned LEB128.
// No header and no checksum; bytes after the last frame are ignored.
struct MeasurementFile {
    std::vector<transport::FrameTimestamp> timestamps;
    std::vector<std::vector<std::uint8_t>> frames;
};

enum class MeasurementFileError : std::uint8_t {
    UnexpectedEnd,      // the bytes end inside a field
    VarintTooLong,      // more bytes than the value's width allows
    VarintTooLarge,     // the last allowed byte carries bits beyond the width
    TimestampOverflow,  // normalising the nanoseconds overflows the seconds
};

// Appends the shortest unsigned LEB128 form of value.
void write_varint(std::vector<std::uint8_t>& out, std::uint64_t value);

std::vector<std::uint8_t> encode_measurement_file(std::span<const transport::FrameTimestamp> timestamps,
                                                  std::span<const std::vector<std::uint8_t>> frames);
std::vector<std::uint8_t> encode_measurement_file(std::span<const transport::FrameTimestamp> timestamps,
                                                  std::span<const RecordedArray<std::uint8_t>> frames);

// The same bytes handed to `sink` in pieces of about 64 KiB, so that a
// recording is stored without a second copy of it in memory; false as soon
// as the sink fails.
bool encode_measurement_file(std::span<const transport::FrameTimestamp> timestamps,
                             std::span<const RecordedArray<std::uint8_t>> frames, const ByteSink& sink);

// Counts from the file are never trusted for reserving memory.
std::expected<MeasurementFile, MeasurementFileError> decode_measurement_file(
    std::span<const std::uint8_t> bytes);

// The same file with its frames left where they are: each a slice of the
// bytes decoded, valid as long as they are.
struct MeasurementFileView {
    std::vector<transport::FrameTimestamp> timestamps;
    std::vector<std::span<const std::uint8_t>> frames;
};

std::expected<MeasurementFileView, MeasurementFileError> decode_measurement_file_view(
    std::span<const std::uint8_t> bytes);

}  // namespace ranging_ui::store
