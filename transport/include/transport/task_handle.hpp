#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

#include "transport/detail/one_shot_event.hpp"

namespace transport {

// Why awaiting a task yielded a failure.
struct JoinError {
    std::string reason;  // the escaped exception's text, or "cancelled" at runtime shutdown
};

using JoinResult = std::expected<void, JoinError>;

namespace detail {
struct TaskState {
    OneShotEvent done;
    JoinError failure;  // written once, before `done` fires
    bool failed = false;
};
}  // namespace detail

// The handle that spawning returns. It can be awaited once, by another task,
// and asked from any thread whether the task has ended. Releasing it does not
// stop the task.
class TaskHandle {
  public:
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    bool is_finished() const noexcept { return state_ && state_->done.is_fired(); }

    // Waits until the task has ended; consumes the handle.
    boost::asio::awaitable<JoinResult> join() &&;

  private:
    std::shared_ptr<detail::TaskState> state_;
};

}  // namespace transport
