/*
 * Converts premultiplied RGBA bytes to straight alpha by dividing each colour byte by its alpha,
 * rounded to nearest and capped at 255; pixels with alpha 0 or 255 are copied as they are.
 */
#include "ranging_ui/platform/straight_alpha.hpp"

#include <algorithm>

namespace ranging_ui {

void to_straight_alpha(std::span<const std::uint8_t> premultiplied_rgba, std::vector<std::uint8_t>& out) {
    out.assign(premultiplied_rgba.begin(), premultiplied_rgba.end());
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
        const unsigned a = out[i + 3];
        if (a == 255 || a == 0)
            continue;
        for (std::size_t c = 0; c < 3; ++c) {
            // The added a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128.
            const unsigned v = (out[i + c] * 255u + a / 2) / a;
            out[i + c] = static_cast<std::uint8_t>(std::min(v, 255u));
        }
    }
}

}  // namespace ranging_ui
