#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "app_test_support.hpp"

namespace ranging_ui::testing {
namespace {

// The top panel's controls in layout order; "Stop" is disabled without a
// running task and is not reached.
const std::vector<std::string> controls = {"Serial port", "Scan",         "Start",           "Clear",
                                           "Store CSV",   "Store binary", "Load binary",     "###cir_view",
                                           "##history",   "##offset",     "##lower_boundary"};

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
    app::App& app = h.app();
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
    EXPECT_EQ(app.data.flow().result_finder.distance_offset, 0.0f);
}

TEST(AppKeyboard, TabAndArrowKeysReachEveryControlInLayoutOrder) {
    AppHarness h;
    for (const std::string& label : controls) {
        h.key(ImGuiKey_Tab);
        EXPECT_EQ(AppHarness::focused_id(), AppHarness::id_of(label)) << label;
    }
    h.key(ImGuiKey_Tab);
    EXPECT_EQ(AppHarness::focused_id(), AppHarness::id_of(controls.front()));
    h.key(ImGuiKey_Tab, true);
    EXPECT_EQ(AppHarness::focused_id(), AppHarness::id_of(controls.back()));

    // The first line with the right arrow, then down to the sliders.
    h.key(ImGuiKey_Tab);
    for (std::size_t i = 1; i < 8; ++i) {
        h.key(ImGuiKey_RightArrow);
        EXPECT_EQ(AppHarness::focused_id(), AppHarness::id_of(controls[i])) << controls[i];
    }
    h.key(ImGuiKey_DownArrow);
    const ImGuiID below = AppHarness::focused_id();
    EXPECT_TRUE(below == AppHarness::id_of("##history") || below == AppHarness::id_of("##offset") ||
                below == AppHarness::id_of("##lower_boundary"));
}

// Focuses the control `label` with Tab from where the focus is.
void tab_to(AppHarness& h, const std::string& label) {
    ASSERT_TRUE(h.tab_to(label)) << label;
}

TEST(AppKeyboard, SpaceAndEnterActivateAButtonAndAClickStaysAClick) {
    AppHarness h;
    app::App& app = h.app();
    tab_to(h, "###cir_view");
    h.key(ImGuiKey_Space);
    EXPECT_TRUE(app.show_time_varying_cir);
    h.key(ImGuiKey_Enter);
    EXPECT_FALSE(app.show_time_varying_cir);
    // After a click the focus is not shown, and Enter does not press again.
    h.click("###cir_view");
    EXPECT_TRUE(app.show_time_varying_cir);
    h.key(ImGuiKey_Enter);
    h.key(ImGuiKey_Space);
    EXPECT_TRUE(app.show_time_varying_cir);
}

TEST(AppKeyboard, ComboBoxOpensAndChoosesAPortFromTheKeyboard) {
    AppHarness h({"A", "B"});
    app::App& app = h.app();
    tab_to(h, "Serial port");
    const auto list_open = [] {
        const ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
        return list != nullptr && list->Active;
    };
    h.key(ImGuiKey_Enter);
    ASSERT_TRUE(list_open());
    h.key(ImGuiKey_DownArrow);
    h.key(ImGuiKey_Space);
    EXPECT_EQ(app.selected_port, 1u);
    EXPECT_FALSE(list_open());
    h.key(ImGuiKey_Space);
    ASSERT_TRUE(list_open());
    // The open list starts at its first entry.
    EXPECT_EQ(AppHarness::focused_id(), AppHarness::indexed_id("##Combo_00", 0, "A"));
    h.key(ImGuiKey_Enter);
    h.gui().frame();  // Enter acts one frame later than Space
    EXPECT_EQ(app.selected_port, 0u);
    EXPECT_FALSE(list_open());
}

TEST(AppKeyboard, SliderTakesATypedValueAndTheArrowKeys) {
    AppHarness h;
    app::App& app = h.app();
    tab_to(h, "##offset");
    h.key(ImGuiKey_Enter);
    h.type("-2");
    h.key(ImGuiKey_Enter);
    EXPECT_FLOAT_EQ(app.offset_m, -2.0f);
    h.key(ImGuiKey_Space);
    h.key(ImGuiKey_RightArrow);
    h.key(ImGuiKey_Space);
    EXPECT_GT(app.offset_m, -2.0f);
    EXPECT_LT(app.offset_m, -1.5f);
    // A typed value out of range, then Tab to the next control.
    h.key(ImGuiKey_Enter);
    h.type("7");
    h.key(ImGuiKey_Tab);
    EXPECT_EQ(app.offset_m, 0.0f);
    EXPECT_EQ(AppHarness::focused_id(), AppHarness::id_of("##lower_boundary"));
}

// Keys change nothing in the plots: the hovered measurement stays, and the
// keyboard focus that a click on a plot took goes back to the controls.
TEST(AppKeyboard, KeysLeaveThePlotsAlone) {
    AppHarness h;
    app::App& app = h.app();
    for (std::uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(app.data.process_measurement({k, 0}, spectrum_message(1.0 + k, k + 1)).has_value());
    }
    const ImGuiWindow* central = ImGui::FindWindowByName("##central_panel");
    const ImVec2 on_distance_plot(central->Pos.x + central->Size.x * 0.25f,
                                  central->Pos.y + central->Size.y * 0.5f);
    h.gui().click(on_distance_plot);
    ASSERT_TRUE(app.cir_index.has_value());
    const auto hovered = app.cir_index;
    for (ImGuiKey key :
         {ImGuiKey_LeftArrow, ImGuiKey_UpArrow, ImGuiKey_RightArrow, ImGuiKey_DownArrow, ImGuiKey_Tab}) {
        h.key(key);
        EXPECT_EQ(app.cir_index, hovered) << key;
        EXPECT_EQ(ImGui::GetCurrentContext()->NavWindow->Name, std::string("##top_panel"));
    }
    EXPECT_TRUE(app.follow_latest);
    EXPECT_FALSE(app.cir_pinned);
}

}  // namespace
}  // namespace ranging_ui::testing
