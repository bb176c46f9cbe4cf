/*
 * Spectrum types passed between the preprocessor, spectral ranging and the basic transformer. Each
 * holds 84 complex tone samples, its frequency grid and the Meta of its exchange. Spectral ranging
 * pairs two one-way halves into a TwoWaySpectrum. FrequencyOffset is a preprocessor input beside
 * Step.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vesk/ranging/types/meta.hpp"

namespace vesk {

// BasicTransformer zero-pads these to 1024 bins before its inverse DFT. Step::tone_index selects
// one of them.
inline constexpr std::size_t tone_count = 84;

using ToneSamples = std::array<Complex, tone_count>;

struct OneWaySpectrum {
    Meta meta;
    ToneSamples samples{};
    Frequency frequency_step;
    std::optional<Frequency> base_frequency;

    friend constexpr bool operator==(const OneWaySpectrum&, const OneWaySpectrum&) = default;
};

enum class TwoWaySpectrumState : std::uint8_t { Half = 0, Full = 1 };

struct TwoWaySpectrum {
    Meta meta;
    ToneSamples samples{};
    std::optional<Frequency> base_frequency;
    Frequency frequency_step;
    TwoWaySpectrumState state = TwoWaySpectrumState::Half;

    friend constexpr bool operator==(const TwoWaySpectrum&, const TwoWaySpectrum&) = default;
};

struct FrequencyOffset {
    Meta meta;
    float compensation_term = 0.0f;

    friend constexpr bool operator==(const FrequencyOffset&, const FrequencyOffset&) = default;
};

}  // namespace vesk
