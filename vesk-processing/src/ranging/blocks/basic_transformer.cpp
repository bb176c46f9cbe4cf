/*
 * Turns a spectrum into a channel impulse response. The consume overloads tag the kind;
 * transform_into checks the base frequency, copies meta and the two frequencies, and runs the
 * inverse transform from the samples into cir.bins. consume builds a new CIR, while consume_into
 * fills one the caller owns.
 */
#include "vesk/ranging/blocks/basic_transformer.hpp"

#include "vesk/detail/cir_transform.hpp"

namespace vesk {

namespace {

template <class Spectrum>
Result<void> transform_into(const Spectrum& spectrum, SpectrumKind kind, ChannelImpulseResponse& cir) {
    // A spectrum without a base frequency fails before any field of cir is written, so
    // consume_into leaves the caller's CIR unchanged.
    if (!spectrum.base_frequency) {
        return fail(kind::BasicTransformer{{BasicTransformerErrorKind::MissingBaseFrequency}});
    }
    cir.kind = kind;
    cir.meta = spectrum.meta;
    cir.base_frequency = spectrum.base_frequency->value;
    cir.frequency_step = spectrum.frequency_step.value;
    BasicTransformer::transform(spectrum.samples, cir.bins);
    return {};
}

template <class Spectrum>
Result<ChannelImpulseResponse> transform_spectrum(const Spectrum& spectrum, SpectrumKind kind) {
    // The CIR is built inside the result and filled in place; on failure only the error is moved
    // out.
    Result<ChannelImpulseResponse> out{std::in_place};
    if (Result<void> made = transform_into(spectrum, kind, *out); !made) {
        return std::unexpected(std::move(made.error()));
    }
    return out;
}

}  // namespace

void BasicTransformer::transform(const ToneSamples& samples, CirBins& bins) {
    detail::inverse_transform(samples, bins);
}

Result<ChannelImpulseResponse> BasicTransformer::consume(const OneWaySpectrum& spectrum) const {
    return transform_spectrum(spectrum, SpectrumKind::OneWay);
}

Result<ChannelImpulseResponse> BasicTransformer::consume(const TwoWaySpectrum& spectrum) const {
    return transform_spectrum(spectrum, SpectrumKind::TwoWay);
}

Result<void> BasicTransformer::consume_into(const TwoWaySpectrum& spectrum,
                                            ChannelImpulseResponse& cir) const {
    return transform_into(spectrum, SpectrumKind::TwoWay, cir);
}

}  // namespace vesk
