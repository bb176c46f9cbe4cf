#include "ranging_ui/app/ui_log.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace ranging_ui::app {

std::shared_ptr<spdlog::logger> ui_logger() {
    static constexpr const char* name = "ranging_ui::ui";
    if (auto registered = spdlog::get(name)) {
        return registered;
    }
    // Not registered, so the application can still register its own under
    // this name.
    static const auto fallback =
        std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::stderr_sink_mt>());
    return fallback;
}

}  // namespace ranging_ui::app
