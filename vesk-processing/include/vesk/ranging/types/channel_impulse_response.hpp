#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vesk/ranging/types/meta.hpp"

namespace vesk {

inline constexpr std::size_t cir_bin_count = 1024;

enum class SpectrumKind : std::uint8_t { OneWay = 0, TwoWay = 1 };

using CirBins = std::array<Complex, cir_bin_count>;

// The magnitude of every bin of a CIR, bin by bin.
using CirMagnitudes = std::array<float, cir_bin_count>;

struct ChannelImpulseResponse {
    SpectrumKind kind = SpectrumKind::OneWay;
    Meta meta;
    CirBins bins{};
    float base_frequency = 0.0f;  // hertz
    float frequency_step = 0.0f;  // hertz

    friend constexpr bool operator==(const ChannelImpulseResponse&, const ChannelImpulseResponse&) = default;
};

}  // namespace vesk
