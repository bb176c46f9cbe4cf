#pragma once

#include <bit>
#include <concepts>
#include <cstdint>

namespace vesk::detail {

// A step's time from integer picoseconds, as both readers of steps convert
// it: the count to the nearest f32 first (signed or unsigned as it was
// given), then the f32 product with 1e-12.
template <std::integral T>
constexpr float picoseconds_to_seconds(T picoseconds) {
    constexpr float picosecond = 1e-12f;
    static_assert(std::bit_cast<std::uint32_t>(picosecond) == 0x2B8CBCCCu);
    return static_cast<float>(picoseconds) * picosecond;
}

}  // namespace vesk::detail
