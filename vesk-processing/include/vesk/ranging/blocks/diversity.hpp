#pragma once

#include <boost/container/static_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vesk/block_pool.hpp"
#include "vesk/error.hpp"
#include "vesk/ranging/types/meta.hpp"
#include "vesk/ranging/types/ranging_result.hpp"

namespace vesk {

// One slot: collects the two-way distances of one measurement and emits
// their mean.
struct Diversity {
    static constexpr std::size_t max_distances = 4;

    struct Config {
        // The mean is emitted after this many distances (0 and 1 alike), at
        // most after max_distances.
        std::uint64_t distance_count = 0;

        friend constexpr bool operator==(const Config&, const Config&) = default;
    };

    boost::container::static_vector<float, max_distances> distances_m;
    std::optional<DiversityResult> diversity_result;
    std::optional<MatchingReference> matching_reference;
    Config config;

    Diversity() = default;
    explicit Diversity(Config c) : config(c) {}

    // Only the measurement id counts; transceivers take no part.
    bool can_consume(const TwoWayRangingResult& result) const;

    // NoOutput until enough distances are in; then the result with the mean.
    Result<DiversityResult> consume(const TwoWayRangingResult& result);

    friend bool operator==(const Diversity&, const Diversity&) = default;
};

struct DiversityPool {
    static constexpr std::size_t capacity = 4;

    SlotVector<Diversity, capacity> slots;

    // A new slot copies `config`; the slot is released once it emits.
    Result<DiversityResult> consume(const TwoWayRangingResult& result, Diversity::Config config);

    void reset() { slots.clear(); }
};

}  // namespace vesk
