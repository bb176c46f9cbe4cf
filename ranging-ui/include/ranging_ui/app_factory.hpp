#pragma once

#include "ranging_ui/platform/gui_shell.hpp"

namespace ranging_ui {

// Builds the application object once the window exists (the image loaders are
// installed by then). The application's own source defines it.
AppResult new_app(CreationContext& cc);

}  // namespace ranging_ui
