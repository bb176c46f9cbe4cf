#pragma once

// The slot bookkeeping that every block pool of the library shares: one slot
// per measurement in flight, kept in a fixed-capacity vector, bound to the Meta
// of its first input and released when it emits.

#include <boost/container/static_vector.hpp>
#include <cstddef>
#include <utility>

#include "vesk/error.hpp"
#include "vesk/ranging/types/meta.hpp"

namespace vesk {

template <class Slot, std::size_t Capacity>
using SlotVector = boost::container::static_vector<Slot, Capacity>;

// Select-or-open: the first slot that `usable` accepts is used; otherwise a
// slot made by `open` is appended while there is room. A full pool without a
// usable slot is left unchanged. Returns the index of the chosen slot.
template <class Slot, std::size_t Capacity, class Usable, class Open>
Result<std::size_t> select_or_open(SlotVector<Slot, Capacity>& slots, Usable&& usable, Open&& open) {
    if constexpr (Capacity == 0)
        return fail(kind::NoUsableProcessor{});
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (usable(std::as_const(slots[i])))
            return i;
    }
    if (slots.size() >= Capacity)
        return fail(kind::NoUsableProcessor{});
    slots.push_back(open());
    return slots.size() - 1;
}

// Removes a slot that has emitted; the last slot moves into its place.
template <class Slot, std::size_t Capacity>
void release_slot(SlotVector<Slot, Capacity>& slots, std::size_t index) {
    if constexpr (Capacity == 0)
        return;
    if (index + 1 != slots.size())
        slots[index] = std::move(slots.back());
    slots.pop_back();
}

// A measurement is identified by ids only: group_id and antenna positions
// never take part in matching.
constexpr bool same_transceiver(const Transceiver& a, const Transceiver& b) {
    return a.id == b.id && a.antenna.id == b.antenna.id;
}

// The input lists the transceivers in the reference's order.
constexpr bool matches_same_direction(const Meta& input, const Meta& reference) {
    return input.measurement_id == reference.measurement_id &&
           same_transceiver(input.transceivers[0], reference.transceivers[0]) &&
           same_transceiver(input.transceivers[1], reference.transceivers[1]);
}

// The input is the other half of the exchange: its transceivers crosswise.
constexpr bool matches_reverse_direction(const Meta& input, const Meta& reference) {
    return input.measurement_id == reference.measurement_id &&
           same_transceiver(input.transceivers[0], reference.transceivers[1]) &&
           same_transceiver(input.transceivers[1], reference.transceivers[0]);
}

}  // namespace vesk
