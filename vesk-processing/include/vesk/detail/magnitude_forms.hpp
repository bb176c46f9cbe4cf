#pragma once

// The vector forms behind magnitudes(), for its tests and benchmarks, not
// for users of the library.

#include <cstddef>
#include <span>

#include "vesk/ranging/types/meta.hpp"

namespace vesk::detail {

// Each fills `out` for the leading values it takes, a multiple of four, and
// returns how many it took: none where this CPU or build lacks its
// instructions. Every result has the bits of magnitude().
std::size_t magnitudes_avx(std::span<const Complex> values, std::span<float> out);
std::size_t magnitudes_sse2(std::span<const Complex> values, std::span<float> out);

}  // namespace vesk::detail
