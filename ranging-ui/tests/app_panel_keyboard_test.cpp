#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>

#include "harness/headless_gui.hpp"
#include "panel_keyboard.hpp"

namespace ranging_ui::testing {
namespace {

using app::PanelKeyboard;

// A panel of more controls than the top panel has, in two rows, with
// PanelKeyboard as the top panel uses it, and a button after it.
class LongPanel {
  public:
    static constexpr int count = 20;

    LongPanel() {
        gui_.context().enable_keyboard_navigation();
        gui_.attach(app_);
        gui_.frames(2);
    }

    void key(ImGuiKey key, bool shift = false) { gui_.key(key, shift); }
    void click(int control) {
        gui_.click(centres_[control]);
        gui_.mouse_away();
    }
    // Index of the control with the keyboard focus, -1 for none of them.
    int focused() const {
        const ImGuiID at = ImGui::GetCurrentContext()->NavId;
        for (int i = 0; i < count; ++i) {
            if (ids_[i] == at) {
                return i;
            }
        }
        return -1;
    }

    std::array<int, count> pressed{};
    // The panel's code leaves before finish(), as an early return would.
    bool leave_early = false;
    // What the button after the panel's code was drawn with.
    ImGuiItemFlags flags_after = 0;
    int item_flags_depth_change = 0;

  private:
    void panel_controls() {
        PanelKeyboard keyboard;
        for (int i = 0; i < count; ++i) {
            if (i % (count / 2) != 0) {
                ImGui::SameLine();
            }
            ImGui::PushID(i);
            if (ImGui::Button("control")) {
                ++pressed[i];
            }
            ImGui::PopID();
            ids_[i] = ImGui::GetItemID();
            const ImVec2 min = ImGui::GetItemRectMin();
            const ImVec2 max = ImGui::GetItemRectMax();
            centres_[i] = ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
            keyboard.add_control();
        }
        if (leave_early) {
            return;
        }
        keyboard.finish();
    }
    void draw() {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(1280.0f, 200.0f));
        ImGui::Begin("##long_panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const int depth = g.ItemFlagsStack.Size;
        panel_controls();
        item_flags_depth_change = g.ItemFlagsStack.Size - depth;
        ImGui::Button("after");
        flags_after = g.LastItemData.InFlags;
        ImGui::End();
    }

    FunctionApp app_{[this](GuiContext&) { draw(); }};
    HeadlessGui gui_;
    std::array<ImGuiID, count> ids_{};
    std::array<ImVec2, count> centres_{};
};

TEST(AppPanelKeyboard, TabReachesAndEnterPressesEveryControlOfALongPanel) {
    LongPanel panel;
    // The first control has the focus when the window appears; Tab goes
    // round to it again.
    ASSERT_EQ(panel.focused(), 0);
    for (int k = 1; k <= LongPanel::count; ++k) {
        const int i = k % LongPanel::count;
        panel.key(ImGuiKey_Tab);
        ASSERT_EQ(panel.focused(), i);
        panel.key(ImGuiKey_Enter);
        EXPECT_EQ(panel.pressed[i], 1) << i;
    }
    panel.key(ImGuiKey_Tab, true);
    EXPECT_EQ(panel.focused(), LongPanel::count - 1);
    for (int i = 0; i < LongPanel::count; ++i) {
        panel.click(i);
        EXPECT_EQ(panel.pressed[i], 2) << i;
    }
}

TEST(AppPanelKeyboard, PanelCodeThatLeavesEarlyLeavesTheItemFlagsAsTheyWere) {
    LongPanel panel;
    for (const bool early : {false, true}) {
        panel.leave_early = early;
        panel.key(ImGuiKey_Tab);
        EXPECT_EQ(panel.item_flags_depth_change, 0) << early;
        EXPECT_EQ(panel.flags_after & ImGuiItemFlags_NoTabStop, 0) << early;
    }
}

}  // namespace
}  // namespace ranging_ui::testing
