#include "ranging_ui/startup.hpp"

#include "ranging_ui/app_factory.hpp"
#include "ranging_ui/platform/image_loaders.hpp"
#include "ranging_ui/platform/logging.hpp"

namespace ranging_ui {

AppResult create_app(CreationContext& cc, const boost::asio::any_io_executor& runtime) {
    install_image_loaders(cc.gui);
    return new_app(cc, runtime);
}

WindowOptions window_options() {
    WindowOptions options;
    options.min_inner_width = 800;
    options.min_inner_height = 600;
    return options;
}

std::expected<void, GuiShellError> async_main(const boost::asio::any_io_executor& runtime) {
    install_logger();
    return run_native(kAppName, window_options(),
                      [&runtime](CreationContext& cc) { return create_app(cc, runtime); });
}

}  // namespace ranging_ui
