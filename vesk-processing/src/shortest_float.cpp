/*
 * Formats floats and doubles with the fewest digits that read back to the same value. digits_of
 * takes the scientific output of std::to_chars apart into significant digits and a decimal-point
 * position. append handles NaN, the sign, infinity and zero itself, then lays the digits out
 * either plainly or with an exponent, depending on the magnitude and the caller's lower bound.
 */
#include "vesk/shortest_float.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "vesk/invariant.hpp"

namespace vesk {

namespace {

// std::to_chars without a precision gives the shortest round-trip digits; its
// scientific layout ("d.ddde+XX") is only taken apart here.
template <class T>
ShortestDigits digits_of(T value) {
    VESK_ASSERT(std::isfinite(value), "std::isfinite(value)");
    char buf[40];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    VESK_ASSERT(ec == std::errc{}, "to_chars fits its buffer");

    ShortestDigits d;
    const char* p = buf;
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.')
            continue;
        VESK_ASSERT(d.count < static_cast<int>(d.digits.size()), "at most 17 significant digits");
        d.digits[static_cast<std::size_t>(d.count++)] = *p;
    }
    VESK_ASSERT(p != end && d.count > 0, "to_chars gives a mantissa and an exponent");
    ++p;  // 'e'
    if (p != end && *p == '+')
        ++p;
    int exponent = 0;
    const auto parsed = std::from_chars(p, end, exponent);
    VESK_ASSERT(parsed.ec == std::errc{} && parsed.ptr == end, "to_chars exponent reads back");

    // Trailing zeros are dropped, but one digit is always kept: "1.0e+02" gives the digits "1".
    while (d.count > 1 && d.digits[static_cast<std::size_t>(d.count - 1)] == '0')
        --d.count;
    // The point counts the digits before the decimal point: 1.25e+02 gives point 3, and 1.5e-03
    // gives point -2.
    d.point = exponent + 1;
    return d;
}

void layout_plain(std::string& out, const ShortestDigits& d) {
    const std::string_view digits(d.digits.data(), static_cast<std::size_t>(d.count));
    // Traced cases: digits 15 with point -2 give 0.0015, digits 125 with point 1 give 1.25, and
    // digits 1 with point 3 give 100.0.
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += digits;
    } else if (d.point < d.count) {
        out += digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(d.point));
    } else {
        out += digits;
        out.append(static_cast<std::size_t>(d.point - d.count), '0');
        out += ".0";
    }
}

void layout_exponent(std::string& out, const ShortestDigits& d) {
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out.append(d.digits.data() + 1, static_cast<std::size_t>(d.count - 1));
    }
    out += 'e';
    char buf[8];
    // The exponent is point - 1, written without a plus sign or padding, so point -2 with digits
    // 15 comes out as 1.5e-3.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d.point - 1);
    (void)ec;
    out.append(buf, end);
}

template <class T>
void append(std::string& out, T value, T plain_lower_bound) {
    // NaN is checked before the sign, so a negative NaN is also written as plain NaN.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // The sign is also written for negative zero, which gives -0.0.
    if (std::signbit(value))
        out += '-';
    if (std::isinf(value)) {
        out += "inf";
        return;
    }
    if (value == T(0)) {
        out += "0.0";
        return;
    }
    const T magnitude = std::fabs(value);
    // Magnitudes from plain_lower_bound up to, but not including, 1e16 are written plainly;
    // everything else uses the exponent form.
    const bool exponent_form = magnitude < plain_lower_bound || magnitude >= static_cast<T>(1e16);
    const ShortestDigits d = digits_of(magnitude);
    if (exponent_form) {
        layout_exponent(out, d);
    } else {
        layout_plain(out, d);
    }
}

}  // namespace

ShortestDigits shortest_digits(float value) {
    return digits_of(value);
}
ShortestDigits shortest_digits(double value) {
    return digits_of(value);
}

void append_shortest(std::string& out, float value, float plain_lower_bound) {
    append(out, value, plain_lower_bound);
}
void append_shortest(std::string& out, double value, double plain_lower_bound) {
    append(out, value, plain_lower_bound);
}

std::string format_shortest(float value, float plain_lower_bound) {
    std::string out;
    append(out, value, plain_lower_bound);
    return out;
}
std::string format_shortest(double value, double plain_lower_bound) {
    std::string out;
    append(out, value, plain_lower_bound);
    return out;
}

}  // namespace vesk
