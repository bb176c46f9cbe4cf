#include "ranging_ui/ui/sar_image.hpp"

#include <array>
#include <cmath>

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

Color32 pixel_of(vesk::Complex z, const std::array<std::uint8_t, 256>& table) {
    // Well below m² = 1/255 the pixel is transparent whatever the last bits
    // of the magnitude: most bins of a CIR are, and skip the hypot.
    const double re = z.re;
    const double im = z.im;
    if (re * re + im * im < transparent_below) {
        return Color32{0, 0, 0, 0};
    }
    const float m = static_cast<float>(std::hypot(re, im));
    const float scaled = (m * m) * 255.0f;
    std::uint8_t v = 0;
    if (scaled >= 255.0f) {
        v = 255;
    } else if (scaled > 0.0f) {
        v = static_cast<std::uint8_t>(scaled);
    }
    const std::uint8_t c = table[v];
    return Color32{c, c, c, v};
}

}  // namespace

Color32 sar_pixel(vesk::Complex z) {
    return pixel_of(z, srgb_table());
}

void sar_column(SarImage& image, std::span<const vesk::Complex> normalised_cir) {
    const auto& table = srgb_table();
    // Built here and appended in one go, so the image's new memory is
    // written once.
    std::array<Color32, 1024> block;
    std::size_t k = 0;
    for (const vesk::Complex& z : normalised_cir) {
        block[k++] = pixel_of(z, table);
        if (k == block.size()) {
            image.pixels.insert(image.pixels.end(), block.begin(), block.end());
            k = 0;
        }
    }
    image.pixels.insert(image.pixels.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(k));
}

}  // namespace ranging_ui::ui
