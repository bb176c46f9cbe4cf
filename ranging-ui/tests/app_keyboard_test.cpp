#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "app_test_support.hpp"

namespace ranging_ui::testing {
namespace {

// The toolkit's text entry of a slider: Ctrl+click, type, Enter.
void type_into_slider(AppHarness& h, const std::string& slider, const std::string& text) {
    h.gui().io().KeyCtrl = true;
    h.gui().click(h.locate("##top_panel", slider));
    h.gui().io().KeyCtrl = false;
    h.gui().mouse_away();
    h.type(text);
    h.key(ImGuiKey_Enter);
}

TEST(AppKeyboard, TypedSliderValuesStayInTheirRanges) {
    AppHarness h;
    ui::App& app = h.app();
    struct Case {
        std::string slider;
        std::string typed;
        double expected;
    };
    const std::vector<Case> cases = {
        {"##history", "5000", 3600.0},      {"##history", "1", 5.0},
        {"##history", "120", 120.0},        {"##offset", "20", 0.0},
        {"##offset", "-9", -5.0},           {"##offset", "-1.25", -1.25},
        {"##lower_boundary", "99", 50.0},   {"##lower_boundary", "-7", -5.0},
        {"##lower_boundary", "12.5", 12.5},
    };
    const auto value = [&](const std::string& slider) {
        if (slider == "##history") {
            return app.history_s;
        }
        return static_cast<double>(slider == "##offset" ? app.offset_m : app.lower_boundary_m);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider + " <- " + c.typed);
        type_into_slider(h, c.slider, c.typed);
        EXPECT_FLOAT_EQ(value(c.slider), c.expected);
    }
    // What a new store is made with.
    type_into_slider(h, "##offset", "20");
    h.click("Clear");
    EXPECT_EQ(app.data.flow.result_finder.distance_offset, 0.0f);
}

}  // namespace
}  // namespace ranging_ui::testing
