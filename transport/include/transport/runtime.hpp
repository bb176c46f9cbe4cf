#pragma once

#include <fmt/format.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/task_handle.hpp"

namespace transport {

struct RuntimeError {
    std::string description;
};

// The multi-threaded asynchronous runtime: one I/O context (I/O and timers)
// run by a pool of worker threads. Destroying it stops the workers and then
// destroys every task that has not ended, at the wait where it stands.
class Runtime {
  public:
    // Throws std::system_error when the I/O context or a thread cannot be made.
    explicit Runtime(std::size_t worker_threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::any_io_executor executor() { return io_.get_executor(); }
    std::size_t worker_count() const noexcept { return workers_.size(); }

    // Starts `task` on a strand of its own; may be called from any thread.
    TaskHandle spawn(boost::asio::awaitable<void> task);

  private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> workers_;
};

// Spawns `task` on its own strand of `executor`'s context. `on_end`, if
// given, is called once the handle reports the task finished (not when the
// runtime shuts down first).
TaskHandle spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                 std::function<void()> on_end = {});

// Worker threads: the given count, or one per logical processor; at least one.
std::expected<std::unique_ptr<Runtime>, RuntimeError> build_runtime(
    std::optional<std::size_t> worker_threads = std::nullopt);

}  // namespace transport

// Debug form, for "Failed building the Runtime: {:?}".
template <>
struct fmt::formatter<transport::RuntimeError> : fmt::formatter<fmt::string_view> {
    template <class Ctx>
    auto format(const transport::RuntimeError& error, Ctx& ctx) const {
        return fmt::format_to(ctx.out(), "RuntimeError {{ description: \"{}\" }}", error.description);
    }
};
