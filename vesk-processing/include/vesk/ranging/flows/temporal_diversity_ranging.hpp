#pragma once

#include <cstdint>
#include <variant>

#include "vesk/error.hpp"
#include "vesk/ranging/blocks/diversity.hpp"
#include "vesk/ranging/blocks/preprocessor.hpp"
#include "vesk/ranging/blocks/result_finder_config.hpp"
#include "vesk/ranging/blocks/temporal_ranging.hpp"
#include "vesk/ranging/types/ranging_result.hpp"
#include "vesk/ranging/types/spectrum.hpp"
#include "vesk/ranging/types/step.hpp"

namespace vesk {

// How far an input travels: 0 stops at the one-way result; every other value
// goes on to the diversity result.
enum class TdrSelect : std::uint32_t { TdrOneWayRangingResult = 0, TdrDiversityResult = 1 };

// Only the one-way form of a ranging result is given by the entry points.
using TemporalDiversityRangingInput = std::variant<Step, FrequencyOffset, RangingResult>;

using TemporalDiversityRangingOutput = std::variant<RangingResult, DiversityResult>;

// Steps -> one-way spectrum -> CIR -> one-way result per direction; the two
// directions -> a two-way distance; several of those -> their mean. One
// fixed-size object: nothing allocates.
struct TemporalDiversityRangingFlow {
    static constexpr std::size_t preprocessor_capacity = 2;

    ResultFinderConfig result_finder;
    PreprocessorPool<preprocessor_capacity> preprocessors;
    TemporalRangingPool temporal_ranging;
    DiversityPool diversity;
    Diversity::Config diversity_config;

    TemporalDiversityRangingFlow(float frequency_step, float distance_offset, std::uint64_t distance_count);

    // NoOutput: the input was absorbed and nothing is due yet.
    Result<TemporalDiversityRangingOutput> consume(const TemporalDiversityRangingInput& input,
                                                   TdrSelect output_select);

    // Empties every pool; the configuration stays.
    void reset();
};

}  // namespace vesk
