// A digest of what the measurement store keeps of every frame (the distance
// and the normalised CIR) over several synthetic recordings: whatever the
// implementation of the signal path, it must give exactly these bits. The
// recordings are made without the C math library, so every platform builds
// the same inputs.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <variant>

#include "vesk/math/samples.hpp"
#include "vesk/ranging/flows/spectral_ranging.hpp"

namespace vesk {
namespace {

struct Digest {
    std::uint64_t state = 0xCBF29CE484222325u;  // FNV-1a

    void add(std::uint32_t word) {
        for (int byte = 0; byte < 4; ++byte) {
            state = (state ^ ((word >> (8 * byte)) & 0xFFu)) * 0x100000001B3u;
        }
    }
    // The arithmetic fixes which values are NaN, not their sign or payload.
    void add(float f) { add(std::isnan(f) ? 0x7FC00000u : std::bit_cast<std::uint32_t>(f)); }
};

// A linear congruential generator: the same numbers everywhere.
struct Numbers {
    std::uint32_t x;

    float unit() {  // in [0, 1), exact
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(x >> 8) * 0x1p-24f;
    }
    float symmetric() { return 2.0f * unit() - 1.0f; }
};

struct Recording {
    float t;  // the phase step per tone is the angle of the point ((1 - t²), 2t) / (1 + t²)
    float amplitude;
    float noise;
    std::uint32_t seed;
};

// Tone k of a path: amplitude times w^k, w on the unit circle, under noise;
// some frames carry a second path, a single tone or a special value.
TwoWaySpectrum frame(const Recording& r, int index, Numbers& numbers) {
    const float d = 1.0f + r.t * r.t;
    const Complex w{(1.0f - r.t * r.t) / d, (2.0f * r.t) / d};
    TwoWaySpectrum s;
    Complex z{r.amplitude, 0.0f};
    for (std::size_t k = 0; k < tone_count; ++k) {
        s.samples[k] = Complex{z.re + r.noise * numbers.symmetric(), z.im + r.noise * numbers.symmetric()};
        z = Complex{z.re * w.re - z.im * w.im, z.re * w.im + z.im * w.re};
    }
    switch (index % 16) {
        case 3:  // an echo of half the strength, one tone step turned further
            for (std::size_t k = 0; k < tone_count; ++k) {
                const Complex a = s.samples[k];
                s.samples[k] = Complex{a.re + 0.5f * (a.re * w.re - a.im * w.im),
                                       a.im + 0.5f * (a.re * w.im + a.im * w.re)};
            }
            break;
        case 7:  // one tone alone: a CIR of nearly equal magnitudes, many candidates
            s.samples = {};
            s.samples[1 + static_cast<std::size_t>(index) % 80] = Complex{r.amplitude, -r.amplitude};
            break;
        case 11:
            s.samples = {};
            break;
        case 13:
            s.samples[static_cast<std::size_t>(index) % tone_count].im = std::numeric_limits<float>::quiet_NaN();
            break;
        case 15:
            s.samples[0] = Complex{std::numeric_limits<float>::infinity(), 0.0f};
            break;
        default:
            break;
    }
    s.meta.measurement_id = static_cast<std::uint32_t>(index);
    s.base_frequency = Frequency(2.402e9f);
    s.frequency_step = Frequency(1.0e6f);
    s.state = TwoWaySpectrumState::Full;
    return s;
}

TEST(SignalPathDigest, EveryStoredValueOfSeveralRecordingsKeepsItsBits) {
    const Recording recordings[] = {
        {0.0f, 1.0f, 0.05f, 1},      {0.11f, 0.8f, 0.02f, 2},    {-0.37f, 3.0f, 0.3f, 3},
        {0.9f, 1e-3f, 1e-4f, 4},     {0.004f, 250.0f, 40.0f, 5}, {-0.02f, 1.0f, 0.9f, 6},
    };
    SpectralRangingFlow<0> flow(make_result_finder_config(-0.5f, -5.0f), 1.0e6f);
    Digest digest;
    int frames = 0;
    for (const Recording& r : recordings) {
        Numbers numbers{r.seed};
        for (int i = 0; i < 64; ++i, ++frames) {
            auto out = flow.consume_with_intermediates(frame(r, i, numbers));
            ASSERT_TRUE(out.result.has_value());
            digest.add(std::get<TwoWayRangingResult>(*out.result).distance.value);
            CirBins& bins = out.cirs.front().bins;
            normalise_to_peak(bins, out.magnitudes.front());
            for (const Complex& c : bins) {
                digest.add(c.re);
                digest.add(c.im);
            }
        }
    }
    EXPECT_EQ(frames, 384);
    EXPECT_EQ(digest.state, 0x1EC692F8391EBDDBu) << std::hex << digest.state;
}

}  // namespace
}  // namespace vesk
