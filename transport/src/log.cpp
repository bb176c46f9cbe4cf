#include "log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace transport::detail {

std::shared_ptr<spdlog::logger> serial_logger() {
    // Looked up each time, so a logger that the application installs later
    // under this name is the one used.
    if (auto logger = spdlog::get(serial_log_target)) {
        return logger;
    }
    static std::mutex creating;
    std::lock_guard lock(creating);
    if (auto logger = spdlog::get(serial_log_target)) {
        return logger;
    }
    try {
        return spdlog::stderr_color_mt(serial_log_target);
    } catch (const spdlog::spdlog_ex&) {
        // Registered meanwhile by someone else.
        return spdlog::get(serial_log_target);
    }
}

}  // namespace transport::detail
