#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>

#include "ranging_ui/common/color.hpp"
#include "ranging_ui/store/sar_columns.hpp"
#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/meta.hpp"

namespace ranging_ui::store {

// The time-varying CIR image: one column of `height` pixels per recorded
// measurement, pixel k of a column belonging to CIR bin k; sRGB.
struct SarImage {
    SarColumns pixels;
    std::size_t height = SarColumns::column_height;
};

// The column of one measurement: premultiplied white whose alpha follows the
// squared magnitude of each normalised bin.
using SarColumnPixels = std::array<Color, vesk::cir_bin_count>;
SarColumnPixels sar_column_pixels(std::span<const vesk::Complex, vesk::cir_bin_count> normalised_cir);

// The column of one normalised CIR (1024 bins), written into `memory`.
const Color* sar_column(std::pmr::memory_resource& memory, std::span<const vesk::Complex> normalised_cir);

// The pixel of one normalised CIR value.
Color sar_pixel(vesk::Complex z);

}  // namespace ranging_ui::store
