#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/meta.hpp"

namespace ranging_ui::ui {

// 8-bit sRGB colour with premultiplied alpha.
struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend constexpr bool operator==(const Color32&, const Color32&) = default;
};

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
