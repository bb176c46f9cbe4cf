/*
 * Runs coroutine tasks on a pool of threads sharing one io_context and reports how each ended.
 * spawn gives each task its own strand and a TaskCompletion. That completion records any failure
 * in a shared TaskState and fires its done event; join waits on that event and returns the
 * recorded failure. A work guard keeps the context running until destruction stops it and joins
 * the workers.
 */
#include "transport/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <system_error>

namespace asio = boost::asio;

namespace transport {

namespace {

// Completion of a spawned task. If the runtime destroys the task before it
// ends, this handler is destroyed uncalled: the task then counts as failed.
class TaskCompletion {
  public:
    TaskCompletion(std::shared_ptr<detail::TaskState> state, std::function<void()> on_end)
        : state_(std::move(state)), on_end_(std::move(on_end)) {}
    TaskCompletion(TaskCompletion&& other) noexcept = default;
    TaskCompletion& operator=(TaskCompletion&&) = delete;
    // A state_ still held here means the handler was never invoked. operator() moves state_ out
    // first, so both an invoked handler and a moved-from source skip this.
    ~TaskCompletion() {
        if (state_) {
            state_->failed = true;
            state_->failure.reason = "cancelled";
            state_->done.fire_silently();
        }
    }

    void operator()(std::exception_ptr error) {
        auto state = std::move(state_);
        if (error) {
            state->failed = true;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                state->failure.reason = e.what();
            } catch (...) {
                state->failure.reason = "unknown exception";
            }
        }
        // done fires before on_end_ runs, so a joiner sees the final state by then.
        state->done.fire();
        if (on_end_) {
            on_end_();
        }
    }

  private:
    std::shared_ptr<detail::TaskState> state_;
    std::function<void()> on_end_;
};

asio::awaitable<JoinResult> join_task(std::shared_ptr<detail::TaskState> state) {
    // Named: g++ 12 mishandles class prvalues passed straight to a coroutine.
    std::shared_ptr<detail::OneShotEvent> done(state, &state->done);
    co_await detail::wait_for(done);
    if (state->failed) {
        co_return std::unexpected(state->failure);
    }
    co_return JoinResult{};
}

}  // namespace

asio::awaitable<JoinResult> TaskHandle::join() && {
    return join_task(std::move(state_));
}

TaskHandle spawn(const asio::any_io_executor& executor, asio::awaitable<void> task,
                 std::function<void()> on_end) {
    auto state = std::make_shared<detail::TaskState>();
    asio::co_spawn(asio::make_strand(executor), std::move(task), TaskCompletion(state, std::move(on_end)));
    return TaskHandle(std::move(state));
}

Runtime::Runtime(std::size_t worker_threads)
    : io_(static_cast<int>(worker_threads)), work_(asio::make_work_guard(io_)) {
    try {
        workers_.reserve(worker_threads);
        for (std::size_t i = 0; i < worker_threads; ++i) {
            workers_.emplace_back([this] { io_.run(); });
        }
    } catch (...) {
        // If starting a thread throws, the started workers are stopped and joined before
        // rethrowing, since destroying a joinable std::thread terminates the program.
        io_.stop();
        for (auto& t : workers_) {
            t.join();
        }
        throw;
    }
}

Runtime::~Runtime() {
    work_.reset();
    io_.stop();
    for (auto& t : workers_) {
        t.join();
    }
    // The I/O context's destructor now destroys the tasks that have not ended,
    // which releases their ports, buffers and handles.
}

TaskHandle Runtime::spawn(asio::awaitable<void> task) {
    return transport::spawn(executor(), std::move(task));
}

std::expected<std::unique_ptr<Runtime>, RuntimeError> build_runtime(
    std::optional<std::size_t> worker_threads) {
    // hardware_concurrency may return 0 when unknown; that and an explicit 0 both become one
    // worker.
    std::size_t count = worker_threads.value_or(std::thread::hardware_concurrency());
    if (count == 0) {
        count = 1;
    }
    try {
        return std::make_unique<Runtime>(count);
    } catch (const std::exception& e) {
        return std::unexpected(RuntimeError{e.what()});
    }
}

}  // namespace transport
