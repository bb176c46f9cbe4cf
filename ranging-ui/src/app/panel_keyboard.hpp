#pragma once

// Keyboard use of the top panel beyond what Dear ImGui 1.86 does by itself
// (the arrow keys move the focus, Space activates): Tab and Shift+Tab step
// through every control in layout order, where 1.86 would only visit the
// sliders' text entries, and Enter activates a control as Space does.

#include <imgui.h>
#include <imgui_internal.h>

#include <boost/container/small_vector.hpp>

namespace ranging_ui::app {

class PanelKeyboard {
  public:
    // Inside the panel's window, before its first control, and gone before
    // the window ends: the item flag set here is taken back on destruction,
    // however the panel's code leaves.
    PanelKeyboard();
    ~PanelKeyboard();
    PanelKeyboard(const PanelKeyboard&) = delete;
    PanelKeyboard& operator=(const PanelKeyboard&) = delete;

    // Right after each control. A disabled one is skipped. `enter_activates`
    // is false for a slider, which takes Enter for its text entry.
    void add_control(bool enter_activates = true);
    // After the last control, still inside the panel's window.
    void finish();

  private:
    struct Control {
        ImGuiID id = 0;
        ImRect rect;
        bool enter_activates = true;
    };

    void step_focus(bool backwards);
    bool enter_activates(ImGuiID id) const;

    // Room for the top panel's controls without allocating in every frame.
    boost::container::small_vector<Control, 16> controls_;
};

// Keys do nothing in the plots and the status line. When the keyboard focus
// rests on a window that takes no keyboard input (after a click there), it
// returns to the window begun next; and the pointer keeps hovering what it is
// over while keys are used, where the toolkit would drop the hover until the
// pointer moves. Call at the start of the frame, before the top panel.
void keep_keys_out_of_the_plots();

}  // namespace ranging_ui::app
