/*
 * Turns a two-way spectrum into a ranging result by transforming it into a channel impulse
 * response and handing that to a result finder built from `config`. When `out` is given, the
 * spectrum, the impulse response and the finder's magnitudes are also kept in its arrays.
 */
#include "vesk/ranging/flows/spectral_ranging.hpp"

#include "vesk/ranging/blocks/basic_transformer.hpp"
#include "vesk/ranging/blocks/result_finder.hpp"

namespace vesk::spectral_ranging_detail {

Result<RangingResult> range(const ResultFinderConfig& config, const TwoWaySpectrum& spectrum,
                            SpectralRangingWithIntermediates* out) {
    if (out) {
        out->spectra.emplace_back(spectrum);
        // The CIR is made in its place in the array.
        ChannelImpulseResponse& cir = out->cirs.emplace_back();
        if (Result<void> made = BasicTransformer{}.consume_into(spectrum, cir); !made) {
            // A failed transform leaves no CIR entry behind, but the spectrum stays recorded in
            // `out->spectra`.
            out->cirs.pop_back();
            return std::unexpected(std::move(made.error()));
        }
        return ResultFinder{config}.consume(cir, out->magnitudes.emplace_back());
    }
    Result<ChannelImpulseResponse> cir = BasicTransformer{}.consume(spectrum);
    if (!cir)
        return std::unexpected(std::move(cir.error()));
    return ResultFinder{config}.consume(*cir);
}

}  // namespace vesk::spectral_ranging_detail
