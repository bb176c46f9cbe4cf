/*
 * Gathers the tone steps of one direction into a one-way spectrum. The first input binds the
 * instance to its meta. A frequency offset is only stored, and no-effect steps yield nothing. Each
 * tone step is phase-corrected, stored at its tone index, and lowers the base frequency when its
 * tone is lower. The spectrum is handed out and dropped at the final step, so the next step starts
 * a new one, while reference_timestamp and mode_count carry over.
 */
#include "vesk/ranging/blocks/preprocessor.hpp"

#include "vesk/invariant.hpp"
#include "math/sincos.hpp"

namespace vesk {

namespace {

auto preprocessor_error(PreprocessorErrorKind k) {
    return fail(kind::Preprocessor{ProcessingError<PreprocessorErrorKind>{k}});
}

// The correction factor is zero by design: phi vanishes for every finite
// product, and only a non-finite one reaches the sample (as NaN).
Complex phase_corrected(const Step& step) {
    const float d = step.tone_frequency - step.frequency_a;
    if (d == 0.0f)
        return step.sample;
    const float phi = ((d * step.time_a) * 6.2831855f) * 0.0f;
    float s = 0.0f;
    float c = 0.0f;
    sincos_f32(phi, s, c);
    const Complex z = step.sample;
    return Complex{c * z.re - s * z.im, c * z.im + s * z.re};
}

}  // namespace

const Meta& input_meta(const PreprocessorInput& input) {
    return std::visit([](const auto& v) -> const Meta& { return v.meta; }, input);
}

bool has_storable_tone(const PreprocessorInput& input) {
    const Step* step = std::get_if<Step>(&input);
    // Only a tone step whose index is tone_count or more is refused; offsets and other step modes
    // pass.
    return step == nullptr || step->mode != step_mode::tone || step->tone_index < tone_count;
}

bool Preprocessor::can_consume(const PreprocessorInput& input) const {
    return !matching_reference || matches_same_direction(input_meta(input), matching_reference->meta);
}

Result<OneWaySpectrum> Preprocessor::consume(const PreprocessorInput& input) {
    VESK_ASSERT(can_consume(input), "self.can_consume(&input)");
    // The check comes before the binding, so a refused input leaves an unbound instance unbound.
    if (!has_storable_tone(input))
        return fail(kind::InvalidData{});
    if (!matching_reference)
        matching_reference = MatchingReference{input_meta(input)};

    if (const auto* offset = std::get_if<FrequencyOffset>(&input)) {
        frequency_offset = *offset;
        return fail(kind::NoOutput{});
    }
    const Step& step = std::get<Step>(input);

    // The first step after a hand-out creates the spectrum, even a no-effect one; it has no base
    // frequency until a tone arrives.
    if (!channel_spectrum) {
        channel_spectrum = OneWaySpectrum{.meta = matching_reference->meta,
                                          .samples = {},
                                          .frequency_step = Frequency(config.frequency_step),
                                          .base_frequency = std::nullopt};
    }
    if (step.mode == step_mode::no_effect || step.mode == step_mode::also_no_effect)
        return fail(kind::NoOutput{});
    if (step.mode != step_mode::tone)
        return preprocessor_error(PreprocessorErrorKind::InvalidModeType);

    if (step.step_position == step_position::initial) {
        reference_timestamp = step.timestamp;
        mode_count += 1;
    } else {
        mode_count += 1;
        // A non-initial step needs an earlier initial one. mode_count is raised even when this
        // check fails.
        if (!reference_timestamp)
            return preprocessor_error(PreprocessorErrorKind::InavlidReferenceTimestamp);
    }

    const Complex sample = phase_corrected(step);

    // Lowest tone wins; a NaN frequency never replaces a stored one.
    const Frequency tone(step.tone_frequency);
    std::optional<Frequency>& base = channel_spectrum->base_frequency;
    if (!base || tone < *base)
        base = tone;

    channel_spectrum->samples[step.tone_index] = sample;

    if (step.step_position != step_position::final)
        return fail(kind::NoOutput{});
    OneWaySpectrum out = *channel_spectrum;
    channel_spectrum.reset();
    return out;
}

}  // namespace vesk
