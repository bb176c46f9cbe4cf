#include "vesk/ranging/blocks/basic_transformer.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "vesk/math/fft.hpp"

namespace vesk {

namespace {

constexpr std::size_t bit_reversed(std::size_t i) {
    std::size_t r = 0;
    for (int b = 0; b < 10; ++b)
        r |= ((i >> b) & 1u) << (9 - b);
    return r;
}

// Where tone k lands once the zero-padded spectrum is index-reversed
// (n = (1024 - k) mod 1024, which turns the forward FFT into the inverse one)
// and then put into bit-reversed order. Every other position is zero, so the
// two permutations reduce to 84 stores.
constexpr std::array<std::uint16_t, tone_count> make_tone_positions() {
    std::array<std::uint16_t, tone_count> p{};
    for (std::size_t k = 0; k < tone_count; ++k)
        p[k] = static_cast<std::uint16_t>(bit_reversed((cir_bin_count - k) % cir_bin_count));
    return p;
}

constexpr std::array<std::uint16_t, tone_count> tone_positions = make_tone_positions();

template <class Spectrum>
Result<ChannelImpulseResponse> transform_spectrum(const Spectrum& spectrum, SpectrumKind kind) {
    if (!spectrum.base_frequency) {
        return fail(kind::BasicTransformer{{BasicTransformerErrorKind::MissingBaseFrequency}});
    }
    Result<ChannelImpulseResponse> out{std::in_place};
    ChannelImpulseResponse& cir = *out;
    cir.kind = kind;
    cir.meta = spectrum.meta;
    cir.base_frequency = spectrum.base_frequency->value;
    cir.frequency_step = spectrum.frequency_step.value;
    BasicTransformer::transform(spectrum.samples, cir.bins);
    return out;
}

}  // namespace

void BasicTransformer::transform(const ToneSamples& samples, CirBins& bins) {
    bins.fill(Complex{});
    for (std::size_t k = 0; k < tone_count; ++k)
        bins[tone_positions[k]] = samples[k];

    std::span<Complex, cir_bin_count> y(bins);
    fft_512(y.first<512>());
    fft_512(y.last<512>());
    fft_last_stage<1024>(y);

    constexpr float scale = 1.0f / 1024.0f;  // exactly 2^-10
    for (Complex& c : bins) {
        c.re *= scale;
        c.im *= scale;
    }
}

Result<ChannelImpulseResponse> BasicTransformer::consume(const OneWaySpectrum& spectrum) const {
    return transform_spectrum(spectrum, SpectrumKind::OneWay);
}

Result<ChannelImpulseResponse> BasicTransformer::consume(const TwoWaySpectrum& spectrum) const {
    return transform_spectrum(spectrum, SpectrumKind::TwoWay);
}

}  // namespace vesk
