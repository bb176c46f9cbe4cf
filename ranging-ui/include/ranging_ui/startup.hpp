#pragma once

#include <expected>

#include "ranging_ui/platform/gui_shell.hpp"

namespace ranging_ui {

inline constexpr const char* app_name = "Orvalet Ranging Demo";

// The GUI shell's creation callback: installs the image loaders the context
// lacks, then builds the application with `new_app`.
AppResult create_app(CreationContext& cc, const AppCreator& new_app);

// Installs the logger and runs the window until it closes; `new_app` builds
// the application once the window exists.
std::expected<void, GuiShellError> async_main(const AppCreator& new_app);

// The window options of the program.
WindowOptions window_options();

}  // namespace ranging_ui
