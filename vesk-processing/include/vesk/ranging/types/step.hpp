#pragma once

#include <cstddef>
#include <cstdint>

#include "vesk/ranging/types/meta.hpp"

namespace vesk {

// The digest of one tone step, made by every entry point that takes steps.
struct Step {
    float timestamp = 0.0f;  // seconds
    Meta meta;
    std::uint32_t mode = 0;           // 3 = tone step; 1, 2 = no effect; else invalid
    std::uint32_t step_position = 0;  // mode 3: 0 initial, 2 final, else intermediate
    std::size_t tone_index = 0;       // 0..83
    Complex sample;
    float frequency_a = 0.0f;     // hertz
    float tone_frequency = 0.0f;  // hertz
    float time_a = 0.0f;          // seconds
    float time_b = 0.0f;          // seconds, carried only

    friend constexpr bool operator==(const Step&, const Step&) = default;
};

}  // namespace vesk
