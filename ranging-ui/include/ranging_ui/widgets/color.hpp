#pragma once

// The colour of plot items and of the SAR image's pixels. Kept free of the
// GUI so that the measurement store can build its image in it.

#include <cstdint>

namespace ranging_ui::widgets {

// 8-bit RGBA with premultiplied alpha, the form the application's colours are
// given in; transparent unless set.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

// The two colours that mark a measurement in the status line and the plots:
// the selected one (hovered or pinned) and the newest one.
inline constexpr Color light_red{255, 128, 128, 255};
inline constexpr Color light_green{144, 238, 144, 255};

}  // namespace ranging_ui::widgets
