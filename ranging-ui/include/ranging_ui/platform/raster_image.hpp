#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "ranging_ui/platform/color_image.hpp"

namespace ranging_ui {

// Decodes an encoded raster image (PNG, JPEG, … as far as the system's image
// library knows them) to premultiplied RGBA.
std::expected<ColorImage, std::string> decode_raster_image(std::span<const std::uint8_t> bytes);

}  // namespace ranging_ui
