/*
 * Checks the transform that turns tone samples into cir_bin_count impulse-response bins against
 * forms built independently in this test. reference_transform rebuilds it step by step: zero fill,
 * index reversal, bit reversal, reference_fft, then a 2^-10 scale. The portable routine, the
 * vectorised routine and BasicTransformer must all equal it bit for bit on random, special and
 * single-tone inputs. Further tests compare the twiddle table with sine values, each fixed-size
 * FFT with reference_fft, and the transform with a double-precision inverse DFT. They also cover
 * exact and shaped outputs, and how consume carries metadata or refuses a spectrum with no base
 * frequency.
 */
#include "vesk/ranging/blocks/basic_transformer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "vesk/detail/cir_transform.hpp"
#include "vesk/detail/fft.hpp"
#include "vesk/detail/twiddle.hpp"

namespace vesk {
namespace {

using namespace detail;

constexpr float inf = std::numeric_limits<float>::infinity();

// Packs the bit pattern of re into the high 32 bits and im into the low 32 bits. Comparing these
// integers tells -0 from +0 and compares NaNs by payload, which float == cannot do.
std::uint64_t bits(Complex c) {
    return (std::uint64_t{std::bit_cast<std::uint32_t>(c.re)} << 32) | std::bit_cast<std::uint32_t>(c.im);
}

// Bit for bit, except that a NaN matches any NaN: the arithmetic fixes which
// parts are NaN, not their sign or payload (the compiler may swap the
// operands of a sum).
void expect_same_bits(const CirBins& got, const CirBins& expected, const char* form, std::size_t input) {
    // ASSERT_TRUE stops at the first bin that differs, so one bad input reports one bin rather
    // than up to 1024 failures.
    for (std::size_t i = 0; i < cir_bin_count; ++i) {
        const auto same = [](float a, float b) {
            return std::isnan(a) ? std::isnan(b)
                                 : std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
        };
        ASSERT_TRUE(same(got[i].re, expected[i].re) && same(got[i].im, expected[i].im))
            << form << ", input " << input << ", bin " << i << ": (" << got[i].re << ", " << got[i].im
            << ") instead of (" << expected[i].re << ", " << expected[i].im << ")";
    }
}

// The textbook iterative radix-2 DIT FFT, stage after stage, on data in
// bit-reversed order: the plain form that the depth-first routines must match
// bit for bit.
void reference_fft(std::span<Complex> y) {
    // The size must be a power of two no larger than 1024, because the twiddle index k * (1024 /
    // n) needs n to divide 1024. For example, n = 8 steps through twiddles 0, 128, 256 and 384.
    const std::size_t size = y.size();
    for (std::size_t n = 2; n <= size; n *= 2) {
        for (std::size_t b = 0; b < size; b += n) {
            for (std::size_t k = 0; k < n / 2; ++k) {
                const Complex a = y[b + k];
                const Complex o = y[b + k + n / 2];
                Complex t = o;
                // At k = 0 the twiddle is 1, and the multiply is skipped so t stays exactly o.
                // Multiplying would turn an infinite part into NaN through inf * 0, so the
                // routines under test must skip it in the same place.
                if (k != 0) {
                    const Complex w = twiddle(k * (1024 / n));
                    // Each of the four products is rounded to float on its own before p1 - p2 and
                    // p3 + p4. This fixed order of rounding is what the tested routines must
                    // reproduce bit for bit.
                    const float p1 = o.re * w.re;
                    const float p2 = o.im * w.im;
                    const float p3 = o.re * w.im;
                    const float p4 = o.im * w.re;
                    t = Complex{p1 - p2, p3 + p4};
                }
                // Radix-2 butterfly: sum in the lower half of the block, difference in the upper
                // half, written back in place.
                y[b + k] = Complex{a.re + t.re, a.im + t.im};
                y[b + k + n / 2] = Complex{a.re - t.re, a.im - t.im};
            }
        }
    }
}

// Zero fill, index reversal, bit reversal by swaps, FFT, scale: step by step.
CirBins reference_transform(const ToneSamples& samples) {
    std::vector<Complex> x(1024);
    for (std::size_t k = 0; k < tone_count; ++k)
        x[k] = samples[k];
    std::vector<Complex> y(1024);
    // Index reversal maps n to (1024 - n) % 1024: n = 0 keeps x[0] and n = 1 takes x[1023]. With
    // the e^{-i} twiddles this yields the inverse transform that the double-precision test writes
    // with positive angles.
    for (std::size_t n = 0; n < 1024; ++n)
        y[n] = x[(1024 - n) % 1024];
    // r is i with its 10 bits reversed; for example i = 1 gives r = 512. Swapping only when r > i
    // exchanges each pair once and leaves palindromic indices alone.
    for (std::size_t i = 0; i < 1024; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < 10; ++b)
            r |= ((i >> b) & 1u) << (9 - b);
        if (r > i)
            std::swap(y[i], y[r]);
    }
    reference_fft(y);
    CirBins out;
    // Multiplying by 2^-10 divides by 1024. Being a power of two, it is exact unless the result
    // falls into the subnormal range.
    for (std::size_t n = 0; n < 1024; ++n)
        out[n] = Complex{y[n].re * 0x1p-10f, y[n].im * 0x1p-10f};
    return out;
}

CirBins transform(const ToneSamples& samples) {
    CirBins bins;
    BasicTransformer::transform(samples, bins);
    return bins;
}

// Each part is uniform in [-scale, scale). The braced initialiser draws re before im, so a given
// seed always gives the same samples.
ToneSamples random_samples(std::mt19937& rng, float scale = 1.0f) {
    std::uniform_real_distribution<float> u(-scale, scale);
    ToneSamples s;
    for (Complex& c : s)
        c = Complex{u(rng), u(rng)};
    return s;
}

// Gives a two-way spectrum with a base frequency, a frequency step and the Full state, around the
// given samples.
TwoWaySpectrum two_way(const ToneSamples& samples) {
    TwoWaySpectrum s;
    s.samples = samples;
    s.base_frequency = Frequency(2.402e9f);
    s.frequency_step = Frequency(1.0e6f);
    s.state = TwoWaySpectrumState::Full;
    return s;
}

TEST(TwiddleTable, HoldsTheRoundedQuarterSineWave) {
    EXPECT_EQ(twiddle_table[0], -0.0061358847f);
    EXPECT_EQ(twiddle_table[254], -0.99998116f);
    // Entry j - 1 must be exactly -sin(2 pi j / 1024), computed in double and rounded once to
    // float, for j = 1 to 255.
    for (std::size_t j = 1; j <= 255; ++j) {
        const double exact = -std::sin(2.0 * std::numbers::pi * static_cast<double>(j) / 1024.0);
        EXPECT_EQ(twiddle_table[j - 1], static_cast<float>(exact)) << "j = " << j;
    }
}

TEST(TwiddleTable, MirrorsIntoEveryTwiddleUpToHalfACircle) {
    // Index 256 lies past the last table entry. It must still come out as exactly (+0, -1), bit
    // for bit.
    EXPECT_EQ(bits(twiddle(256)), bits(Complex{0.0f, -1.0f}));
    // Indices up to 511 exercise the mirrored quarters, within 6e-8 of cos and -sin.
    for (std::size_t j = 1; j < 512; ++j) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(j) / 1024.0;
        const Complex w = twiddle(j);
        EXPECT_NEAR(w.re, std::cos(angle), 6e-8) << "j = " << j;
        EXPECT_NEAR(w.im, -std::sin(angle), 6e-8) << "j = " << j;
    }
}

// N is a template argument, so the span has the static extent that each fft_N takes. The same
// random data goes through both the routine and reference_fft.
template <std::size_t N>
void expect_matches_reference(void (*fft)(std::span<Complex, N>), std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Complex> data(N);
    for (Complex& c : data)
        c = Complex{u(rng), u(rng)};
    std::vector<Complex> expected = data;
    reference_fft(expected);
    fft(std::span<Complex, N>(data.data(), N));
    for (std::size_t i = 0; i < N; ++i)
        ASSERT_EQ(bits(data[i]), bits(expected[i])) << "N = " << N << ", i = " << i;
}

// One generator is shared across all sizes and rounds, so every call sees fresh data.
TEST(Fft, EverySizeMatchesTheStageByStageFormBitForBit) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        expect_matches_reference<8>(fft_8, rng);
        expect_matches_reference<16>(fft_16, rng);
        expect_matches_reference<32>(fft_32, rng);
        expect_matches_reference<64>(fft_64, rng);
        expect_matches_reference<128>(fft_128, rng);
        expect_matches_reference<256>(fft_256, rng);
        expect_matches_reference<512>(fft_512, rng);
    }
}

TEST(BasicTransformer, MatchesTheStepByStepTransformBitForBit) {
    std::mt19937 rng(11);
    std::vector<ToneSamples> inputs;
    for (int i = 0; i < 50; ++i)
        inputs.push_back(random_samples(rng, i % 2 ? 1.0f : 1.0e-30f));
    // Signed zeros, infinities, NaN and subnormals take the same path.
    ToneSamples special = random_samples(rng);
    special[3] = Complex{-0.0f, 0.0f};
    special[17] = Complex{inf, -0.0f};
    special[40] = Complex{1e-40f, -1e-42f};
    special[83] = Complex{std::numeric_limits<float>::quiet_NaN(), 1.0f};
    inputs.push_back(special);
    ToneSamples negative_zeros;
    negative_zeros.fill(Complex{-0.0f, -0.0f});
    inputs.push_back(negative_zeros);
    // Values near float max make butterfly sums overflow to infinity. Later differences can then
    // produce NaN.
    ToneSamples huge = random_samples(rng, 3.0e38f);
    huge[0] = Complex{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    inputs.push_back(huge);
    // One tone alone among +0 tones: which bins come out -0, +0, infinite or
    // NaN depends on every operation that meets it.
    for (const float v : {-0.0f, inf, -1e-45f, 3.0e38f}) {
        for (std::size_t k = 0; k < tone_count; ++k) {
            ToneSamples one{};
            one[k] = Complex{v, -v};
            inputs.push_back(one);
        }
    }

    CirBins vectorised;
    // Probes whether a vectorised routine exists on this CPU. A false return skips it, and its
    // output here is overwritten later.
    const bool has_vectorised = inverse_transform_vectorised(inputs[0], vectorised);
    if (!has_vectorised)
        std::puts("no vectorised transform on this CPU: only the portable form is checked");

    for (std::size_t n = 0; n < inputs.size(); ++n) {
        const CirBins expected = reference_transform(inputs[n]);
        CirBins portable;
        inverse_transform_portable(inputs[n], portable);
        expect_same_bits(portable, expected, "portable", n);
        if (has_vectorised) {
            inverse_transform_vectorised(inputs[n], vectorised);
            expect_same_bits(vectorised, expected, "vectorised", n);
        }
        expect_same_bits(transform(inputs[n]), expected, "transformer", n);
    }
}

// Takes the exact inverse DFT in double precision. The result must lie within 1e-5 of the peak bin
// magnitude.
TEST(BasicTransformer, AgreesWithADoublePrecisionInverseDft) {
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        const ToneSamples s = random_samples(rng);
        const CirBins got = transform(s);
        std::vector<std::complex<double>> exact(1024);
        double peak = 0.0;
        for (std::size_t n = 0; n < 1024; ++n) {
            std::complex<double> sum = 0.0;
            for (std::size_t k = 0; k < tone_count; ++k) {
                // Reducing k * n mod 1024 before converting to double keeps each angle below 2 pi.
                const double angle = 2.0 * std::numbers::pi * static_cast<double>(k * n % 1024) / 1024.0;
                sum += std::complex<double>(s[k].re, s[k].im) * std::polar(1.0, angle);
            }
            exact[n] = sum / 1024.0;
            peak = std::max(peak, std::abs(exact[n]));
        }
        double worst = 0.0;
        for (std::size_t n = 0; n < 1024; ++n)
            worst = std::max(worst, std::abs(std::complex<double>(got[n].re, got[n].im) - exact[n]));
        EXPECT_LT(worst, 1e-5 * peak) << "round " << round;
    }
}

TEST(BasicTransformer, ExactCases) {
    ToneSamples zeros;
    for (const Complex& c : transform(zeros))
        ASSERT_EQ(bits(c), bits(Complex{0.0f, 0.0f}));

    ToneSamples tone0;
    // With only tone 0 set, every butterfly adds zeros or takes the k = 0 path. So every bin
    // equals that tone times 2^-10 exactly.
    tone0[0] = Complex{0.37f, -1.5f};
    for (const Complex& c : transform(tone0))
        ASSERT_EQ(c, (Complex{0.37f * 0x1p-10f, -1.5f * 0x1p-10f}));

    ToneSamples infinite;
    // An infinite tone 0 stays (0, -inf) in every bin, because no twiddle multiply ever meets it.
    infinite[0] = Complex{0.0f, -inf};
    for (const Complex& c : transform(infinite))
        ASSERT_EQ(c, (Complex{0.0f, -inf}));

    ToneSamples infinite_elsewhere;
    // At tone 5 the infinity is multiplied by twiddles with zero parts, giving inf * 0 or inf -
    // inf. More than half of the bins must end up with a NaN part.
    infinite_elsewhere[5] = Complex{0.0f, -inf};
    std::size_t nan_bins = 0;
    for (const Complex& c : transform(infinite_elsewhere))
        nan_bins += std::isnan(c.re) || std::isnan(c.im);
    EXPECT_GT(nan_bins, 512u);
}

TEST(BasicTransformer, SingleToneGivesAFlatMagnitude) {
    ToneSamples s;
    s[9] = Complex{0.5f, 0.25f};
    // One tone k gives bin n = s_k e^{2 pi i k n / 1024} / 1024, so every bin has magnitude |s_k|
    // / 1024.
    const double expected = std::hypot(0.5, 0.25) / 1024.0;
    for (const Complex& c : transform(s))
        EXPECT_NEAR(std::hypot(c.re, c.im), expected, 1e-6 * expected);
}

TEST(BasicTransformer, DelayedPathPeaksAtItsBin) {
    for (const double d : {37.3, 100.0, 600.6}) {
        ToneSamples s;
        for (std::size_t k = 0; k < tone_count; ++k) {
            // A phase that falls by 2 pi d / 1024 per tone models a path delayed by d bins. The
            // magnitude should peak at round(d): 37, 100 and 601.
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) * d / 1024.0;
            s[k] = Complex{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
        }
        const CirBins bins = transform(s);
        std::size_t best = 0;
        for (std::size_t n = 1; n < 1024; ++n)
            if (std::hypot(bins[n].re, bins[n].im) > std::hypot(bins[best].re, bins[best].im))
                best = n;
        EXPECT_EQ(best, static_cast<std::size_t>(std::round(d))) << "d = " << d;
    }
}

TEST(BasicTransformer, RefusesASpectrumWithoutBaseFrequency) {
    // Both spectrum kinds must give this same error value.
    const VeskError missing{kind::BasicTransformer{{BasicTransformerErrorKind::MissingBaseFrequency}}};
    std::mt19937 rng(1);
    OneWaySpectrum one_way;
    one_way.samples = random_samples(rng);
    TwoWaySpectrum two = two_way(random_samples(rng));
    // The one-way spectrum is left without a base frequency. The two-way spectrum has its base
    // frequency cleared, so each route has to refuse on its own.
    two.base_frequency.reset();
    const BasicTransformer transformer;
    ASSERT_FALSE(transformer.consume(one_way));
    EXPECT_EQ(transformer.consume(one_way).error(), missing);
    ASSERT_FALSE(transformer.consume(two));
    EXPECT_EQ(transformer.consume(two).error(), missing);
}

TEST(BasicTransformer, KeepsIdentityAndKindOfEitherSpectrum) {
    std::mt19937 rng(5);
    Meta meta;
    meta.measurement_id = 42;
    meta.transceivers[0].id = 7;
    meta.transceivers[1].antenna.id = 3;
    meta.transceivers[1].group_id = 9;

    OneWaySpectrum one_way;
    one_way.meta = meta;
    one_way.samples = random_samples(rng);
    one_way.base_frequency = Frequency(2.404e9f);
    one_way.frequency_step = Frequency(2.0e6f);
    TwoWaySpectrum two = two_way(one_way.samples);
    two.meta = meta;
    // The state differs from the Full state set by two_way, yet the bins still have to match.
    two.state = TwoWaySpectrumState::Half;  // not read

    const BasicTransformer transformer;
    const auto a = transformer.consume(one_way);
    const auto b = transformer.consume(two);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->kind, SpectrumKind::OneWay);
    EXPECT_EQ(b->kind, SpectrumKind::TwoWay);
    EXPECT_EQ(a->meta, meta);
    EXPECT_EQ(b->meta, meta);
    EXPECT_EQ(a->base_frequency, 2.404e9f);
    EXPECT_EQ(a->frequency_step, 2.0e6f);
    EXPECT_EQ(b->base_frequency, 2.402e9f);
    EXPECT_EQ(b->frequency_step, 1.0e6f);
    // The same samples give the same bits, whichever spectrum carries them.
    EXPECT_EQ(a->bins, transform(one_way.samples));
    EXPECT_EQ(b->bins, a->bins);
}

}  // namespace
}  // namespace vesk
