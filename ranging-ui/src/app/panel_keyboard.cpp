#include "panel_keyboard.hpp"

namespace ranging_ui::app {

namespace {

bool key_pressed(ImGuiKey key) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

}  // namespace

PanelKeyboard::PanelKeyboard() {
    // The panel's own order replaces the toolkit's Tab handling, which would
    // open a slider's text entry.
    ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
}

PanelKeyboard::~PanelKeyboard() {
    ImGui::PopItemFlag();
}

void PanelKeyboard::add_control(bool enter_activates) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if ((g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0) {
        return;
    }
    controls_.push_back(Control{g.LastItemData.ID, g.LastItemData.NavRect, enter_activates});
}

void PanelKeyboard::finish() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* panel = ImGui::GetCurrentWindow();
    if (g.NavWindow == panel && !g.IO.KeyCtrl && !g.IO.KeyAlt && key_pressed(ImGuiKey_Tab)) {
        step_focus(g.IO.KeyShift);
        return;
    }
    // Only where the focus is shown: after a click it stays on the clicked
    // control unseen, and Enter must not press that one again.
    if (!(key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) || g.NavWindow == nullptr ||
        g.NavId == 0 || g.NavDisableHighlight || g.ActiveId != 0) {
        return;
    }
    // The open list of the port combo box is a popup of this panel.
    const bool in_port_list =
        (g.NavWindow->Flags & ImGuiWindowFlags_Popup) != 0 && g.NavWindow->ParentWindow == panel;
    if (in_port_list || (g.NavWindow == panel && enter_activates(g.NavId))) {
        // Activated in the next frame, exactly as a Space press would be.
        ImGui::ActivateItem(g.NavId);
    }
}

void PanelKeyboard::step_focus(bool backwards) {
    const std::size_t count = controls_.size();
    if (count == 0) {
        return;
    }
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* panel = ImGui::GetCurrentWindow();
    // A slider's open text entry is the focused control too.
    const ImGuiID at = g.ActiveId != 0 ? g.ActiveId : g.NavId;
    std::size_t next = backwards ? count - 1 : 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (controls_[i].id == at) {
            next = backwards ? (i + count - 1) % count : (i + 1) % count;
            break;
        }
    }
    if (g.ActiveId != 0 && g.ActiveIdWindow == panel) {
        ImGui::ClearActiveID();  // a typed value is already applied
    }
    const Control& target = controls_[next];
    ImGui::SetNavID(target.id, ImGuiNavLayer_Main, panel->DC.NavFocusScopeIdCurrent,
                    ImGui::WindowRectAbsToRel(panel, target.rect));
    g.NavDisableHighlight = false;
}

bool PanelKeyboard::enter_activates(ImGuiID id) const {
    for (const Control& c : controls_) {
        if (c.id == id) {
            return c.enter_activates;
        }
    }
    return false;
}

void keep_keys_out_of_the_plots() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.NavDisableMouseHover = false;
    // Not while a drag on a plot goes on: focusing takes the drag away.
    if (g.ActiveId == 0 &&
        (g.NavWindow == nullptr || (g.NavWindow->RootWindow->Flags & ImGuiWindowFlags_NoNavInputs) != 0)) {
        ImGui::SetNextWindowFocus();
    }
}

}  // namespace ranging_ui::app
