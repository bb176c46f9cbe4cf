#pragma once

#include <span>

#include "vesk/ranging/types/meta.hpp"

namespace vesk {

// |z|: hypot of the two parts in double precision, rounded to f32. Every
// result is bit for bit that of (float)std::hypot((double)re, (double)im),
// special values included.
float magnitude(Complex z);

// magnitude() of every value of `values` into `out` (same length), faster
// than one call per value.
void magnitudes(std::span<const Complex> values, std::span<float> out);

}  // namespace vesk
