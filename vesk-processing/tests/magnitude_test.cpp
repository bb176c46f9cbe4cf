#include "vesk/math/magnitude.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "vesk/detail/magnitude_forms.hpp"

namespace {

using vesk::Complex;

float reference(Complex z) {
    return static_cast<float>(std::hypot(static_cast<double>(z.re), static_cast<double>(z.im)));
}

// Every form against hypot, bit for bit (NaN payloads included): one value
// at a time, the batch (the vector path with a tail of 3), and each vector
// form this machine has on its own.
::testing::AssertionResult same_bits(const std::vector<Complex>& values) {
    std::vector<float> batch(values.size());
    vesk::magnitudes(values, batch);
    std::vector<float> sse2(values.size());
    const std::size_t sse2_done = vesk::detail::magnitudes_sse2(values, sse2);
    std::vector<float> avx(values.size());
    const std::size_t avx_done = vesk::detail::magnitudes_avx(values, avx);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t want = std::bit_cast<std::uint32_t>(reference(values[i]));
        const std::uint32_t one = std::bit_cast<std::uint32_t>(vesk::magnitude(values[i]));
        const std::uint32_t many = std::bit_cast<std::uint32_t>(batch[i]);
        const bool sse2_differs = i < sse2_done && std::bit_cast<std::uint32_t>(sse2[i]) != want;
        const bool avx_differs = i < avx_done && std::bit_cast<std::uint32_t>(avx[i]) != want;
        if (one != want || many != want || sse2_differs || avx_differs) {
            return ::testing::AssertionFailure()
                   << std::hexfloat << "(" << values[i].re << ", " << values[i].im << "): hypot " << std::hex
                   << want << ", magnitude " << one << ", magnitudes " << many << ", SSE2 "
                   << std::bit_cast<std::uint32_t>(sse2[i]) << ", AVX " << std::bit_cast<std::uint32_t>(avx[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

float from_bits(std::uint32_t b) {
    return std::bit_cast<float>(b);
}

// Rounds per run of the random tests; VESK_MAGNITUDE_ROUNDS raises it for a
// long soak by hand.
int rounds() {
    const char* env = std::getenv("VESK_MAGNITUDE_ROUNDS");
    return env != nullptr ? std::atoi(env) : 4;
}

constexpr std::size_t batch_size = (1u << 20) + 3;

TEST(Magnitude, SpecialValuesMatchHypot) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> specials{0.0f,
                                      -0.0f,
                                      from_bits(1),           // smallest subnormal
                                      from_bits(0x007FFFFF),  // largest subnormal
                                      std::numeric_limits<float>::min(),
                                      1.0f,
                                      -3.0f,
                                      4.0f,
                                      std::numeric_limits<float>::max(),
                                      -std::numeric_limits<float>::max(),
                                      inf,
                                      -inf,
                                      nan,
                                      -nan,
                                      std::numeric_limits<float>::signaling_NaN(),
                                      from_bits(0x7FC12345),
                                      from_bits(0xFF812345)};
    std::vector<Complex> values;
    for (float a : specials) {
        for (float b : specials) {
            values.push_back({a, b});
        }
    }
    EXPECT_TRUE(same_bits(values));
    EXPECT_EQ(vesk::magnitude({inf, nan}), inf);
    EXPECT_EQ(vesk::magnitude({nan, -inf}), inf);
    EXPECT_EQ(vesk::magnitude({3.0f, 4.0f}), 5.0f);
    // Overflow of the f32 result.
    EXPECT_EQ(vesk::magnitude({std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}), inf);
}

TEST(Magnitude, RandomBitPatternsMatchHypot) {
    std::mt19937_64 rng(20261215);
    std::vector<Complex> values(batch_size);
    for (int round = 0; round < rounds(); ++round) {
        for (Complex& z : values) {
            const std::uint64_t r = rng();
            z = {from_bits(static_cast<std::uint32_t>(r)), from_bits(static_cast<std::uint32_t>(r >> 32))};
        }
        ASSERT_TRUE(same_bits(values));
    }
}

// Parts of similar size (uniform bit patterns mostly differ by many
// binades), across the whole range, subnormals included.
TEST(Magnitude, RandomPartsOfSimilarSizeMatchHypot) {
    std::mt19937_64 rng(7);
    std::vector<Complex> values(batch_size);
    for (int round = 0; round < rounds(); ++round) {
        for (Complex& z : values) {
            const std::uint64_t r = rng();
            const auto a = static_cast<std::uint32_t>(r) & 0x7FFFFFFFu;
            const std::int64_t shift = static_cast<std::int64_t>((r >> 32) % 64) - 32;  // a few binades apart
            const std::int64_t exponent_b = static_cast<std::int64_t>(a >> 23) + shift / 8;
            const std::uint32_t mantissa_b = static_cast<std::uint32_t>(r >> 40) & 0x7FFFFFu;
            const auto eb = static_cast<std::uint32_t>(std::clamp<std::int64_t>(exponent_b, 0, 254));
            const std::uint32_t sign = static_cast<std::uint32_t>(r >> 38) & 0x80000000u;
            z = {from_bits(a | (static_cast<std::uint32_t>(r >> 63) << 31)),
                 from_bits(sign | (eb << 23) | mantissa_b)};
        }
        ASSERT_TRUE(same_bits(values));
    }
}

// Results exactly on a midpoint between two f32 values: Pythagorean triples
// whose hypotenuse is an odd 25-bit integer, scaled by powers of two down to
// the subnormal results and up to the largest binades.
TEST(Magnitude, ExactMidpointsMatchHypot) {
    std::vector<Complex> values;
    for (std::uint64_t u = 2900; u < 5793 && values.size() < 1'000'000; ++u) {
        // Smallest v of the opposite parity with u² + v² >= 2^24.
        std::uint64_t v = (u % 2) + 1;
        while (u * u + v * v < (1u << 24)) {
            v += 2;
        }
        for (; v < u; v += 2) {
            const std::uint64_t c = u * u + v * v;
            if (c < (1u << 24) || c >= (1u << 25) || std::gcd(u, v) != 1) {
                continue;
            }
            const std::uint64_t a = u * u - v * v;
            const std::uint64_t b = 2 * u * v;
            if (a >= (1u << 24)) {
                continue;  // the odd leg needs 24 bits at most
            }
            for (int e : {-174, -160, -150, -140, -126, -60, -24, 0, 60, 100, 103}) {
                const float fa = std::ldexp(static_cast<float>(a), e);
                const float fb = std::ldexp(static_cast<float>(b), e);
                if (static_cast<double>(fa) != std::ldexp(static_cast<double>(a), e) ||
                    static_cast<double>(fb) != std::ldexp(static_cast<double>(b), e)) {
                    continue;  // not exact at this scale
                }
                values.push_back({fa, fb});
                values.push_back({-fb, fa});
            }
        }
    }
    ASSERT_GT(values.size(), 100'000u);
    EXPECT_TRUE(same_bits(values));
}

// Results within a small fraction of a double ulp of an f32 midpoint: a on
// the f32 grid an odd number of half-ulps below the midpoint m, and b close
// to sqrt(m² - a²), with its neighbours.
TEST(Magnitude, NearMidpointsMatchHypot) {
    std::mt19937_64 rng(11);
    std::vector<Complex> values;
    values.reserve(batch_size * 2);
    for (int round = 0; round < rounds(); ++round) {
        values.clear();
        while (values.size() + 6 <= batch_size) {
            const std::uint64_t r = rng();
            const int e = static_cast<int>(r % 250) - 150;  // binade of a, subnormal a included
            const float a = std::ldexp(
                static_cast<float>((1u << 23) | (static_cast<std::uint32_t>(r >> 8) & 0x7FFFFFu)), e);
            if (!std::isfinite(a) || a == 0.0f) {
                continue;
            }
            const double ulp =
                static_cast<double>(std::nextafter(a, std::numeric_limits<float>::infinity())) - a;
            double m = 0.0;
            float a_used = a;
            if ((r >> 39) & 1) {
                // b much smaller than a: m lies k half-ulps above a.
                const double k = static_cast<double>(2 * ((r >> 40) % 64) + 1);
                m = static_cast<double>(a) + k * ulp / 2.0;
            } else {
                // b of a's size: m is the midpoint above a, and a is moved
                // down to a random f32 between m / sqrt(2) and m.
                m = static_cast<double>(a) + ulp / 2.0;
                const double fraction = 0.7072 + 0.2927 * static_cast<double>((r >> 40) & 0xFFFFFF) / 0x1p24;
                a_used = static_cast<float>(m * fraction);
            }
            const double b = std::sqrt((m - a_used) * (m + a_used));
            float fb = static_cast<float>(b);
            for (int step = 0; step < 2; ++step) {
                fb = std::nextafter(fb, 0.0f);
            }
            for (int step = 0; step < 5; ++step) {
                values.push_back({a_used, fb});
                fb = std::nextafter(fb, std::numeric_limits<float>::infinity());
            }
        }
        ASSERT_TRUE(same_bits(values));
    }
}

}  // namespace
