#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ranging_ui/ui/sar_image.hpp"

namespace ranging_ui::ui {
namespace {

TEST(SarColumn, BrightnessFollowsTheSquaredMagnitude) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        vesk::Complex z;
        Color32 pixel;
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
        EXPECT_EQ(sar_pixel(c.z), c.pixel) << c.z.re << " " << c.z.im;
    }
}

TEST(SarColumn, AppendsOneBlockInBinOrder) {
    SarImage image;
    std::vector<vesk::Complex> cir(1024);
    cir[3] = {1.0f, 0.0f};
    sar_column(image, cir);
    sar_column(image, cir);
    ASSERT_EQ(image.pixels.size(), 2048u);
    EXPECT_EQ(image.height, 1024u);
    EXPECT_EQ(image.pixels[3].a, 255);
    EXPECT_EQ(image.pixels[1024 + 3].a, 255);
    EXPECT_EQ(image.pixels[4].a, 0);
}

}  // namespace
}  // namespace ranging_ui::ui
