#include "ranging_ui/store/sar_image.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define RANGING_UI_SAR_SSE 1
#endif

#include "vesk/invariant.hpp"
#include "vesk/math/magnitude.hpp"

namespace ranging_ui::store {

namespace {

std::uint8_t round_to_u8(float x) {
    const float r = x + 0.5f;
    if (!(r > 0.0f)) {
        return 0;
    }
    if (r >= 255.0f) {
        return 255;
    }
    return static_cast<std::uint8_t>(r);
}

// Linear intensity to the sRGB transfer curve.
std::uint8_t srgb_from_linear(float l) {
    if (l <= 0.0f) {
        return 0;
    }
    if (l <= 0.0031308f) {
        return round_to_u8(3294.6f * l);
    }
    if (l <= 1.0f) {
        return round_to_u8(269.025f * std::pow(l, 0.41666666f) - 14.025f);
    }
    return 255;
}

// The colour channel depends only on the 8-bit alpha, so the powf calls
// are made once per alpha value, with the same results.
const std::array<std::uint8_t, 256>& srgb_table() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (unsigned v = 0; v < 256; ++v) {
            t[v] = srgb_from_linear(static_cast<float>(v) / 255.0f);
        }
        return t;
    }();
    return table;
}

Color pixel_of_magnitude(float m, const std::array<std::uint8_t, 256>& table) {
    const float scaled = (m * m) * 255.0f;
    std::uint8_t v = 0;
    if (scaled >= 255.0f) {
        v = 255;
    } else if (scaled > 0.0f) {
        v = static_cast<std::uint8_t>(scaled);
    }
    const std::uint8_t c = table[v];
    return Color{c, c, c, v};
}

#ifdef RANGING_UI_SAR_SSE
// Whether each of four values is surely transparent: m² clearly below
// 1/255, where the alpha becomes 1. The squares and their sum in f32 are
// within 2^-22 of the exact m², far inside the 10 % of room below 1/255, so
// no value with a visible pixel is taken for transparent; NaN, infinities
// and overflowing squares compare false and go to the exact rule.
int transparent_lanes(const float* parts) {
    const __m128 z01 = _mm_loadu_ps(parts);      // re0 im0 re1 im1
    const __m128 z23 = _mm_loadu_ps(parts + 4);  // re2 im2 re3 im3
    const __m128 re = _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 squared = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
    return _mm_movemask_ps(_mm_cmplt_ps(squared, _mm_set1_ps(0.9f / 255.0f)));
}
#endif

// A transparent pixel is four zero bytes.
static_assert(sizeof(Color) == 4 && std::bit_cast<std::uint32_t>(Color{}) == 0);

// The pixels of the bins in order, transparent ones too: written once.
void fill_column(std::span<const vesk::Complex> normalised_cir, Color* column) {
    const auto& table = srgb_table();
    const std::size_t n = normalised_cir.size();
    std::size_t i = 0;
#ifdef RANGING_UI_SAR_SSE
    // Most bins of a CIR are transparent: four at a time are tested, and
    // only four with a visible one among them are measured.
    const float* parts = reinterpret_cast<const float*>(normalised_cir.data());
    for (; i + 4 <= n; i += 4) {
        if (transparent_lanes(parts + 2 * i) == 0xF) {
            // One 16-byte store: the column's memory is new to the cache,
            // and fewer, wider stores keep more of it on its way at once.
            std::memset(column + i, 0, 4 * sizeof(Color));
        } else {
            float m[4];
            vesk::magnitudes(normalised_cir.subspan(i, 4), m);
            for (std::size_t lane = 0; lane < 4; ++lane) {
                column[i + lane] = pixel_of_magnitude(m[lane], table);
            }
        }
    }
#endif
    for (; i < n; ++i) {
        column[i] = pixel_of_magnitude(vesk::magnitude(normalised_cir[i]), table);
    }
}

}  // namespace

Color sar_pixel(vesk::Complex z) {
    return pixel_of_magnitude(vesk::magnitude(z), srgb_table());
}

SarColumnPixels sar_column_pixels(std::span<const vesk::Complex, vesk::cir_bin_count> normalised_cir) {
    SarColumnPixels column;
    fill_column(normalised_cir, column.data());
    return column;
}

const Color* sar_column(std::pmr::memory_resource& memory, std::span<const vesk::Complex> normalised_cir) {
    auto* column =
        static_cast<Color*>(memory.allocate(SarColumns::column_height * sizeof(Color), alignof(Color)));
    VESK_ASSERT(normalised_cir.size() == SarColumns::column_height, "a CIR has 1024 bins");
    fill_column(normalised_cir, column);
    return column;
}

}  // namespace ranging_ui::store
