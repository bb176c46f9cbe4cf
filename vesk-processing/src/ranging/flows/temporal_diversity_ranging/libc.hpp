#pragma once

// The entry points of the temporal-diversity flow's C interface before their
// answers are reduced to C values: a refused input keeps its reason here.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ranging/flows/libc.hpp"
#include "vesk/ranging/flows/temporal_diversity_ranging.hpp"

namespace vesk::libc {

inline constexpr std::string_view not_transceiver_result_data = "Input is not TransceiverResultData.";

// The flow's output for one record, or why there is none.
Answer<TemporalDiversityRangingOutput> tdr_consume_step(TemporalDiversityRangingFlow& flow,
                                                        const StepRecord& record, TdrSelect output_select);

// The flow's output for one TransceiverResultData message, or why there is none.
Answer<TemporalDiversityRangingOutput> tdr_consume_transceiver_result(TemporalDiversityRangingFlow& flow,
                                                                      std::span<const std::uint8_t> message);

RawToneListOutcome tdr_consume_raw_tone_list(TemporalDiversityRangingFlow& flow, const std::uint8_t* data,
                                             std::size_t length, float* distances);

}  // namespace vesk::libc
