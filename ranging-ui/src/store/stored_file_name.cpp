/*
 * Builds the path a recording is stored under: the chosen file name with the recording's UTC start
 * time, to the millisecond, added to its stem before the last extension. Without a start time, or
 * when the file name is empty, '.' or '..', the chosen path comes back unchanged.
 */
#include "ranging_ui/store/stored_file_name.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <string>

namespace ranging_ui::store {

namespace {

std::string format_start_time(StartTime t) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(t);
    // Flooring keeps this part in 0 to 999 even before the epoch; {:03} pads it, so 42 ms prints
    // as 042.
    const auto millis = duration_cast<milliseconds>(t - secs).count();
    const std::time_t tt = system_clock::to_time_t(secs);
    return fmt::format("{:%Y-%m-%dT%H-%M-%S}_{:03}UTC", fmt::gmtime(tt), millis);
}

}  // namespace

std::filesystem::path stored_file_name(const std::filesystem::path& chosen,
                                       const std::optional<StartTime>& start_time) {
    if (!start_time) {
        return chosen;
    }
    const std::filesystem::path file_name = chosen.filename();
    if (file_name.empty() || file_name == "." || file_name == "..") {
        return chosen;
    }
    // Works on the native form, so no conversion of the name can fail.
    using String = std::filesystem::path::string_type;
    const String& name = file_name.native();
    String stem = name;
    String extension;
    const auto dot = name.rfind(std::filesystem::path::value_type('.'));
    // Only the last dot splits, so 'a.tar.gz' keeps the stem 'a.tar'; a leading dot, as in '.log',
    // stays in the stem and gives no extension.
    if (dot != String::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    std::filesystem::path stored(stem);
    stored += "_" + format_start_time(*start_time);
    if (!extension.empty()) {
        stored += ".";
        stored += extension;
    }
    return chosen.parent_path() / stored;
}

}  // namespace ranging_ui::store
