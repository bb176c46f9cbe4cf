/*
 * Value types shared by every ranging stage: complex samples, transceiver descriptions and the
 * Meta that names a measurement. Block slots keep the Meta of their first input in a
 * MatchingReference and test later inputs against it. The Diversity slot compares only
 * measurement_id. All types compare member by member.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vesk/ranging/types/quantity.hpp"

namespace vesk {

// One I/Q sample in f32; magnitude() gives its modulus through a double-precision hypot.
struct Complex {
    float re = 0.0f;
    float im = 0.0f;

    friend constexpr bool operator==(const Complex&, const Complex&) = default;
};

struct Position {
    Length x;
    Length y;
    Length z;

    friend constexpr bool operator==(const Position&, const Position&) = default;
};

struct Antenna {
    std::uint8_t id = 0;
    std::optional<Position> position;

    friend constexpr bool operator==(const Antenna&, const Antenna&) = default;
};

struct Transceiver {
    std::uint64_t id = 0;
    Antenna antenna;
    std::uint64_t group_id = 0;

    friend constexpr bool operator==(const Transceiver&, const Transceiver&) = default;
};

struct Meta {
    std::array<Transceiver, 2> transceivers{};
    std::uint32_t measurement_id = 0;

    friend constexpr bool operator==(const Meta&, const Meta&) = default;
};

// Binds one block slot to the measurement of its first input.
struct MatchingReference {
    Meta meta;

    friend constexpr bool operator==(const MatchingReference&, const MatchingReference&) = default;
};

// Tells find_peak whether to take the largest or the smallest absolute value.
enum class PeakType : std::uint8_t { Minimum = 0, Maximum = 1 };

enum class Role : std::uint8_t { Initiator = 0, Reflector = 1 };

}  // namespace vesk
