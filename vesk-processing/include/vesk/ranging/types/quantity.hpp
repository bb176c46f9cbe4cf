#pragma once

// Physical quantities: one f32 each, held in the base unit.

namespace vesk {

template <class Tag>
struct Quantity {
    float value = 0.0f;

    constexpr Quantity() = default;
    constexpr explicit Quantity(float v) : value(v) {}

    friend constexpr Quantity operator+(Quantity a, Quantity b) { return Quantity(a.value + b.value); }
    friend constexpr Quantity operator-(Quantity a, Quantity b) { return Quantity(a.value - b.value); }
    friend constexpr Quantity operator*(Quantity a, float b) { return Quantity(a.value * b); }
    friend constexpr Quantity operator*(float a, Quantity b) { return Quantity(a * b.value); }
    friend constexpr bool operator==(Quantity a, Quantity b) { return a.value == b.value; }
    friend constexpr bool operator<(Quantity a, Quantity b) { return a.value < b.value; }
};

struct LengthTag {};
struct FrequencyTag {};
struct TimeTag {};

using Length = Quantity<LengthTag>;        // metres, printed "m^1"
using Frequency = Quantity<FrequencyTag>;  // hertz, printed "s^-1"
using Time = Quantity<TimeTag>;            // seconds, printed "s^1"

}  // namespace vesk
