#pragma once

#include <optional>
#include <variant>

#include "vesk/ranging/types/meta.hpp"

namespace vesk {

struct UnwrappedDistance {
    Length value;
    Length lower_bound;  // distances below it lie one interval further
    Length interval;     // unambiguous range of the measurement

    friend constexpr bool operator==(const UnwrappedDistance&, const UnwrappedDistance&) = default;
};

struct OneWayRangingResult {
    Meta meta;
    UnwrappedDistance distance;

    friend constexpr bool operator==(const OneWayRangingResult&, const OneWayRangingResult&) = default;
};

struct TwoWayRangingResult {
    Meta meta;
    Length distance;

    friend constexpr bool operator==(const TwoWayRangingResult&, const TwoWayRangingResult&) = default;
};

struct DiversityResult {
    Meta meta;
    std::optional<Length> distance;  // absent while still collecting

    friend constexpr bool operator==(const DiversityResult&, const DiversityResult&) = default;
};

// Output of the result finder: one-way or two-way, by the CIR's kind.
using RangingResult = std::variant<OneWayRangingResult, TwoWayRangingResult>;

}  // namespace vesk
