#include "vesk/math/samples.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "vesk/math/magnitude.hpp"

namespace vesk {

void copy_iq_pairs(std::span<const float> values, std::span<Complex> slots) {
    const std::size_t pairs = std::min(values.size() / 2, slots.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        slots[i] = Complex{values[2 * i], values[2 * i + 1]};
    }
}

void apply_gain_db(std::span<Complex> samples, std::span<const float> gains_db) {
    const std::size_t n = std::min(samples.size(), gains_db.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The scalar C library powf: vector pow routines round differently.
        const float factor = ::powf(10.0f, gains_db[i] / 20.0f);
        samples[i].re = samples[i].re * factor;
        samples[i].im = samples[i].im * factor;
    }
}

void normalise_to_peak(CirBins& bins) {
    std::array<float, cir_bin_count> mags;
    magnitudes(bins, mags);
    float peak = 0.0f;
    for (const float m : mags) {
        if (m > peak) {  // a NaN magnitude never wins
            peak = m;
        }
    }
    for (Complex& z : bins) {
        z.re = z.re / peak;
        z.im = z.im / peak;
    }
}

}  // namespace vesk
