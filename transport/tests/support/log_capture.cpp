/*
 * Captures what the "transport::serial" logger writes, for tests: the constructor swaps in a
 * logger of that name whose sink appends each message to a store this object shares, and the
 * destructor unregisters it. Readers lock the store's mutex, so they may run while other threads
 * log.
 */
#include "log_capture.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace transport::testing {

namespace {

class StoreSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit StoreSink(std::shared_ptr<LogCapture::Store> store) : store_(std::move(store)) {}

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string line = std::string(spdlog::level::to_short_c_str(msg.level)) + " " +
                           std::string(msg.payload.data(), msg.payload.size());
        std::lock_guard lock(store_->mutex);
        store_->lines.push_back(std::move(line));
    }
    void flush_() override {}

  private:
    std::shared_ptr<LogCapture::Store> store_;
};

}  // namespace

LogCapture::LogCapture() : store_(std::make_shared<Store>()) {
    // register_logger throws when the name is already registered, so any earlier logger of this
    // name is dropped first.
    spdlog::drop("transport::serial");
    auto logger = std::make_shared<spdlog::logger>("transport::serial", std::make_shared<StoreSink>(store_));
    logger->set_level(spdlog::level::trace);
    spdlog::register_logger(logger);
}

LogCapture::~LogCapture() {
    spdlog::drop("transport::serial");
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(store_->mutex);
    return store_->lines;
}

bool LogCapture::contains(const std::string& text) const {
    std::lock_guard lock(store_->mutex);
    for (const auto& line : store_->lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace transport::testing
