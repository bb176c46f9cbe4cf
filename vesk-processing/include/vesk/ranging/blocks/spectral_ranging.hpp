#pragma once

#include <cstddef>
#include <optional>

#include "vesk/block_pool.hpp"
#include "vesk/error.hpp"
#include "vesk/ranging/types/meta.hpp"
#include "vesk/ranging/types/spectrum.hpp"

namespace vesk {

// One slot: pairs the two one-way halves of a measurement into a two-way spectrum.
struct SpectralRanging {
    std::optional<TwoWaySpectrum> two_way_spectrum;
    std::optional<MatchingReference> matching_reference;

    // A bound slot takes only the reverse direction of its first half.
    bool can_consume(const OneWaySpectrum& spectrum) const;
    bool can_consume(const TwoWaySpectrum& spectrum) const;

    // NoOutput for the first half; the combined spectrum for the second.
    Result<TwoWaySpectrum> consume(const OneWaySpectrum& spectrum);
    // A complete spectrum passes straight through.
    TwoWaySpectrum consume(const TwoWaySpectrum& spectrum);

    friend bool operator==(const SpectralRanging&, const SpectralRanging&) = default;
};

struct SpectralRangingPool {
    static constexpr std::size_t capacity = 1;

    SlotVector<SpectralRanging, capacity> slots;

    // The slot is released once it emits.
    Result<TwoWaySpectrum> consume(const OneWaySpectrum& spectrum);
    // Stops the program while a half is waiting: callers never mix the two.
    TwoWaySpectrum consume(const TwoWaySpectrum& spectrum);

    void reset() { slots.clear(); }
};

}  // namespace vesk
