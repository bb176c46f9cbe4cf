#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "vesk/block_pool.hpp"
#include "vesk/error.hpp"
#include "vesk/ranging/types/meta.hpp"
#include "vesk/ranging/types/spectrum.hpp"
#include "vesk/ranging/types/step.hpp"

namespace vesk {

using PreprocessorInput = std::variant<Step, FrequencyOffset>;

const Meta& input_meta(const PreprocessorInput& input);

// A mode-3 step whose tone lies outside the spectrum cannot be stored; it is
// refused before any slot is touched.
bool has_storable_tone(const PreprocessorInput& input);

// One slot: assembles the one-way spectrum of one exchange, tone by tone.
struct Preprocessor {
    struct Config {
        float frequency_step = 0.0f;  // hertz

        friend constexpr bool operator==(const Config&, const Config&) = default;
    };

    std::uint64_t mode_count = 0;
    std::optional<FrequencyOffset> frequency_offset;
    std::optional<OneWaySpectrum> channel_spectrum;
    std::optional<MatchingReference> matching_reference;
    std::optional<float> reference_timestamp;  // seconds
    Config config;

    Preprocessor() = default;
    // A newly opened slot: unbound, empty, with the pool's configuration.
    explicit Preprocessor(Config c) : config(c) {}

    bool can_consume(const PreprocessorInput& input) const;

    // NoOutput while the exchange is incomplete; the spectrum on its final step.
    Result<OneWaySpectrum> consume(const PreprocessorInput& input);

    friend bool operator==(const Preprocessor&, const Preprocessor&) = default;
};

template <std::size_t Capacity>
struct PreprocessorPool {
    SlotVector<Preprocessor, Capacity> slots;
    Preprocessor::Config config;

    PreprocessorPool() = default;
    explicit PreprocessorPool(Preprocessor::Config c) : config(c) {}

    Result<OneWaySpectrum> consume(const PreprocessorInput& input) {
        if (!has_storable_tone(input))
            return fail(kind::InvalidData{});
        const Meta& meta = input_meta(input);
        // An unbound slot matches nothing here; every slot is bound by its first input.
        auto slot = select_or_open(
            slots,
            [&](const Preprocessor& p) {
                return p.matching_reference && matches_same_direction(meta, p.matching_reference->meta);
            },
            [&] { return Preprocessor(config); });
        if (!slot)
            return std::unexpected(slot.error());
        Result<OneWaySpectrum> out = slots[*slot].consume(input);
        if (out)
            release_slot(slots, *slot);
        return out;
    }

    void reset() { slots.clear(); }
};

}  // namespace vesk
