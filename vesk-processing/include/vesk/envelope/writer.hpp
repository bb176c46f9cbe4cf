#pragma once

#include <cstdint>
#include <vector>

#include "vesk/error.hpp"
#include "vesk/ranging/types/ranging_result.hpp"
#include "vesk/ranging/types/spectrum.hpp"

namespace vesk {

// Each writer builds a fresh message whose root envelope holds one member and
// returns it in the standard stream framing; with `encode_frame` the bytes are
// COBS-encoded (no zero delimiter appended).

// Member 5. A spectrum without base frequency gives InvalidData.
Result<std::vector<std::uint8_t>> write_one_way_spectrum(const OneWaySpectrum& spectrum, bool encode_frame);
// Member 27; the state is not written. Without base frequency: InvalidData.
Result<std::vector<std::uint8_t>> write_two_way_spectrum(const TwoWaySpectrum& spectrum, bool encode_frame);
// Member 7.
Result<std::vector<std::uint8_t>> write_two_way_ranging_result(const TwoWayRangingResult& result,
                                                               bool encode_frame);
// Member 23; the lower bound is not carried.
Result<std::vector<std::uint8_t>> write_one_way_ranging_result(const OneWayRangingResult& result,
                                                               bool encode_frame);
// Member 34. A result without distance gives InvalidData.
Result<std::vector<std::uint8_t>> write_diversity_result(const DiversityResult& result, bool encode_frame);

// Hertz to the wire's fixed point (x 2^24, an f32 product), truncated toward
// zero and saturated; NaN gives 0.
std::int64_t hertz_to_fixed_point(float hertz);

}  // namespace vesk
