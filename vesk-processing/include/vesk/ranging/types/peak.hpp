#pragma once

#include <cstdint>

#include "vesk/ranging/types/meta.hpp"

namespace vesk {

// Index is std::uint64_t for whole-bin candidates, float for search results.
template <class Index>
struct Peak {
    PeakType peak_type = PeakType::Maximum;
    float value = 0.0f;
    Index index{};

    friend constexpr bool operator==(const Peak&, const Peak&) = default;
};

using BinPeak = Peak<std::uint64_t>;
using FractionalPeak = Peak<float>;

}  // namespace vesk
