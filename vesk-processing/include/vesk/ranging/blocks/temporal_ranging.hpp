#pragma once

#include <cstddef>
#include <optional>

#include "vesk/block_pool.hpp"
#include "vesk/error.hpp"
#include "vesk/ranging/types/meta.hpp"
#include "vesk/ranging/types/ranging_result.hpp"

namespace vesk {

// One slot: pairs the two one-way results of a measurement, one per
// direction, into a two-way distance.
struct TemporalRanging {
    std::optional<TwoWayRangingResult> two_way_result;
    std::optional<OneWayRangingResult> one_way_result;
    std::optional<MatchingReference> matching_reference;

    // A bound slot takes only the reverse direction of its first result.
    bool can_consume(const OneWayRangingResult& result) const;

    // NoOutput for the first result; the two-way result for its partner.
    // A partner of another measurement gives Mismatch, one whose lower bound
    // or interval differs from the waiting result's gives Mismatch too; both
    // leave the slot unchanged.
    Result<TwoWayRangingResult> consume(const OneWayRangingResult& result);

    friend bool operator==(const TemporalRanging&, const TemporalRanging&) = default;
};

struct TemporalRangingPool {
    static constexpr std::size_t capacity = 1;

    SlotVector<TemporalRanging, capacity> slots;

    // The slot is released once it emits. Only one-way results may enter:
    // a two-way one stops the program.
    Result<TwoWayRangingResult> consume(const RangingResult& result);

    void reset() { slots.clear(); }
};

}  // namespace vesk
