#include "ranging_ui/ui/sar_image.hpp"

#include <array>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define RANGING_UI_SAR_SSE2 1
#endif

#include "vesk/math/magnitude.hpp"

namespace ranging_ui::ui {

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

// 10 % below the squared magnitude 1/255 at which the alpha becomes 1.
constexpr double transparent_below = 0.9 / 255.0;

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

Color pixel_of(vesk::Complex z, const std::array<std::uint8_t, 256>& table) {
    // Well below m² = 1/255 the pixel is transparent whatever the last bits
    // of the magnitude: most bins of a CIR are, and skip the hypot.
    const double re = z.re;
    const double im = z.im;
    if (re * re + im * im < transparent_below) {
        return Color{0, 0, 0, 0};
    }
    const float m = vesk::magnitude(z);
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

// The pixels of the bins in order; `block` starts transparent.
void fill_block(std::span<const vesk::Complex> normalised_cir, Color* block) {
    const auto& table = srgb_table();
    const std::size_t n = normalised_cir.size();
    std::size_t i = 0;
#ifdef RANGING_UI_SAR_SSE2
    // Four bins a round through the transparency test of pixel_of, in the
    // same double operations; only a round with a visible bin goes on to the
    // per-bin pixel.
    const __m128d limit = _mm_set1_pd(transparent_below);
    const float* in = reinterpret_cast<const float*>(normalised_cir.data());
    for (; i + 4 <= n; i += 4) {
        const __m128 z01 = _mm_loadu_ps(in + 2 * i);
        const __m128 z23 = _mm_loadu_ps(in + 2 * i + 4);
        const __m128d a = _mm_cvtps_pd(z01);                      // re0 im0
        const __m128d b = _mm_cvtps_pd(_mm_movehl_ps(z01, z01));  // re1 im1
        const __m128d c = _mm_cvtps_pd(z23);
        const __m128d d = _mm_cvtps_pd(_mm_movehl_ps(z23, z23));
        const __m128d re01 = _mm_unpacklo_pd(a, b);
        const __m128d im01 = _mm_unpackhi_pd(a, b);
        const __m128d re23 = _mm_unpacklo_pd(c, d);
        const __m128d im23 = _mm_unpackhi_pd(c, d);
        const __m128d s01 = _mm_add_pd(_mm_mul_pd(re01, re01), _mm_mul_pd(im01, im01));
        const __m128d s23 = _mm_add_pd(_mm_mul_pd(re23, re23), _mm_mul_pd(im23, im23));
        const int transparent =
            _mm_movemask_pd(_mm_cmplt_pd(s01, limit)) | (_mm_movemask_pd(_mm_cmplt_pd(s23, limit)) << 2);
        if (transparent != 0xF) {  // otherwise the four pixels stay transparent
            for (std::size_t lane = 0; lane < 4; ++lane) {
                block[i + lane] = pixel_of(normalised_cir[i + lane], table);
            }
        }
    }
#endif
    for (; i < n; ++i) {
        block[i] = pixel_of(normalised_cir[i], table);
    }
}

}  // namespace

Color sar_pixel(vesk::Complex z) {
    return pixel_of(z, srgb_table());
}

SarBlock sar_block(std::span<const vesk::Complex, vesk::cir_bin_count> normalised_cir) {
    SarBlock block{};
    fill_block(normalised_cir, block.data());
    return block;
}

void sar_column(SarImage& image, std::span<const vesk::Complex> normalised_cir) {
    std::vector<Color> block(normalised_cir.size());
    fill_block(normalised_cir, block.data());
    image.pixels.insert(image.pixels.end(), block.begin(), block.end());
}

}  // namespace ranging_ui::ui
