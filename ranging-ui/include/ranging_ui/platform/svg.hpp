#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "ranging_ui/platform/color_image.hpp"

namespace ranging_ui {

// Renders an SVG document scaled to fill width × height pixels; the alpha
// stays premultiplied, as cairo produces it.
std::expected<ColorImage, std::string> render_svg(std::span<const std::uint8_t> svg, std::size_t width,
                                                  std::size_t height);

}  // namespace ranging_ui
