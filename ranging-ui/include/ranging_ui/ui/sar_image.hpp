#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/meta.hpp"

namespace ranging_ui::ui {

// 8-bit sRGB colour with premultiplied alpha. A trivial type, so that the
// image's arrays are copied as bytes, not pixel by pixel; `Color32{}` is
// transparent black.
struct Color32 {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    std::uint8_t a;

    friend constexpr bool operator==(const Color32&, const Color32&) = default;
};
static_assert(std::is_trivial_v<Color32>);

// The time-varying CIR image: one block of `height` pixels per recorded
// measurement, pixel k of a block belonging to CIR bin k.
struct SarImage {
    std::vector<Color32> pixels;
    std::size_t height = 1024;
};

// The block of one measurement: premultiplied white whose alpha follows the
// squared magnitude of each normalised bin.
using SarBlock = std::array<Color32, vesk::cir_bin_count>;
SarBlock sar_block(std::span<const vesk::Complex, vesk::cir_bin_count> normalised_cir);

// Appends the block of one normalised CIR.
void sar_column(SarImage& image, std::span<const vesk::Complex> normalised_cir);

// The pixel of one normalised CIR value.
Color32 sar_pixel(vesk::Complex z);

}  // namespace ranging_ui::ui
