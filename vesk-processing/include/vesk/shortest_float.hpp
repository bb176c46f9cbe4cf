#pragma once

// Shortest round-trip decimal form of floats and doubles, shared by the debug
// form (float, plain from 1e-4) and the CSV writer (double, plain from 1e-5).
//
// Layout of format_shortest / append_shortest:
//   - the fewest significant digits that read back to the same bits;
//   - plain notation for magnitudes in [plain_lower_bound, 1e16), with at
//     least one digit after the point: "1.0", "0.5", "300000000.0", "0.000125";
//   - exponent notation otherwise, letter e, no plus sign, no ".0" for a single
//     digit: "1e16", "1.234e16", "2.5e-7", "1e-45";
//   - zero is always plain: "0.0", and "-0.0" for negative zero;
//   - "NaN" (whatever its sign bit), "inf", "-inf".
// The bounds are compared in the value's own precision (a float against
// float(plain_lower_bound) and float(1e16)), so the float nearest to 1e-4 prints
// as "0.0001". A plain_lower_bound of 0 (or NaN) never gives small values the
// exponent form.
//
//   debug form:  format_shortest(x_f32, debug_plain_lower_bound)
//   CSV:         format_shortest(x_f64, csv_plain_lower_bound)
// Mixing a float value with a double bound does not compile (ambiguous): the
// precision of the digits must be chosen on purpose.

#include <array>
#include <string>

namespace vesk {

inline constexpr float debug_plain_lower_bound = 1e-4f;
inline constexpr double csv_plain_lower_bound = 1e-5;

// The significant digits of a finite magnitude: value = 0.d1d2…dn × 10^point.
// No leading or trailing zeros, except zero itself: digits "0", point 1.
struct ShortestDigits {
    std::array<char, 17> digits{};  // a double needs at most 17
    int count = 0;
    int point = 0;
};

// The sign is ignored; the value must be finite.
ShortestDigits shortest_digits(float value);
ShortestDigits shortest_digits(double value);

std::string format_shortest(float value, float plain_lower_bound);
std::string format_shortest(double value, double plain_lower_bound);

void append_shortest(std::string& out, float value, float plain_lower_bound);
void append_shortest(std::string& out, double value, double plain_lower_bound);

}  // namespace vesk
