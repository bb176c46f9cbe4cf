/*
 * Runs the temporal-diversity ranging flow. A step goes through the preprocessors, a transform
 * into a channel impulse response and a result finder to give a one-way result; a one-way result
 * can also come in directly. Unless only the one-way result is selected, that result is paired
 * into a two-way result and passed to the diversity stage with the configured distance count.
 * Frequency offsets only update the preprocessors.
 */
#include "vesk/ranging/flows/temporal_diversity_ranging.hpp"

#include "vesk/invariant.hpp"
#include "vesk/ranging/blocks/basic_transformer.hpp"
#include "vesk/ranging/blocks/result_finder.hpp"

namespace vesk {

TemporalDiversityRangingFlow::TemporalDiversityRangingFlow(float frequency_step, float distance_offset,
                                                           std::uint64_t distance_count)
    : result_finder(make_result_finder_config(distance_offset, 0.0f)),
      preprocessors(Preprocessor::Config{frequency_step}),
      diversity_config{distance_count} {}

Result<TemporalDiversityRangingOutput> TemporalDiversityRangingFlow::consume(
    const TemporalDiversityRangingInput& input, TdrSelect output_select) {
    RangingResult one_way;
    // A frequency offset only feeds the preprocessors. They must answer with an error, NoOutput
    // among them, which is passed on; a spectrum here stops the process.
    if (const auto* offset = std::get_if<FrequencyOffset>(&input)) {
        Result<OneWaySpectrum> out = preprocessors.consume(*offset);
        if (out)
            stop_with_message(
                "internal error: entered unreachable code: No output expected from frequency offset "
                "consumption.");
        return std::unexpected(out.error());
    } else if (const auto* step = std::get_if<Step>(&input)) {
        Result<OneWaySpectrum> spectrum = preprocessors.consume(*step);
        if (!spectrum)
            return std::unexpected(spectrum.error());
        Result<ChannelImpulseResponse> cir = BasicTransformer{}.consume(*spectrum);
        if (!cir)
            return std::unexpected(cir.error());
        one_way = ResultFinder{result_finder}.consume(*cir);
    } else {
        one_way = std::get<RangingResult>(input);
    }

    // The one-way result is returned before the temporal and diversity stages see it, so their
    // state stays as it was.
    if (output_select == TdrSelect::TdrOneWayRangingResult)
        return one_way;

    Result<TwoWayRangingResult> two_way = temporal_ranging.consume(one_way);
    if (!two_way)
        return std::unexpected(two_way.error());
    // The diversity stage sees only two-way results that the temporal stage produced. A temporal
    // error returns early and leaves the diversity state unchanged.
    Result<DiversityResult> mean = diversity.consume(*two_way, diversity_config);
    if (!mean)
        return std::unexpected(mean.error());
    return *mean;
}

// Only the three stateful stages are cleared. The result-finder config and the diversity config
// stay as they were constructed.
void TemporalDiversityRangingFlow::reset() {
    preprocessors.reset();
    temporal_ranging.reset();
    diversity.reset();
}

}  // namespace vesk
