/*
 * Combines the one-way distances of the two directions of one measurement into a two-way distance.
 * The first result waits in the slot. A partner with the same measurement id, lower bound and
 * interval is summed with it; the sum is wrapped once toward the range of plus or minus interval
 * and then halved. The pool routes only one-way results, opening a slot when none can take them.
 */
#include "vesk/ranging/blocks/temporal_ranging.hpp"

#include "vesk/invariant.hpp"

namespace vesk {

bool TemporalRanging::can_consume(const OneWayRangingResult& result) const {
    return !matching_reference || matches_reverse_direction(result.meta, matching_reference->meta);
}

Result<TwoWayRangingResult> TemporalRanging::consume(const OneWayRangingResult& result) {
    VESK_ASSERT(can_consume(result), "self.can_consume(&one_way_result)");
    if (!matching_reference)
        matching_reference = MatchingReference{result.meta};

    if (!one_way_result) {
        one_way_result = result;
        return fail(kind::NoOutput{});
    }
    const OneWayRangingResult& stored = *one_way_result;
    // A mismatch keeps the stored result in place and the slot bound.
    if (stored.meta.measurement_id != result.meta.measurement_id)
        return fail(kind::Mismatch{});
    // Results that callers supply may come from another configuration: the
    // two cannot be combined, and the waiting result keeps its slot for a
    // proper partner.
    if (!(stored.distance.lower_bound == result.distance.lower_bound) ||
        !(stored.distance.interval == result.distance.interval))
        return fail(kind::Mismatch{});

    const float interval = result.distance.interval.value;
    float d = stored.distance.value.value + result.distance.value.value;
    // The sum moves by 2*interval at most once: with interval 10, 15 becomes -5 and -25 becomes
    // -5, but 35 only reaches 15.
    if (d > interval) {
        d = d - 2.0f * interval;
    } else if (d < -interval) {
        d = d + 2.0f * interval;
    }

    // Transceivers ordered by id; on equal ids the newer result's comes first.
    const bool stored_first = stored.meta.transceivers[0].id < result.meta.transceivers[0].id;
    const OneWayRangingResult& first = stored_first ? stored : result;
    const OneWayRangingResult& second = stored_first ? result : stored;
    TwoWayRangingResult out;
    out.meta.transceivers = {first.meta.transceivers[0], second.meta.transceivers[0]};
    out.meta.measurement_id = result.meta.measurement_id;
    out.distance = Length(0.5f * d);
    two_way_result = out;
    return out;
}

Result<TwoWayRangingResult> TemporalRangingPool::consume(const RangingResult& input) {
    const auto* result = std::get_if<OneWayRangingResult>(&input);
    // Any other variant stops the program instead of returning an error.
    if (result == nullptr)
        stop_with_message("Unsupported ranging result type.");
    auto slot = select_or_open(
        slots, [&](const TemporalRanging& s) { return s.can_consume(*result); },
        [] { return TemporalRanging{}; });
    if (!slot)
        return std::unexpected(slot.error());
    Result<TwoWayRangingResult> out = slots[*slot].consume(*result);
    if (out)
        release_slot(slots, *slot);
    return out;
}

}  // namespace vesk
