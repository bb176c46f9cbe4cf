#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace transport::detail {

// A flag that is set once, from any thread, and then runs the callbacks that
// subscribed to it, each posted to its subscriber's executor. Subscribers
// must run on a strand (every task spawned on the Runtime does) or on a
// context of one thread: a callback then never runs at the same time as its
// subscriber, and a subscriber that has just seen the flag unset is suspended
// in its next wait before the callback can run.
class OneShotEvent {
  public:
    // Sets the flag and posts every callback; later calls change nothing.
    void fire();
    // Sets the flag and drops the callbacks: for the runtime's shutdown, when
    // the subscribers are being destroyed anyway.
    void fire_silently() noexcept;
    bool is_fired() const noexcept { return fired_.load(std::memory_order_acquire); }

    // Returns 0, and keeps nothing, when the flag is already set.
    std::uint64_t subscribe(const boost::asio::any_io_executor& executor, std::function<void()> callback);
    void unsubscribe(std::uint64_t id) noexcept;

  private:
    struct Subscriber {
        std::uint64_t id;
        boost::asio::any_io_executor executor;
        std::function<void()> callback;
    };

    mutable std::mutex mutex_;
    std::atomic<bool> fired_{false};
    std::uint64_t next_id_ = 1;
    std::vector<Subscriber> subscribers_;
};

// Runs `callback` on `executor` once `event` fires, as long as this object
// lives. Create and destroy it on the executor that it names (a strand, or
// a context of one thread).
class Subscription {
  public:
    Subscription(std::shared_ptr<OneShotEvent> event, const boost::asio::any_io_executor& executor,
                 std::function<void()> callback);
    ~Subscription();
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // The event had fired before the subscription: the callback never runs.
    bool already_fired() const noexcept { return id_ == 0; }

  private:
    std::shared_ptr<OneShotEvent> event_;
    std::shared_ptr<bool> active_;  // read and written on the subscriber's executor only
    std::uint64_t id_;
};

// Completes once the event has fired. Supports per-operation cancellation, so
// it can race another operation with `||`.
boost::asio::awaitable<void> wait_for(std::shared_ptr<OneShotEvent> event);

}  // namespace transport::detail
