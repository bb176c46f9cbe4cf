#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/spectrum.hpp"

namespace vesk::detail {

constexpr std::size_t bit_reversed(std::size_t i) {
    std::size_t r = 0;
    for (int b = 0; b < 10; ++b)
        r |= ((i >> b) & 1u) << (9 - b);
    return r;
}

// Where tone k lands once the zero-padded spectrum is index-reversed
// (n = (1024 - k) mod 1024) and then put into bit-reversed order. Every other
// position is zero, so the two permutations reduce to 84 stores.
constexpr std::array<std::uint16_t, tone_count> make_tone_positions() {
    std::array<std::uint16_t, tone_count> p{};
    for (std::size_t k = 0; k < tone_count; ++k)
        p[k] = static_cast<std::uint16_t>(bit_reversed((cir_bin_count - k) % cir_bin_count));
    return p;
}

inline constexpr std::array<std::uint16_t, tone_count> tone_positions = make_tone_positions();

inline constexpr float cir_scale = 1.0f / 1024.0f;  // exactly 2^-10

}  // namespace vesk::detail
