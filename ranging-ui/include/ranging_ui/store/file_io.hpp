#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "ranging_ui/store/recording_memory.hpp"
#include "transport/device_frame.hpp"

namespace ranging_ui::store {

enum class FileError : std::uint8_t {
    Open,
    Write,
    Read,
    Memory,  // memory ran out on the way
};

// Opens a file with a C stdio mode ("wb" creates or truncates, "rb" reads).
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// A file's bytes: sized without being written first, then read into.
using FileBytes = RecordedArray<std::uint8_t>;

// Where bytes go piece by piece; false when a piece could not go.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// The CSV table of recorded distances; an empty recording gives an empty file.
std::expected<void, FileError> write_csv_file(const std::filesystem::path& path,
                                              std::span<const transport::FrameTimestamp> timestamps,
                                              std::span<const double> raw_distances);

std::expected<void, FileError> write_whole_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes);

// Creates the file and writes what `produce` hands to the sink it is
// given; `produce` returns false when a piece could not be written.
std::expected<void, FileError> write_file(const std::filesystem::path& path,
                                          const std::function<bool(const ByteSink&)>& produce);

std::expected<FileBytes, FileError> read_whole_file(const std::filesystem::path& path);

}  // namespace ranging_ui::store
