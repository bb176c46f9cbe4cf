#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "app_test_support.hpp"
#include "ranging_ui/app/plot_contents.hpp"

namespace ranging_ui::testing {
namespace {

const ImU32 light_red = IM_COL32(255, 128, 128, 255);
const ImU32 light_green = IM_COL32(144, 238, 144, 255);

// The glyphs of a text; blanks draw none.
std::string glyphs(std::string text) {
    std::erase(text, ' ');
    return text;
}

ImVec2 centre_of(const char* window_name, float x_share) {
    const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    return ImVec2(std::floor(window->Pos.x + window->Size.x * x_share),
                  std::floor(window->Pos.y + window->Size.y * 0.5f));
}

struct Places {
    ImVec2 plot;          // over the distance plot, nearest to the first measurement
    ImVec2 status_panel;  // below the plots
    ImVec2 outside{-FLT_MAX, -FLT_MAX};
};

// Each step is one frame of input, without settling in between: the pointer
// leaves the plot at once.
using Step = std::function<void(HeadlessGui&, const Places&)>;

Step press(int button) {
    return [button](HeadlessGui& gui, const Places&) { gui.mouse_down(button); };
}
Step release(int button) {
    return [button](HeadlessGui& gui, const Places&) { gui.mouse_up(button); };
}
Step leave_to(ImVec2 Places::*place) {
    return [place](HeadlessGui& gui, const Places& at) { gui.move_mouse_to(at.*place); };
}
// The button comes up in the frame in which the pointer leaves the plot.
Step release_leaving_to(ImVec2 Places::*place) {
    return [place](HeadlessGui& gui, const Places& at) {
        gui.io().MouseDown[0] = false;
        gui.move_mouse_to(at.*place);
    };
}

// Hover a measurement, act on it and leave the plot in one step: once the
// shell has settled, the last frame shows what the App holds, the newest
// distance in light green without a marker unless the selection is pinned.
TEST(AppSettle, TheLastFrameShowsTheSelectionThatTheAppHolds) {
    struct Case {
        const char* gesture;
        std::vector<Step> steps;
        bool pinned;
    };
    const std::vector<Case> cases = {
        {"hover, leave the window", {leave_to(&Places::outside)}, false},
        {"primary click, leave onto the status panel",
         {press(0), release(0), leave_to(&Places::status_panel)},
         false},
        {"primary press, release while leaving the window",
         {press(0), release_leaving_to(&Places::outside)},
         false},
        {"pin, leave onto the status panel", {press(1), release(1), leave_to(&Places::status_panel)}, true},
        {"pin, unpin, leave the window",
         {press(1), release(1), press(1), release(1), leave_to(&Places::outside)},
         false},
    };
    const ImU32 marker = widgets::to_imgui_color(app::marker_green);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        AppHarness h;
        HeadlessGui& gui = h.gui();
        app::App& app = h.app();
        for (std::uint32_t k = 0; k < 3; ++k) {
            ASSERT_TRUE(
                app.data.process_measurement({k + 1, 0}, spectrum_message(1.0 + k, k + 1)).has_value());
        }
        gui.frame();
        gui.settle();
        const Places at{centre_of("##central_panel", 0.25f), centre_of("##bottom_panel", 0.5f)};
        gui.move_mouse_to(at.plot);
        gui.settle();
        ASSERT_EQ(app.cir_index, 0u);

        for (const Step& step : c.steps) {
            step(gui, at);
        }
        const int drawn = gui.settle();
        EXPECT_LT(drawn, FrameSettling::max_frames_without_input);  // settled, not cut off

        // Pinned: the first measurement in light red; otherwise the newest in light green.
        const auto& medians = app.data.median_distances();
        const double distance = c.pinned ? medians.front() : medians.back();
        const ImU32 colour = c.pinned ? light_red : light_green;
        const ImU32 other_colour = c.pinned ? light_green : light_red;
        const char* info = c.pinned ? "Version 1.1.0 - Pinned CIR distance index 0" : "Version 1.1.0";
        EXPECT_EQ(app.cir_pinned, c.pinned);
        EXPECT_EQ(app.cir_index, c.pinned ? std::optional<std::size_t>(0) : std::nullopt);
        EXPECT_EQ(gui.drawn_text("##bottom_panel", colour),
                  glyphs(fmt::format("Distance: {:.2f} m", distance)));
        EXPECT_EQ(gui.drawn_text("##bottom_panel", other_colour), "");
        EXPECT_EQ(gui.drawn_text("##bottom_panel", ImGui::GetColorU32(ImGuiCol_Text)), glyphs(info));
        EXPECT_EQ(gui.drawn_vertices("##central_panel", marker) > 0, c.pinned);
        const std::string last = gui.picture();
        gui.frame();
        EXPECT_TRUE(gui.picture() == last) << "a further frame draws something else";
    }
}

// Whatever a click or key on the controls opens, closes, switches or
// replaces, the last frame drawn after it shows: a further frame draws the
// same picture. The pointer stays on the button, so no later input helps.
TEST(AppSettle, TheLastFrameAfterEachControlIsItsTruePicture) {
    AppHarness h({"A", "B"});
    HeadlessGui& gui = h.gui();
    app::App& app = h.app();
    for (std::uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(app.data.process_measurement({k + 1, 0}, spectrum_message(1.0 + k, k + 1)).has_value());
    }
    for (const char* control :
         {"Serial port", "Serial port", "###cir_view", "Store CSV", "Escape", "###cir_view", "Clear"}) {
        SCOPED_TRACE(control);
        if (std::string(control) == "Escape") {
            h.key(ImGuiKey_Escape);
        } else {
            gui.move_mouse_to(h.locate("##top_panel", control));
            gui.settle();
            gui.mouse_down(0);
            gui.mouse_up(0);
        }
        gui.settle();
        const std::string last = gui.picture();
        gui.frame();
        EXPECT_TRUE(gui.picture() == last) << "a further frame draws something else";
        if (std::string(control) == "Store CSV") {
            ASSERT_TRUE(app.csv_picker.dialog.has_value());
            EXPECT_EQ(app.csv_picker.dialog->state(), widgets::FileDialogState::Open);
        }
    }
    EXPECT_EQ(app.csv_picker.dialog->state(), widgets::FileDialogState::Closed);
    EXPECT_TRUE(app.data.timestamps().empty());
}

// New measurements move the followed view under a still pointer. Over the
// distance plot the selection moves with it, and the last frame shows the
// one selected; elsewhere nothing that a frame carries over changes, and each
// measurement's repaint request costs its one redraw.
TEST(AppSettle, NewMeasurementsUnderAStillPointer) {
    for (const bool on_plot : {false, true}) {
        SCOPED_TRACE(on_plot ? "over the newest measurements" : "outside the window");
        AppHarness h;
        HeadlessGui& gui = h.gui();
        app::App& app = h.app();
        const auto record = [&](std::uint32_t k) {
            ASSERT_TRUE(
                app.data.process_measurement({k + 1, 0}, spectrum_message(1.0 + 0.5 * k, k + 1)).has_value());
        };
        for (std::uint32_t k = 0; k < 5; ++k) {
            record(k);
        }
        gui.frame();
        gui.settle();
        if (on_plot) {
            gui.move_mouse_to(centre_of("##central_panel", 0.48f));
            gui.settle();
        }
        for (std::uint32_t k = 5; k < 9; ++k) {
            const std::optional<std::size_t> before = app.cir_index;
            record(k);
            gui.context().request_repaint();
            gui.frame();
            const int more = gui.settle();
            if (!on_plot) {
                EXPECT_EQ(more, 0) << k;
                continue;
            }
            ASSERT_TRUE(app.cir_index.has_value());
            EXPECT_NE(app.cir_index, before) << k;
            EXPECT_EQ(gui.drawn_text("##bottom_panel", light_red),
                      glyphs(fmt::format("Distance: {:.2f} m", app.data.median_distances()[*app.cir_index])));
            const std::string last = gui.picture();
            gui.frame();
            EXPECT_TRUE(gui.picture() == last) << "a further frame draws something else";
        }
    }
}

}  // namespace
}  // namespace ranging_ui::testing
