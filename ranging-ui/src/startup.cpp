/*
 * Starts the application: async_main installs the logger and runs the native shell with a minimum
 * window of 800 by 600, and every app creation installs the image loaders on the GUI context
 * before calling the caller's creator.
 */
#include "ranging_ui/startup.hpp"

#include "ranging_ui/platform/image_loaders.hpp"
#include "ranging_ui/platform/logging.hpp"

namespace ranging_ui {

AppResult create_app(CreationContext& cc, const AppCreator& new_app) {
    install_image_loaders(cc.gui);
    return new_app(cc);
}

WindowOptions window_options() {
    WindowOptions options;
    options.min_inner_width = 800;
    options.min_inner_height = 600;
    return options;
}

std::expected<void, GuiShellError> async_main(const AppCreator& new_app) {
    install_logger();
    // The lambda holds new_app by reference, so new_app must stay alive while run_native uses it.
    return run_native(app_name, window_options(),
                      [&new_app](CreationContext& cc) { return create_app(cc, new_app); });
}

}  // namespace ranging_ui
