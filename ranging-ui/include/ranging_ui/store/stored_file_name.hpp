#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace ranging_ui::store {

using StartTime = std::chrono::system_clock::time_point;

// The name under which a recording is stored: the chosen stem, "_", the
// start time in UTC ("%Y-%m-%dT%H-%M-%S_%3f%Z") and the chosen extension.
// Without a start time, or when the path has no file name, the chosen path.
std::filesystem::path stored_file_name(const std::filesystem::path& chosen,
                                       const std::optional<StartTime>& start_time);

}  // namespace ranging_ui::store
