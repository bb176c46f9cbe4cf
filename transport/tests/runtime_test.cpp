/*
 * Checks the task runtime and its helpers: worker counts, spawning coroutines and joining them, an
 * end callback that sees its own task finished, shared cancellation tokens, destruction of waiting
 * tasks at shutdown, and a frame handler that sends into a bounded device channel and asks for a
 * repaint after each send. Results cross from worker threads to the test thread only through
 * shared pointers, atomics or the mutex-guarded Mailbox. The test thread polls them with
 * wait_until.
 */
#include "transport/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <stdexcept>

#include "pseudo_terminal.hpp"
#include "transport/cancellation_token.hpp"
#include "transport/device_channel.hpp"
#include "transport/frame_handler.hpp"

namespace asio = boost::asio;
using transport::testing::wait_until;

namespace {

// Turns a failed build_runtime into an exception that carries its description, so a test stops
// with that text instead of dereferencing an empty result.
std::unique_ptr<transport::Runtime> make_runtime() {
    auto runtime = transport::build_runtime();
    if (!runtime) {
        throw std::runtime_error(runtime.error().description);
    }
    return std::move(*runtime);
}

// The counter is shared so it outlives the task frame and can be read from the test thread.
asio::awaitable<void> wait_for_token(transport::CancellationToken token,
                                     std::shared_ptr<std::atomic<int>> woke) {
    co_await token.wait();
    ++*woke;
}

asio::awaitable<void> fail_with(std::string text) {
    // Awaiting the executor does not suspend. It makes this function a coroutine, so the throw
    // happens inside the spawned task and not at the call that creates it.
    co_await asio::this_coro::executor;
    throw std::runtime_error(text);
}

// join consumes the handle, so the joined task is moved in and its result is written into the
// shared slot.
asio::awaitable<void> join_into(transport::TaskHandle task, std::shared_ptr<transport::JoinResult> out) {
    *out = co_await std::move(task).join();
}

// A result handed from a task to the test thread.
template <class T>
class Mailbox {
  public:
    // Called from a worker thread while the test thread polls has_value, hence the lock on every
    // access.
    void put(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    bool has_value() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }
    // Precondition: has_value() is true; the stored value is copied out.
    T value() const {
        std::lock_guard lock(mutex_);
        return *value_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

using SendMailbox = Mailbox<transport::SendResult>;

asio::awaitable<void> send_into(transport::FrameHandler handler, transport::DeviceFrame frame,
                                std::shared_ptr<SendMailbox> out) {
    out->put(co_await handler(std::move(frame)));
}

// The use count of `alive` shows whether a copy of the probe still exists, for example one inside
// a coroutine frame.
struct FrameOwnerProbe {
    std::shared_ptr<int> alive;
};

// The probe lives in the task's frame until the task is destroyed.
asio::awaitable<void> wait_forever([[maybe_unused]] FrameOwnerProbe probe,
                                   transport::CancellationToken never) {
    // The token is never cancelled, so the task ends only when the runtime destroys it.
    co_await never.wait();
}

}  // namespace

TEST(Runtime, HasAtLeastOneWorkerAndTheCountAsked) {
    auto runtime = make_runtime();
    EXPECT_GE(runtime->worker_count(), 1u);
    auto three = transport::build_runtime(3);
    ASSERT_TRUE(three.has_value());
    EXPECT_EQ((*three)->worker_count(), 3u);
    auto zero = transport::build_runtime(0);
    ASSERT_TRUE(zero.has_value());
    // Asking for zero workers still gives one.
    EXPECT_EQ((*zero)->worker_count(), 1u);
    EXPECT_EQ(fmt::format("{}", transport::RuntimeError{"epoll_create1: Too many open files"}),
              "RuntimeError { description: \"epoll_create1: Too many open files\" }");
}

TEST(Runtime, TaskHandleReportsTheEndAndItsFailureToTheJoiner) {
    auto runtime = make_runtime();
    transport::CancellationToken gate;
    auto woke = std::make_shared<std::atomic<int>>(0);
    transport::TaskHandle waiting = runtime->spawn(wait_for_token(gate, woke));
    // Seeded with an error so that has_value() below proves the join overwrote it.
    auto joined = std::make_shared<transport::JoinResult>(std::unexpected(transport::JoinError{"not yet"}));
    transport::TaskHandle joiner = runtime->spawn(join_into(std::move(waiting), joined));
    // The joined task waits on the gate, which is not yet cancelled, so the joiner cannot have
    // finished.
    EXPECT_FALSE(joiner.is_finished());

    gate.cancel();
    ASSERT_TRUE(wait_until([&] { return joiner.is_finished(); }));
    EXPECT_TRUE(joined->has_value());
    EXPECT_EQ(*woke, 1);

    // Seeded with a value, the opposite of the slot above, so only a reported failure makes
    // has_value() false.
    auto failed = std::make_shared<transport::JoinResult>();
    std::string reason = "broken";
    transport::TaskHandle failing = runtime->spawn(fail_with(reason));
    transport::TaskHandle joiner2 = runtime->spawn(join_into(std::move(failing), failed));
    ASSERT_TRUE(wait_until([&] { return joiner2.is_finished(); }));
    ASSERT_FALSE(failed->has_value());
    EXPECT_EQ(failed->error().reason, "broken");
}

TEST(Runtime, OnEndRunsOnceTheHandleReportsTheEnd) {
    auto runtime = make_runtime();
    transport::CancellationToken gate;
    auto handle = std::make_shared<Mailbox<transport::TaskHandle>>();
    auto seen_finished = std::make_shared<Mailbox<bool>>();
    auto woke = std::make_shared<std::atomic<int>>(0);
    // The gate keeps the task waiting until the handle is in the mailbox, so the callback's
    // handle->value() always finds it.
    handle->put(transport::spawn(runtime->executor(), wait_for_token(gate, woke),
                                 [handle, seen_finished] { seen_finished->put(handle->value().is_finished()); }));
    gate.cancel();
    ASSERT_TRUE(wait_until([&] { return seen_finished->has_value(); }));
    EXPECT_TRUE(seen_finished->value()) << "a repaint on the end must see the task finished";
}

TEST(CancellationToken, CancelWakesEveryWaiterAndReleaseNeverCancels) {
    auto runtime = make_runtime();
    transport::CancellationToken token;
    auto woke = std::make_shared<std::atomic<int>>(0);
    std::vector<transport::TaskHandle> tasks;
    for (int i = 0; i < 4; ++i) {
        transport::CancellationToken copy = token;
        tasks.push_back(runtime->spawn(wait_for_token(copy, woke)));
    }
    { transport::CancellationToken released = token; }
    EXPECT_FALSE(token.is_cancelled());

    transport::CancellationToken other = token;
    other.cancel();
    // A second cancel is harmless, and cancelling through any copy is seen through all of them.
    other.cancel();
    EXPECT_TRUE(token.is_cancelled());
    ASSERT_TRUE(wait_until([&] { return woke->load() == 4; }));
    for (auto& t : tasks) {
        EXPECT_TRUE(wait_until([&] { return t.is_finished(); }));
    }
    // A wait on a token that is already cancelled ends at once.
    runtime->spawn(wait_for_token(token, woke));
    EXPECT_TRUE(wait_until([&] { return woke->load() == 5; }));
}

TEST(Runtime, ShutdownDestroysWaitingTasks) {
    auto alive = std::make_shared<int>(0);
    std::optional<transport::TaskHandle> task;
    {
        auto runtime = make_runtime();
        FrameOwnerProbe probe{alive};
        transport::CancellationToken never;
        task = runtime->spawn(wait_forever(std::move(probe), never));
        // Two owners: the test's pointer and the probe moved into the task's frame. The local
        // probe has been emptied by the move.
        ASSERT_TRUE(wait_until([&] { return alive.use_count() == 2; }));
    }
    // Leaving the scope destroys the runtime, which destroys the waiting frame and its probe. The
    // handle still reports that the task ended.
    EXPECT_EQ(alive.use_count(), 1);
    EXPECT_TRUE(task->is_finished());
}

TEST(FrameHandler, SendsThenRequestsRepaintAndFailsOnceTheReceiverIsGone) {
    auto runtime = make_runtime();
    auto repaints = std::make_shared<std::atomic<int>>(0);
    auto [sender, receiver] = transport::make_device_channel(runtime->executor());
    EXPECT_FALSE(receiver.try_receive().has_value());
    transport::FrameHandler handler(sender, [repaints] { ++*repaints; });

    auto result = std::make_shared<SendMailbox>();
    // Timestamp {1, 2} and bytes {7, 0}, as the checks below read them back.
    transport::DeviceFrame first{{1, 2}, {7, 0}};
    runtime->spawn(send_into(handler, std::move(first), result));
    ASSERT_TRUE(wait_until([&] { return result->has_value(); }));
    EXPECT_TRUE(result->value().has_value());
    EXPECT_EQ(*repaints, 1);
    auto frame = receiver.try_receive();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->bytes, (std::vector<std::uint8_t>{7, 0}));
    EXPECT_EQ(frame->timestamp, (transport::FrameTimestamp{1, 2}));

    // Fill the channel, leave one send waiting for room, then drop the receiver.
    for (int i = 0; i < 10; ++i) {
        auto r = std::make_shared<SendMailbox>();
        transport::DeviceFrame filler{{}, {1}};
        runtime->spawn(send_into(handler, std::move(filler), r));
    }
    // One repaint for the first frame plus one for each of the ten fillers, which now sit unread
    // in the channel.
    ASSERT_TRUE(wait_until([&] { return repaints->load() == 11; }));
    auto waiting = std::make_shared<SendMailbox>();
    transport::DeviceFrame blocked{{}, {2}};
    runtime->spawn(send_into(handler, std::move(blocked), waiting));
    { auto dropped = std::move(receiver); }
    ASSERT_TRUE(wait_until([&] { return waiting->has_value(); }));
    EXPECT_FALSE(waiting->value().has_value());
    EXPECT_EQ(fmt::format("{}", waiting->value().error()), "SendError { .. }");

    auto late = std::make_shared<SendMailbox>();
    transport::DeviceFrame after{{}, {3, 0}};
    runtime->spawn(send_into(handler, std::move(after), late));
    ASSERT_TRUE(wait_until([&] { return late->has_value(); }));
    ASSERT_FALSE(late->value().has_value());
    // A failed send hands its frame back in the error.
    EXPECT_EQ(late->value().error().frame.bytes, (std::vector<std::uint8_t>{3, 0}));
    // 11 plus one repaint for each of the two failed sends.
    EXPECT_TRUE(wait_until([&] { return repaints->load() == 13; }));
}
