/*
 * Zeroes the bins, places tone k at tone_positions[k], transforms both 512-bin halves, joins them
 * with a 1024-point stage and scales every bin by cir_scale.
 */
#include "vesk/detail/cir_transform.hpp"

#include <span>

#include "math/tone_positions.hpp"
#include "vesk/detail/fft.hpp"

namespace vesk::detail {

void inverse_transform_portable(const ToneSamples& samples, CirBins& bins) {
    bins.fill(Complex{});
    for (std::size_t k = 0; k < tone_count; ++k)
        bins[tone_positions[k]] = samples[k];

    std::span<Complex, cir_bin_count> y(bins);
    fft_512(y.first<512>());
    fft_512(y.last<512>());
    fft_last_stage<1024>(y);

    for (Complex& c : bins) {
        c.re *= cir_scale;
        c.im *= cir_scale;
    }
}

void inverse_transform(const ToneSamples& samples, CirBins& bins) {
    // When the vectorised form reports false, the portable one fills bins instead.
    if (!inverse_transform_vectorised(samples, bins))
        inverse_transform_portable(samples, bins);
}

}  // namespace vesk::detail
