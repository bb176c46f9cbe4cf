#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ranging_ui {

// The program's logo, an SVG document of 300 × 100 compiled into the program.
inline constexpr std::string_view logo_uri = "bytes://../logo.svg";
std::span<const std::uint8_t> logo_svg();

}  // namespace ranging_ui
