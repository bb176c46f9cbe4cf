#pragma once

#include <boost/asio/any_io_executor.hpp>

#include "ranging_ui/platform/gui_shell.hpp"

namespace ranging_ui {

// Builds the application object once the window exists (the image loaders are
// installed by then). `runtime` is where the application spawns its tasks.
AppResult new_app(CreationContext& cc, const boost::asio::any_io_executor& runtime);

}  // namespace ranging_ui
