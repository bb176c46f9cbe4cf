#include "transport/detail/one_shot_event.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace transport::detail {

void OneShotEvent::fire() {
    std::vector<Waiter> woken;
    {
        std::lock_guard lock(mutex_);
        if (fired_.load(std::memory_order_relaxed)) {
            return;
        }
        fired_.store(true, std::memory_order_release);
        woken.swap(waiters_);
    }
    // Timers are not thread-safe: cancel each on its waiter's own strand.
    for (auto& waiter : woken) {
        asio::post(waiter.executor, [timer = std::move(waiter.timer)] {
            if (auto t = timer.lock()) {
                t->cancel();
            }
        });
    }
}

void OneShotEvent::fire_silently() noexcept {
    std::lock_guard lock(mutex_);
    fired_.store(true, std::memory_order_release);
    waiters_.clear();
}

std::uint64_t OneShotEvent::add_waiter(const asio::any_io_executor& executor,
                                       const std::shared_ptr<asio::steady_timer>& timer) {
    std::lock_guard lock(mutex_);
    if (fired_.load(std::memory_order_relaxed)) {
        return 0;
    }
    const std::uint64_t id = next_id_++;
    waiters_.push_back(Waiter{id, executor, timer});
    return id;
}

void OneShotEvent::remove_waiter(std::uint64_t id) noexcept {
    std::lock_guard lock(mutex_);
    std::erase_if(waiters_, [id](const Waiter& w) { return w.id == id; });
}

asio::awaitable<void> wait_for(std::shared_ptr<OneShotEvent> event) {
    if (event->is_fired()) {
        co_return;
    }
    auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    const std::uint64_t id = event->add_waiter(executor, timer);
    if (id == 0) {
        co_return;
    }
    // Deregisters also when the runtime destroys this frame at shutdown.
    struct Registration {
        OneShotEvent& event;
        std::uint64_t id;
        ~Registration() { event.remove_waiter(id); }
    } registration{*event, id};
    // Ends when fire() cancels the timer, or when the caller's cancellation
    // (the loser of a `||`) cancels the wait; either way it is an abort.
    co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace transport::detail
