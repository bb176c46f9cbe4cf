#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ranging_ui {

// The application's pixels carry premultiplied alpha, while the renderer
// blends with straight alpha. Fills `out` with the same colours in straight
// form (fully opaque and fully transparent pixels pass unchanged in colour).
void to_straight_alpha(std::span<const std::uint8_t> premultiplied_rgba, std::vector<std::uint8_t>& out);

}  // namespace ranging_ui
