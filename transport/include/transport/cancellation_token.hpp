#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

#include "transport/detail/one_shot_event.hpp"

namespace transport {

// A shared stop flag. Copies are handles to the same flag: cancelling through
// any of them, from any thread, wakes every waiter; cancelling again changes
// nothing; releasing a handle never cancels.
class CancellationToken {
  public:
    CancellationToken() : event_(std::make_shared<detail::OneShotEvent>()) {}

    void cancel() const { event_->fire(); }
    bool is_cancelled() const noexcept { return event_->is_fired(); }

    // Completes once the token is cancelled (at once if it already is).
    boost::asio::awaitable<void> wait() const { return detail::wait_for(event_); }

    // Runs `callback` on `executor` (the caller's own) when the token is
    // cancelled, while the returned object lives; never if it already was.
    std::unique_ptr<detail::Subscription> on_cancel(const boost::asio::any_io_executor& executor,
                                                    std::function<void()> callback) const {
        return std::make_unique<detail::Subscription>(event_, executor, std::move(callback));
    }

  private:
    std::shared_ptr<detail::OneShotEvent> event_;
};

}  // namespace transport
