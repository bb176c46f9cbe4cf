#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "transport/device_frame.hpp"

namespace ranging_ui::ui {

enum class FileError : std::uint8_t { Open, Write, Read };

// Opens a file with a C stdio mode ("wb" creates or truncates, "rb" reads).
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// The CSV table of recorded distances; an empty recording gives an empty file.
std::expected<void, FileError> write_csv_file(const std::filesystem::path& path,
                                              std::span<const transport::FrameTimestamp> timestamps,
                                              std::span<const double> raw_distances);

std::expected<void, FileError> write_whole_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes);

std::expected<std::vector<std::uint8_t>, FileError> read_whole_file(const std::filesystem::path& path);

}  // namespace ranging_ui::ui
