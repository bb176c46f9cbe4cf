/*
 * Joins the one-way spectra of the two directions into a two-way spectrum. The first one-way
 * spectrum binds the instance and is stored as Half. The next one must match in the reverse
 * direction; it is multiplied in tone by tone, and the result is marked Full, handed out and
 * cleared. A spectrum that is already two-way passes straight through an unbound instance. The
 * pool picks or opens a slot for each input and releases it once it yields.
 */
#include "vesk/ranging/blocks/spectral_ranging.hpp"

#include "vesk/invariant.hpp"

namespace vesk {

namespace {

// First half times second half, no conjugation.
Complex product(Complex a, Complex b) {
    // (a.re + i a.im)(b.re + i b.im); for example, (1+2i)(3+4i) = (3-8) + (4+6)i = -5+10i.
    return Complex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

}  // namespace

bool SpectralRanging::can_consume(const OneWaySpectrum& spectrum) const {
    return !matching_reference || matches_reverse_direction(spectrum.meta, matching_reference->meta);
}

bool SpectralRanging::can_consume(const TwoWaySpectrum&) const {
    return !matching_reference;
}

Result<TwoWaySpectrum> SpectralRanging::consume(const OneWaySpectrum& spectrum) {
    VESK_ASSERT(can_consume(spectrum), "self.can_consume(&spectrum)");
    if (!matching_reference)
        matching_reference = MatchingReference{spectrum.meta};

    if (!two_way_spectrum) {
        two_way_spectrum = TwoWaySpectrum{.meta = spectrum.meta,
                                          .samples = spectrum.samples,
                                          .base_frequency = spectrum.base_frequency,
                                          .frequency_step = spectrum.frequency_step,
                                          .state = TwoWaySpectrumState::Half};
        return fail(kind::NoOutput{});
    }

    TwoWaySpectrum& stored = *two_way_spectrum;
    VESK_ASSERT(stored.state == TwoWaySpectrumState::Half, "matches!(self.state, TwoWaySpectrumState::Half)");
    // Only the second transceiver comes from the reverse spectrum; the meta, base frequency and
    // step stay those of the first spectrum.
    stored.meta.transceivers[1] = spectrum.meta.transceivers[0];
    for (std::size_t k = 0; k < tone_count; ++k)
        stored.samples[k] = product(stored.samples[k], spectrum.samples[k]);
    stored.state = TwoWaySpectrumState::Full;

    TwoWaySpectrum out = stored;
    two_way_spectrum.reset();
    return out;
}

TwoWaySpectrum SpectralRanging::consume(const TwoWaySpectrum& spectrum) {
    if (!matching_reference)
        matching_reference = MatchingReference{spectrum.meta};
    VESK_ASSERT(!two_way_spectrum, "self.two_way_spectrum.is_none()");
    return spectrum;
}

Result<TwoWaySpectrum> SpectralRangingPool::consume(const OneWaySpectrum& spectrum) {
    auto slot = select_or_open(
        slots, [&](const SpectralRanging& s) { return s.can_consume(spectrum); },
        [] { return SpectralRanging{}; });
    if (!slot)
        return std::unexpected(slot.error());
    // Only a successful yield frees the slot; NoOutput and errors leave it holding the waiting
    // half.
    Result<TwoWaySpectrum> out = slots[*slot].consume(spectrum);
    if (out)
        release_slot(slots, *slot);
    return out;
}

TwoWaySpectrum SpectralRangingPool::consume(const TwoWaySpectrum& spectrum) {
    // A two-way spectrum cannot be mixed with a waiting half, so any bound slot stops the program.
    for (const SpectralRanging& s : slots) {
        if (s.matching_reference)
            stop_with_message("Unsupported spectrum type.");
    }
    // Every slot is unbound here, and the pool has room or an unbound slot,
    // so the choice cannot fail.
    auto slot = select_or_open(
        slots, [&](const SpectralRanging& s) { return s.can_consume(spectrum); },
        [] { return SpectralRanging{}; });
    VESK_ASSERT(slot.has_value(), "slot.is_some()");
    TwoWaySpectrum out = slots[*slot].consume(spectrum);
    release_slot(slots, *slot);
    return out;
}

}  // namespace vesk
