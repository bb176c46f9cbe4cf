#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace transport::detail {

// A flag that is set once and wakes every coroutine waiting for it, from any
// thread. Each waiter parks on a timer of its own, so a waiter that the
// runtime destroys at shutdown leaves nothing behind here, and the event holds
// no handler that could keep a coroutine frame alive.
//
// Waiting coroutines must run on a strand (every task spawned on the Runtime
// does): the wake-up is posted to the waiter's executor.
class OneShotEvent {
  public:
    // Sets the flag and wakes all waiters; later calls change nothing.
    void fire();
    // Sets the flag without waking anyone: for the runtime's own shutdown,
    // when the waiters are being destroyed anyway.
    void fire_silently() noexcept;
    bool is_fired() const noexcept { return fired_.load(std::memory_order_acquire); }

  private:
    friend boost::asio::awaitable<void> wait_for(std::shared_ptr<OneShotEvent> event);

    struct Waiter {
        std::uint64_t id;
        boost::asio::any_io_executor executor;
        std::weak_ptr<boost::asio::steady_timer> timer;
    };

    // Registers a waiter unless the flag is already set; returns its id, or 0.
    std::uint64_t add_waiter(const boost::asio::any_io_executor& executor,
                             const std::shared_ptr<boost::asio::steady_timer>& timer);
    void remove_waiter(std::uint64_t id) noexcept;

    mutable std::mutex mutex_;
    std::atomic<bool> fired_{false};
    std::uint64_t next_id_ = 1;
    std::vector<Waiter> waiters_;
};

// Completes once the event has fired. Supports per-operation cancellation, so
// it can race another operation with `||`.
boost::asio::awaitable<void> wait_for(std::shared_ptr<OneShotEvent> event);

}  // namespace transport::detail
