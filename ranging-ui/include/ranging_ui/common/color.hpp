#pragma once

// The colour of plot items and of the SAR image's pixels: the widgets draw
// in it and the measurement store builds its image in it, so neither owns it.

#include <cstdint>
#include <type_traits>

namespace ranging_ui {

// 8-bit RGBA with premultiplied alpha, the form the application's colours are
// given in; `Color{}` is transparent. A trivial type, so that the SAR image's
// arrays grow and are copied as bytes, not pixel by pixel: give every Color
// a value, `{}` for transparent.
struct Color {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    std::uint8_t a;
    friend constexpr bool operator==(const Color&, const Color&) = default;
};
static_assert(std::is_trivial_v<Color>);

// The two colours that mark a measurement in the status line and the plots:
// the selected one (hovered or pinned) and the newest one.
inline constexpr Color light_red{255, 128, 128, 255};
inline constexpr Color light_green{144, 238, 144, 255};

}  // namespace ranging_ui
