/*
 * Checks how a channel impulse response becomes a greyscale SAR image: sar_pixel maps one complex
 * bin to a colour, sar_column_pixels maps a 1024-bin column in one pass, and sar_column turns a
 * CIR into pixels that are appended to a SarImage. reference_pixel is the yardstick. The squared
 * magnitude, times 255 and clamped, is the alpha. That alpha, encoded with the sRGB curve scaled
 * to 0..255, is the grey level. The random tests compare every fast path against it bin by bin,
 * including NaN, infinite, huge and tiny values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ranging_ui/store/recording_memory.hpp"
#include "ranging_ui/store/sar_image.hpp"

namespace ranging_ui::store {
namespace {

TEST(SarColumn, BrightnessFollowsTheSquaredMagnitude) {
    // A NaN bin must come out fully transparent, because every comparison against NaN is false.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        vesk::Complex z;
        Color pixel;
    };
    const std::vector<Case> cases = {
        {{1.0f, 0.0f}, {255, 255, 255, 255}},  // the peak: opaque white
        {{0.0f, -1.0f}, {255, 255, 255, 255}},
        {{0.0625f, 0.0f}, {0, 0, 0, 0}},  // m² below 1/255: transparent
        {{0.5f, 0.0f}, {136, 136, 136, 63}},
        {{nan, 0.0f}, {0, 0, 0, 0}},
        {{3.0f, 4.0f}, {255, 255, 255, 255}},  // beyond 1 is clamped
    };
    for (const auto& c : cases) {
        // Worked case for 0.5: m² = 0.25, times 255 is 63.75, and truncation gives alpha 63. Then
        // l = 63/255 ≈ 0.247, and 269.025 · l^(1/2.4) − 14.025 + 0.5 ≈ 136.7, which truncates to
        // grey 136.
        EXPECT_EQ(sar_pixel(c.z), c.pixel) << c.z.re << " " << c.z.im;
    }
}

// The rule written out plainly, hypot for every value.
Color reference_pixel(vesk::Complex z) {
    // The magnitude is taken in double, so huge or tiny components do not overflow or underflow
    // before the square. A magnitude of 1e30 survives here, and only m·m below turns it into
    // infinity, which then clamps to 255.
    const float m = static_cast<float>(std::hypot(double{z.re}, double{z.im}));
    const float scaled = (m * m) * 255.0f;
    // Written as !(scaled > 0) so that NaN and zero both give 0. The cast truncates, so 0.996 (m =
    // 0.0625) still gives alpha 0.
    const auto v = static_cast<std::uint8_t>(!(scaled > 0.0f) ? 0.0f : std::min(scaled, 255.0f));
    const float l = static_cast<float>(v) / 255.0f;
    float c = 0.0f;
    if (l > 0.0f) {
        // The constants are the sRGB encoding curve multiplied by 255. Since v is a whole number,
        // a non-zero l is at least 1/255 ≈ 0.0039. That is above 0.0031308, so only the power
        // branch is ever taken here.
        c = l <= 0.0031308f ? 3294.6f * l : 269.025f * std::pow(l, 0.41666666f) - 14.025f;
    }
    // Adding 0.5 before the truncating cast rounds the grey level to the nearest integer.
    const float r = c + 0.5f;
    const auto g = static_cast<std::uint8_t>(!(r > 0.0f) ? 0.0f : std::min(r, 255.0f));
    return {g, g, g, v};
}

TEST(SarColumn, EveryMagnitudeFollowsThePlainRule) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    std::uniform_real_distribution<float> magnitude(0.0f, 1.1f);
    // m² runs from about 0.0030 to 0.0049 here, around 1/255 ≈ 0.0039, where alpha switches
    // between 0 and 1.
    std::uniform_real_distribution<float> near_threshold(0.055f, 0.07f);  // m² around 1/255
    for (int i = 0; i < 200000; ++i) {
        // Even draws cover the whole range up to a little beyond the clamp, and odd draws cover
        // the narrow band near the threshold.
        const float m = i % 2 == 0 ? magnitude(rng) : near_threshold(rng);
        const float a = angle(rng);
        const vesk::Complex z{m * std::cos(a), m * std::sin(a)};
        ASSERT_EQ(sar_pixel(z), reference_pixel(z)) << z.re << " " << z.im;
    }
}

// Whole columns, whose bins are tested four at a time before any is measured.
TEST(SarColumn, EveryPixelOfAColumnFollowsThePlainRule) {
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    struct Case {
        const char* what;
        float lo;
        float hi;
    };
    for (const Case c :
         {Case{"faint", 0.0f, 0.1f}, Case{"around 1/255", 0.055f, 0.07f}, Case{"bright", 0.0f, 1.2f},
          Case{"huge", 1e18f, 1e30f}, Case{"tiny", 0.0f, 1e-30f}}) {
        std::uniform_real_distribution<float> magnitude(c.lo, c.hi);
        std::vector<vesk::Complex> cir(1024);
        for (auto& z : cir) {
            const float m = magnitude(rng);
            const float a = angle(rng);
            z = {m * std::cos(a), m * std::sin(a)};
        }
        // The NaN and infinite bins fall in different groups of four, so each group test must
        // still handle a single odd value among finite ones.
        cir[5] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
        cir[10] = {0.0f, -inf};
        // The fixed-extent span requires the vector to hold exactly 1024 bins.
        const SarColumnPixels column = sar_column_pixels(std::span<const vesk::Complex, 1024>(cir));
        for (std::size_t k = 0; k < cir.size(); ++k) {
            ASSERT_EQ(column[k], reference_pixel(cir[k])) << c.what << " bin " << k;
        }
    }
}

TEST(SarColumn, AppendsOneColumnInBinOrder) {
    RecordingMemory memory;
    SarImage image;
    std::vector<vesk::Complex> cir(1024);
    cir[3] = {1.0f, 0.0f};
    // Each appended column adds 1024 pixels, so bin k of column c lands at c·1024 + k.
    image.pixels.append(sar_column(memory, cir));
    image.pixels.append(sar_column(memory, cir));
    ASSERT_EQ(image.pixels.size(), 2048u);
    EXPECT_EQ(image.height, 1024u);
    // Bin 3 holds magnitude 1, giving opaque alpha 255, while the zero bin 4 stays transparent.
    EXPECT_EQ(image.pixels[3].a, 255);
    EXPECT_EQ(image.pixels[1024 + 3].a, 255);
    EXPECT_EQ(image.pixels[4].a, 0);
}

// Columns across the first blocks of the recording's memory, which
// AddressSanitizer's heap hands out filled with garbage: a transparent
// pixel left unwritten shows there.
TEST(SarColumn, ColumnsAcrossBlockEndsFollowThePlainRule) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> faint(-0.04f, 0.04f);
    std::uniform_real_distribution<float> part(-0.3f, 0.3f);
    std::vector<std::vector<vesk::Complex>> cirs(50, std::vector<vesk::Complex>(1024));
    for (std::size_t c = 0; c < cirs.size(); ++c) {
        for (std::size_t k = 0; k < 1024; ++k) {
            // Faint bins have |z|² ≤ 2 · 0.04² = 0.0032, below 1/255, so they are always
            // transparent. Every 16th bin reaches up to about 0.18, giving alpha up to about 46.
            auto& range = k % 16 == 0 ? part : faint;
            cirs[c][k] = {range(rng), range(rng)};
        }
        // A bright bin on the diagonal makes each column differ from its neighbours.
        cirs[c][c] = {1.0f, 0.0f};
    }
    RecordingMemory memory;
    SarImage image;
    for (const auto& cir : cirs) {
        image.pixels.append(sar_column(memory, cir));
    }
    // These are the first and last columns and those on either side of 16 and 48.
    for (const std::size_t c : {0u, 15u, 16u, 17u, 47u, 48u, 49u}) {
        for (std::size_t k = 0; k < 1024; ++k) {
            ASSERT_EQ(image.pixels[c * 1024 + k], reference_pixel(cirs[c][k]))
                << "column " << c << " bin " << k;
        }
    }
}

}  // namespace
}  // namespace ranging_ui::store
