#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ranging_ui/platform/frame_settling.hpp"
#include "ranging_ui/platform/gui_context.hpp"

namespace ranging_ui {

// What the GUI shell runs: updated once per frame on the GUI thread, inside
// a Dear ImGui frame.
class Application {
  public:
    virtual ~Application() = default;
    virtual void on_frame(GuiContext& ctx) = 0;
    // Adds what the last frame leaves for the next one to read beyond Dear
    // ImGui's own state; the shell keeps drawing while it changes.
    virtual void add_frame_state(FrameState& /*state*/) const {}
};

// Handed to the creation callback once the window and its context exist.
struct CreationContext {
    GuiContext& gui;
};

using AppResult = std::expected<std::unique_ptr<Application>, std::string>;
using AppCreator = std::function<AppResult(CreationContext&)>;

struct WindowOptions {
    int initial_width = 1024;
    int initial_height = 768;
    int min_inner_width = 800;
    int min_inner_height = 600;
};

struct GuiShellError {
    std::string message;
};

// Opens the window titled `app_name` with an OpenGL 3 context, calls
// `create_app` once before the first frame and then the application once per
// frame. A frame is drawn whenever there is input or a repaint was requested,
// and then further frames until the picture has settled (FrameSettling);
// otherwise the loop sleeps. Returns once the window has been closed, after
// the application has been destroyed. Nothing is persisted.
std::expected<void, GuiShellError> run_native(const std::string& app_name, const WindowOptions& options,
                                              const AppCreator& create_app);

}  // namespace ranging_ui
