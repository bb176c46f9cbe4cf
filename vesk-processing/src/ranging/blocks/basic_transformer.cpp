#include "vesk/ranging/blocks/basic_transformer.hpp"

#include "vesk/math/cir_transform.hpp"

namespace vesk {

namespace {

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
    inverse_transform(samples, bins);
}

Result<ChannelImpulseResponse> BasicTransformer::consume(const OneWaySpectrum& spectrum) const {
    return transform_spectrum(spectrum, SpectrumKind::OneWay);
}

Result<ChannelImpulseResponse> BasicTransformer::consume(const TwoWaySpectrum& spectrum) const {
    return transform_spectrum(spectrum, SpectrumKind::TwoWay);
}

}  // namespace vesk
