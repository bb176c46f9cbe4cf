/*
 * Tests shortest float formatting. Each value is printed with the fewest significant digits that
 * read back to the same bits: plainly with a decimal point when its magnitude lies in [lower,
 * 1e16), and in exponent form otherwise. NaN, the infinities and signed zeros have fixed
 * spellings. Fixed tables pin the exact text for floats with debug_plain_lower_bound, which the
 * cases put at 1e-4, and for doubles with csv_plain_lower_bound, which they put at 1e-5.
 * check_round_trip then reads random and boundary bit patterns back with from_chars and shows that
 * no string one digit shorter gives the same value.
 */
#include "vesk/shortest_float.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace vesk {
namespace {

// A float with a double bound (or the reverse) must not pick a precision silently.
template <class V, class B>
concept ShortestCall = requires(V v, B b) {
    // The concept holds only if format_shortest can be called with this value type and this bound
    // type.
    format_shortest(v, b);
};
static_assert(ShortestCall<float, float> && ShortestCall<double, double>);
// A mismatch between value and bound types must not resolve, so the caller has to choose the
// precision.
static_assert(!ShortestCall<float, double> && !ShortestCall<double, float>);

struct FloatCase {
    float value;
    const char* text;
};

TEST(ShortestFloat, DebugFormOfFloats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Plain results always keep a digit after the point ("1.0", "300000000.0"), and exponents
    // carry no '+' and no leading zeros.
    const FloatCase cases[] = {
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {-1.5f, "-1.5"},
        {2.5f, "2.5"},
        {3.0e8f, "300000000.0"},
        {2.402e9f, "2402000000.0"},  // not exact in f32: the shortest digits are padded
        {0.000125f, "0.000125"},
        {0.1f, "0.1"},
        {0.7f, "0.7"},
        {12.25f, "12.25"},
        {16777216.0f, "16777216.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {nan, "NaN"},
        {-nan, "NaN"},
        {inf, "inf"},
        {-inf, "-inf"},
        // lower boundary: the float nearest 1e-4 is plain, the next one down is not
        {1e-4f, "0.0001"},
        {-1e-4f, "-0.0001"},
        {std::nextafter(1e-4f, 0.0f), "9.999999e-5"},
        {1e-5f, "1e-5"},
        {2.5e-7f, "2.5e-7"},
        {-2.5e-7f, "-2.5e-7"},
        // upper boundary
        {1e16f, "1e16"},
        {-1e16f, "-1e16"},
        {std::nextafter(1e16f, 0.0f), "9999999000000000.0"},
        {1.234e16f, "1.234e16"},
        {3.4028235e38f, "3.4028235e38"},
        // denormals and the smallest normal
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::nextafter(std::numeric_limits<float>::min(), 0.0f), "1.1754942e-38"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
    };
    for (const FloatCase& c : cases) {
        // The hex bits in the failure message name the exact value even where its printed text is
        // ambiguous.
        EXPECT_EQ(format_shortest(c.value, debug_plain_lower_bound), c.text)
            << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(c.value);
    }
}

struct DoubleCase {
    double value;
    const char* text;
};

TEST(ShortestFloat, CsvFormOfDoubles) {
    // 1e-5 prints plainly while the double just below it does not, which places the CSV bound at
    // 1e-5. 9999999999999998 is plain because it lies just under 1e16.
    const DoubleCase cases[] = {
        {3.0, "3.0"},
        {0.1, "0.1"},
        {0.00012, "0.00012"},
        {1234.5678, "1234.5678"},
        {1e-5, "0.00001"},
        {std::nextafter(1e-5, 0.0), "9.999999999999999e-6"},
        {1e-7, "1e-7"},
        {-1e-7, "-1e-7"},
        {1.234e16, "1.234e16"},
        {1e16, "1e16"},
        {9999999999999998.0, "9999999999999998.0"},
        {-9999999999999998.0, "-9999999999999998.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
    };
    for (const DoubleCase& c : cases) {
        EXPECT_EQ(format_shortest(c.value, csv_plain_lower_bound), c.text)
            << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(c.value);
    }
}

TEST(ShortestFloat, LowerBoundIsTheCallersChoice) {
    // 5e-5 lies below the debug bound but above the CSV bound, so the same magnitude prints in
    // exponent form in one and plainly in the other.
    EXPECT_EQ(format_shortest(0.00005f, debug_plain_lower_bound), "5e-5");
    EXPECT_EQ(format_shortest(0.00005, csv_plain_lower_bound), "0.00005");
    // A bound of zero makes every nonzero magnitude below 1e16 plain, so 1e-30f is written out
    // with thirty decimal places.
    EXPECT_EQ(format_shortest(1e-30f, 0.0f), "0.000000000000000000000000000001");
    std::string out = "x=";
    // append_shortest adds no separator, so "2.5" followed by "0.25" becomes "x=2.50.25".
    append_shortest(out, 2.5, csv_plain_lower_bound);
    append_shortest(out, 0.25f, debug_plain_lower_bound);
    EXPECT_EQ(out, "x=2.50.25");
}

TEST(ShortestFloat, DigitsAndPoint) {
    // The digits carry no sign or point, and the value is 0.digits × 10^point: "12345" with point
    // 3 is 123.45.
    const ShortestDigits d = shortest_digits(-123.45f);
    EXPECT_EQ(std::string(d.digits.data(), static_cast<std::size_t>(d.count)), "12345");
    EXPECT_EQ(d.point, 3);
    // Zero is the single digit "0" with point 1, and 0.001 is "1" with point -2, that is 0.1 ×
    // 10^-2.
    const ShortestDigits z = shortest_digits(0.0);
    EXPECT_EQ(std::string(z.digits.data(), static_cast<std::size_t>(z.count)), "0");
    EXPECT_EQ(z.point, 1);
    const ShortestDigits s = shortest_digits(0.001);
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.point, -2);
}

// Reading the text back must give the same bits, and no shorter digit string
// may do so (checked by dropping the last digit, rounded both ways, which
// covers every shorter candidate at that length).
template <class T, class Bits>
void check_round_trip(Bits bits, T lower) {
    const T value = std::bit_cast<T>(bits);
    // Any bit pattern is accepted, so NaN and the infinities have to be handled before parsing.
    const std::string text = format_shortest(value, lower);
    if (std::isnan(value)) {
        EXPECT_EQ(text, "NaN");
        return;
    }
    if (std::isinf(value)) {
        EXPECT_EQ(text, value > 0 ? "inf" : "-inf");
        return;
    }
    T back{};
    // The whole text must be consumed and give back identical bits, so the sign of -0.0 must
    // survive the round trip too.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc{}) << text;
    ASSERT_EQ(ptr, text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<Bits>(back), bits) << text;
    EXPECT_EQ(text.find('+'), std::string::npos) << text;
    const bool exponent = text.find('e') != std::string::npos;
    // Zero is always plain. Any other value uses an exponent exactly when its magnitude is below
    // the bound or at least 1e16, with 1e16 rounded to T.
    EXPECT_EQ(exponent, value != 0 && (std::fabs(value) < lower || std::fabs(value) >= T(1e16))) << text;
    if (!exponent) {
        // Plain text must contain a point and must not end in one: "1.0", not "1" or "1.".
        EXPECT_NE(text.find('.'), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
    }

    const ShortestDigits d = shortest_digits(value);
    if (d.count > 1) {
        // Dropping the last digit and then truncating or rounding up gives the two nearest shorter
        // strings; if neither reads back to this value, no shorter one does.
        std::string shorter(d.digits.data(), static_cast<std::size_t>(d.count - 1));
        for (int up = 0; up < 2; ++up) {
            std::string candidate = shorter;
            if (up) {
                // add one in the last kept place
                int i = static_cast<int>(candidate.size()) - 1;
                // The carry turns trailing nines to zeros, and it can add a digit: "99" becomes
                // "100".
                while (i >= 0 && candidate[static_cast<std::size_t>(i)] == '9')
                    candidate[static_cast<std::size_t>(i--)] = '0';
                if (i < 0)
                    candidate.insert(candidate.begin(), '1');
                else
                    ++candidate[static_cast<std::size_t>(i)];
            }
            // When the carry adds a digit, point grows by one. For example "995" with point 3 is
            // shortened to "99", rounded up to "100", and gets point 4, which reads as 0.100e4 =
            // 1000.
            const int point = d.point + static_cast<int>(candidate.size()) - static_cast<int>(shorter.size());
            const std::string sci = "0." + candidate + "e" + std::to_string(point);
            T shorter_value{};
            std::from_chars(sci.data(), sci.data() + sci.size(), shorter_value);
            // The digit strings carry no sign, so magnitudes are compared.
            EXPECT_NE(std::bit_cast<Bits>(std::fabs(shorter_value)), std::bit_cast<Bits>(std::fabs(value)))
                << text << " could be " << sci;
        }
    }
}

TEST(ShortestFloat, RandomFloatBitsReadBackExactly) {
    // The seed is fixed so that any failure can be reproduced.
    std::mt19937 rng(0x5eed);
    std::uniform_int_distribution<std::uint32_t> any;
    for (int i = 0; i < 200000; ++i) {
        // Uniform 32-bit patterns cover every sign, exponent and mantissa, including NaN, the
        // infinities and denormals.
        check_round_trip<float>(any(rng), debug_plain_lower_bound);
        // The loop stops at the first fatal failure instead of repeating it thousands of times.
        if (testing::Test::HasFatalFailure())
            return;
    }
    // the neighbourhoods of both bounds and of the denormal range
    for (float start : {1e-4f, 1e16f, std::numeric_limits<float>::min()}) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(start);
        // This walks 1000 bit patterns on each side of each start; below numeric_limits min they
        // are denormals. The starts lie well above 1000, so bits - 1000 cannot wrap.
        for (std::uint32_t k = bits - 1000; k != bits + 1000; ++k) {
            check_round_trip<float>(k, debug_plain_lower_bound);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(ShortestFloat, RandomDoubleBitsReadBackExactly) {
    std::mt19937_64 rng(0x5eed);
    std::uniform_int_distribution<std::uint64_t> any;
    for (int i = 0; i < 200000; ++i) {
        check_round_trip<double>(any(rng), csv_plain_lower_bound);
        if (testing::Test::HasFatalFailure())
            return;
    }
    // random bit patterns rarely land in the plain range: cover it on purpose
    std::uniform_real_distribution<double> exponent(-6.0, 17.0);
    for (int i = 0; i < 100000; ++i) {
        // 10 raised to a uniform exponent in [-6, 17) crosses both the 1e-5 and the 1e16 bound,
        // and the sign alternates with i.
        const double v = std::pow(10.0, exponent(rng)) * (i % 2 ? -1.0 : 1.0);
        check_round_trip<double>(std::bit_cast<std::uint64_t>(v), csv_plain_lower_bound);
        if (testing::Test::HasFatalFailure())
            return;
    }
    for (double start : {1e-5, 1e16}) {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(start);
        // Adjacent bit patterns around 1e-5 and 1e16 test exactly where the switch between plain
        // and exponent form happens.
        for (std::uint64_t k = bits - 1000; k != bits + 1000; ++k) {
            check_round_trip<double>(k, csv_plain_lower_bound);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

}  // namespace
}  // namespace vesk
