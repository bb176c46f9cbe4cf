#pragma once

#include <spdlog/logger.h>

#include <memory>

namespace ranging_ui::app {

// The logger of the target "ranging_ui::ui": the registered one once the
// application has installed it, otherwise a plain one on standard error.
std::shared_ptr<spdlog::logger> ui_logger();

}  // namespace ranging_ui::app
