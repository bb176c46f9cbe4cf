#include "ranging_ui/platform/straight_alpha.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ranging_ui {

TEST(StraightAlpha, UndoesThePremultiplication) {
    struct Case {
        std::vector<std::uint8_t> premultiplied;
        std::vector<std::uint8_t> straight;
    };
    const Case cases[] = {
        {{10, 20, 30, 255}, {10, 20, 30, 255}},    // opaque: unchanged
        {{0, 0, 0, 0}, {0, 0, 0, 0}},              // transparent: unchanged
        {{64, 32, 0, 128}, {128, 64, 0, 128}},     // half alpha doubles the colour
        {{36, 60, 36, 64}, {143, 239, 143, 64}},   // a quarter of light green
        {{200, 10, 10, 100}, {255, 26, 26, 100}},  // inconsistent input is clamped
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out;
        to_straight_alpha(c.premultiplied, out);
        EXPECT_EQ(out, c.straight);
    }
}

}  // namespace ranging_ui
