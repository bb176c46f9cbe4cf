/*
 * Averages the two-way distances of one measurement. Each Diversity binds to the first result's
 * meta, keeps every distance and reports their mean once it holds config.distance_count or
 * max_distances of them, whichever comes first. DiversityPool routes a result to a slot that takes
 * it, or opens one, and releases the slot once it yields.
 */
#include "vesk/ranging/blocks/diversity.hpp"

#include "vesk/invariant.hpp"

namespace vesk {

bool Diversity::can_consume(const TwoWayRangingResult& result) const {
    return !matching_reference || matching_reference->meta.measurement_id == result.meta.measurement_id;
}

Result<DiversityResult> Diversity::consume(const TwoWayRangingResult& result) {
    VESK_ASSERT(can_consume(result), "self.can_consume(&two_way_result)");
    if (!matching_reference)
        matching_reference = MatchingReference{result.meta};
    if (!diversity_result)
        diversity_result = DiversityResult{.meta = result.meta, .distance = std::nullopt};

    distances_m.push_back(result.distance.value);
    const std::uint64_t n = distances_m.size();
    // With distance_count 3, the first two calls return NoOutput and the third gives (d1 + d2 +
    // d3) / 3.
    if (n < max_distances && n < config.distance_count)
        return fail(kind::NoOutput{});

    // -0.0 is the neutral start, so the mean of one value is that value.
    float sum = -0.0f;
    for (float d : distances_m)
        sum = sum + d;
    diversity_result->distance = Length(sum / static_cast<float>(n));
    return *diversity_result;
}

Result<DiversityResult> DiversityPool::consume(const TwoWayRangingResult& result, Diversity::Config config) {
    auto slot = select_or_open(
        slots, [&](const Diversity& s) { return s.can_consume(result); }, [&] { return Diversity(config); });
    if (!slot)
        return std::unexpected(slot.error());
    Result<DiversityResult> out = slots[*slot].consume(result);
    if (out)
        release_slot(slots, *slot);
    return out;
}

}  // namespace vesk
