#pragma once

#include <boost/container/static_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "vesk/error.hpp"
#include "vesk/ranging/blocks/preprocessor.hpp"
#include "vesk/ranging/blocks/result_finder_config.hpp"
#include "vesk/ranging/blocks/spectral_ranging.hpp"
#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/ranging_result.hpp"
#include "vesk/ranging/types/spectrum.hpp"
#include "vesk/ranging/types/step.hpp"

namespace vesk {

using SpectralRangingInput = std::variant<OneWaySpectrum, TwoWaySpectrum, FrequencyOffset, Step>;
using SpectralRangingOutput = std::variant<OneWaySpectrum, TwoWaySpectrum, RangingResult>;

// How far an input travels along the chain. Only the first two values are
// tested for; any other value runs the whole chain.
enum class SrSelect : std::uint32_t {
    SrOneWaySpectrum = 0,
    SrTwoWaySpectrum = 1,
    SrRangingResult = 2,
};

// A spectrum as handed to the basic transformer; the alternative is its kind.
using TransformedSpectrum = std::variant<OneWaySpectrum, TwoWaySpectrum>;

// consume_with_intermediates hands back what the transformer saw and made,
// and the magnitudes of each CIR's bins that the result finder measured (for
// normalise_to_peak): at most one of each per call, so fixed-capacity arrays
// spare the heap.
struct SpectralRangingWithIntermediates {
    Result<RangingResult> result;
    boost::container::static_vector<TransformedSpectrum, 1> spectra;
    boost::container::static_vector<ChannelImpulseResponse, 1> cirs;
    // Those of cirs, in the same order; {} lets a brace initialiser leave it out.
    boost::container::static_vector<CirMagnitudes, 1> magnitudes{};
};

namespace spectral_ranging_detail {
// Transformer, then result finder. With `out`, records their input and output.
Result<RangingResult> range(const ResultFinderConfig& config, const TwoWaySpectrum& spectrum,
                            SpectralRangingWithIntermediates* out = nullptr);
}  // namespace spectral_ranging_detail

// Preprocessor, spectral ranging, basic transformer, result finder. The
// library's own flows have two preprocessor slots; a flow fed only with
// spectra needs none.
template <std::size_t PreprocessorSlots = 2>
struct SpectralRangingFlow {
    ResultFinderConfig result_finder;
    PreprocessorPool<PreprocessorSlots> preprocessors;
    SpectralRangingPool spectral_ranging;

    SpectralRangingFlow() = default;
    SpectralRangingFlow(const ResultFinderConfig& finder, float frequency_step)
        : result_finder(finder), preprocessors(Preprocessor::Config{frequency_step}) {}

    // The library's configuration: distances are not unwrapped below zero.
    static SpectralRangingFlow create(float frequency_step, float distance_offset) {
        return SpectralRangingFlow(make_result_finder_config(distance_offset, 0.0f), frequency_step);
    }

    // NoOutput: the input was absorbed and nothing is due yet.
    Result<SpectralRangingOutput> consume(const SpectralRangingInput& input, SrSelect select) {
        OneWaySpectrum preprocessed;
        const OneWaySpectrum* one_way = std::get_if<OneWaySpectrum>(&input);
        const TwoWaySpectrum* two_way = std::get_if<TwoWaySpectrum>(&input);
        if (const Step* step = std::get_if<Step>(&input)) {
            Result<OneWaySpectrum> r = preprocessors.consume(PreprocessorInput(*step));
            if (!r)
                return std::unexpected(std::move(r.error()));
            preprocessed = *r;
            one_way = &preprocessed;
        } else if (const FrequencyOffset* offset = std::get_if<FrequencyOffset>(&input)) {
            Result<OneWaySpectrum> r = preprocessors.consume(PreprocessorInput(*offset));
            if (!r)
                return std::unexpected(std::move(r.error()));
            preprocessed = *r;
            one_way = &preprocessed;
        }

        if (select == SrSelect::SrOneWaySpectrum) {
            if (one_way)
                return SpectralRangingOutput(*one_way);
            return SpectralRangingOutput(*two_way);
        }

        TwoWaySpectrum combined;
        if (one_way) {
            Result<TwoWaySpectrum> r = spectral_ranging.consume(*one_way);
            if (!r)
                return std::unexpected(std::move(r.error()));
            combined = *r;
        } else {
            combined = spectral_ranging.consume(*two_way);
        }
        if (select == SrSelect::SrTwoWaySpectrum)
            return SpectralRangingOutput(combined);

        Result<RangingResult> result = spectral_ranging_detail::range(result_finder, combined);
        if (!result)
            return std::unexpected(std::move(result.error()));
        return SpectralRangingOutput(*result);
    }

    // For a complete two-way spectrum: the whole chain, with the transformer's
    // input and output. Allocates nothing.
    SpectralRangingWithIntermediates consume_with_intermediates(const TwoWaySpectrum& spectrum) {
        SpectralRangingWithIntermediates out{fail(kind::NoOutput{}), {}, {}};
        const TwoWaySpectrum combined = spectral_ranging.consume(spectrum);
        out.result = spectral_ranging_detail::range(result_finder, combined, &out);
        return out;
    }

    // Drops every partly assembled spectrum and waiting half; the configuration stays.
    void reset() {
        preprocessors.reset();
        spectral_ranging.reset();
    }
};

}  // namespace vesk
