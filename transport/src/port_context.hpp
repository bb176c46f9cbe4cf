#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

namespace transport::detail {

// The I/O context of one port, run by a thread of its own. The port's reads,
// the sends that follow them and the task's timers all complete on the
// thread that waits for them, instead of passing between the runtime's
// workers at every step of every frame.
class PortContext {
  public:
    PortContext() = default;
    // Stops the thread; what still waits on the context is destroyed with it.
    // Never from the context's own thread.
    ~PortContext();
    PortContext(const PortContext&) = delete;
    PortContext& operator=(const PortContext&) = delete;

    // Runs `work` on the context's thread; completes on the caller's executor
    // once `work` has ended, rethrowing what escaped it. Called once.
    boost::asio::awaitable<void> run(boost::asio::awaitable<void> work);

  private:
    boost::asio::io_context io_{1};
    std::thread thread_;
};

}  // namespace transport::detail
