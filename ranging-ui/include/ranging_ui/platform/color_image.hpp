#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ranging_ui {

// RGBA, 8 bits per channel, premultiplied alpha, rows top to bottom.
struct ColorImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> rgba;
};

}  // namespace ranging_ui
