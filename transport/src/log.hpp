#pragma once

#include <spdlog/logger.h>

#include <memory>

namespace transport::detail {

inline constexpr const char* serial_log_target = "transport::serial";

// The logger of the device link, taken from spdlog's registry or created
// there on first use; the application decides its sinks and format.
std::shared_ptr<spdlog::logger> serial_logger();

}  // namespace transport::detail
