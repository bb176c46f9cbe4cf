#include "ranging_ui/platform/frame_settling.hpp"

#include <imgui_internal.h>

#include <utility>

#include "ranging_ui/platform/gui_shell.hpp"

namespace ranging_ui {

namespace {

// What Dear ImGui carries into the next frame and shows there: the hovered
// and the active item, the focused window, and the place, size, scroll and
// content extent of every window drawn (an automatic size follows the content
// of the frame before; a new window stays hidden for its first frame).
void add_toolkit_state(FrameState& state) {
    const ImGuiContext& g = *GImGui;
    state.add(g.HoveredId, g.ActiveId, g.NavWindow != nullptr ? g.NavWindow->ID : 0);
    for (const ImGuiWindow* window : g.Windows) {
        if (window->Active) {
            state.add(window->ID, window->Hidden, window->Pos, window->Size, window->Scroll,
                      window->ScrollTarget, window->DC.CursorMaxPos, window->DC.IdealMaxPos);
        }
    }
}

}  // namespace

void FrameSettling::frame_started(std::uint64_t repaint_requests) {
    const ImGuiIO& io = ImGui::GetIO();
    input_state_.clear();
    input_state_.add(io.DisplaySize, io.MousePos, io.MouseDown, io.KeyCtrl, io.KeyShift, io.KeyAlt,
                     io.KeySuper, io.KeysDown);
    input_ = !started_ || input_state_ != last_input_state_ || io.MouseWheel != 0.0f ||
             io.MouseWheelH != 0.0f || !io.InputQueueCharacters.empty();
    repainted_ = repaint_requests != repaint_requests_;
    std::swap(input_state_, last_input_state_);
    repaint_requests_ = repaint_requests;
    started_ = true;
}

bool FrameSettling::frame_finished(const Application& app) {
    state_.clear();
    add_toolkit_state(state_);
    app.add_frame_state(state_);
    const bool changed = state_ != last_state_;
    std::swap(state_, last_state_);
    frames_without_input_ = input_ || repainted_ ? 0 : frames_without_input_ + 1;
    return input_ || (changed && frames_without_input_ < max_frames_without_input);
}

}  // namespace ranging_ui
