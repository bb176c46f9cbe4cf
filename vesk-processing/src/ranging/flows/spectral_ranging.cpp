#include "vesk/ranging/flows/spectral_ranging.hpp"

#include "vesk/ranging/blocks/basic_transformer.hpp"
#include "vesk/ranging/blocks/result_finder.hpp"

namespace vesk::spectral_ranging_detail {

Result<RangingResult> range(const ResultFinderConfig& config, const TwoWaySpectrum& spectrum,
                            SpectralRangingWithIntermediates* out) {
    if (out)
        out->spectra.emplace_back(spectrum);
    Result<ChannelImpulseResponse> cir = BasicTransformer{}.consume(spectrum);
    if (!cir)
        return std::unexpected(std::move(cir.error()));
    if (out)
        out->cirs.push_back(*cir);
    return ResultFinder{config}.consume(*cir);
}

}  // namespace vesk::spectral_ranging_detail
