#include "transport/detail/one_shot_event.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace transport::detail {

void OneShotEvent::fire() {
    // Posted under the lock: once unsubscribe() has returned, nothing is
    // posted to that subscriber's executor any more, which may then go away.
    std::lock_guard lock(mutex_);
    if (fired_.load(std::memory_order_relaxed)) {
        return;
    }
    fired_.store(true, std::memory_order_release);
    for (auto& s : subscribers_) {
        asio::post(s.executor, std::move(s.callback));
    }
    subscribers_.clear();
}

void OneShotEvent::fire_silently() noexcept {
    std::lock_guard lock(mutex_);
    fired_.store(true, std::memory_order_release);
    subscribers_.clear();
}

std::uint64_t OneShotEvent::subscribe(const asio::any_io_executor& executor, std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    if (fired_.load(std::memory_order_relaxed)) {
        return 0;
    }
    const std::uint64_t id = next_id_++;
    subscribers_.push_back(Subscriber{id, executor, std::move(callback)});
    return id;
}

void OneShotEvent::unsubscribe(std::uint64_t id) noexcept {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [id](const Subscriber& s) { return s.id == id; });
}

Subscription::Subscription(std::shared_ptr<OneShotEvent> event, const asio::any_io_executor& executor,
                           std::function<void()> callback)
    : event_(std::move(event)), active_(std::make_shared<bool>(true)) {
    // A callback that fire() has already posted may still arrive after this
    // subscription is gone; the flag turns it into nothing.
    id_ = event_->subscribe(executor, [active = active_, callback = std::move(callback)] {
        if (*active) {
            callback();
        }
    });
}

Subscription::~Subscription() {
    *active_ = false;
    if (id_ != 0) {
        event_->unsubscribe(id_);
    }
}

asio::awaitable<void> wait_for(std::shared_ptr<OneShotEvent> event) {
    if (event->is_fired()) {
        co_return;
    }
    auto executor = co_await asio::this_coro::executor;
    // The timer's wait is queued in the runtime, so the runtime destroys this
    // frame at shutdown; the event itself holds no handler of ours.
    asio::steady_timer timer(executor, asio::steady_timer::time_point::max());
    Subscription woken(event, executor, [&timer] { timer.cancel(); });
    if (woken.already_fired()) {
        co_return;
    }
    // Ends when the event cancels the timer, or when the caller's cancellation
    // (the loser of a `||`) cancels the wait; either way it is an abort.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace transport::detail
