#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <expected>

#include "ranging_ui/platform/gui_shell.hpp"

namespace ranging_ui {

inline constexpr const char* kAppName = "Orvalet Ranging Demo";

// The GUI shell's creation callback: installs the image loaders the context
// lacks, then builds the application with `new_app` on `runtime`.
AppResult create_app(CreationContext& cc, const boost::asio::any_io_executor& runtime);

// Installs the logger and runs the window until it closes. `runtime` is the
// executor of the runtime that `main` built; it outlives the window.
std::expected<void, GuiShellError> async_main(const boost::asio::any_io_executor& runtime);

// The window options of the program.
WindowOptions window_options();

}  // namespace ranging_ui
