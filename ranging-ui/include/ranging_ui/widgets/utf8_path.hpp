#pragma once

// Conversions between paths and UTF-8 text, as ImGui shows it and the logs
// print it; std::filesystem's narrow form is not UTF-8 on every system, so no
// conversion of a name can fail.

#include <filesystem>
#include <string>
#include <string_view>

namespace ranging_ui::widgets {

inline std::string to_utf8(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

inline std::filesystem::path from_utf8(std::string_view s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

}  // namespace ranging_ui::widgets
