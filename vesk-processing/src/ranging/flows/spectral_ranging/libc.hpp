#pragma once

// The entry points of the spectral-ranging flow's C interface before their
// answers are reduced to C values: a refused input keeps its reason here.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ranging/flows/libc.hpp"
#include "vesk/ranging/flows/spectral_ranging.hpp"

namespace vesk::libc {

// The flow behind the C interface: two preprocessor slots.
using CSpectralRangingFlow = SpectralRangingFlow<2>;

inline constexpr std::string_view not_tone_sequence_data = "Input is not ToneSequenceData.";

// The flow's output for one record, or why there is none.
Answer<SpectralRangingOutput> sr_consume_step(CSpectralRangingFlow& flow, const StepRecord& record,
                                              SrSelect output_select);

// The flow's output for one ToneSequenceData message, or why there is none.
Answer<SpectralRangingOutput> sr_consume_tone_sequence(CSpectralRangingFlow& flow,
                                                       std::span<const std::uint8_t> message);

RawToneListOutcome sr_consume_raw_tone_list(CSpectralRangingFlow& flow, const std::uint8_t* data,
                                            std::size_t length, float* distances);

}  // namespace vesk::libc
