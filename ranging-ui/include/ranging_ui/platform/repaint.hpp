#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ranging_ui {

// Where repaint requests end up: the window's event loop wakes through
// `wake`; a request after `disconnect` (the window has gone) is counted and
// otherwise ignored.
class RepaintTarget {
  public:
    explicit RepaintTarget(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

    void request() {
        requests_.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(mutex_);
        if (wake_) {
            wake_();
        }
    }

    void disconnect() {
        std::lock_guard lock(mutex_);
        wake_ = nullptr;
    }

    std::uint64_t requests() const { return requests_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    std::function<void()> wake_;
    std::atomic<std::uint64_t> requests_{0};
};

// A copyable handle to the GUI through which any thread asks for the window
// to be redrawn; safe to use after the window has closed.
class RepaintHandle {
  public:
    RepaintHandle() = default;
    explicit RepaintHandle(std::shared_ptr<RepaintTarget> target) : target_(std::move(target)) {}

    void request_repaint() const {
        if (target_) {
            target_->request();
        }
    }

  private:
    std::shared_ptr<RepaintTarget> target_;
};

}  // namespace ranging_ui
