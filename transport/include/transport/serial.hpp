#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/cancellation_token.hpp"
#include "transport/frame_handler.hpp"
#include "transport/port_listing.hpp"
#include "transport/task_handle.hpp"

namespace transport {

inline constexpr std::uint32_t default_baud_rate = 921600;

// The longest frame a task collects; a longer one is discarded up to its next
// 0x00. Far above any frame the store can read: the envelope reader traverses
// at most 8 Mi words (64 MiB) of one message, whose segment table (511
// segments at most) adds 2 KiB, and COBS adds one byte in 254 and the
// delimiter, about 64.3 MiB in all. Twice that still bounds what a device
// that never sends 0x00 can make the task hold.
inline constexpr std::size_t default_max_frame_bytes = std::size_t{128} * 1024 * 1024;

// The task that the last successful connect spawned, and its token.
struct RunningTask {
    TaskHandle task;
    CancellationToken token;
};

// `port_index` was not an index into `ports`.
struct ConnectError {
    std::size_t port_index;
    std::size_t port_count;
};

// The application's state of the device link. Used on the GUI thread only.
// Releasing it does not cancel a running task.
class SerialConnection {
  public:
    // Starts with no port names and no task; call list_ports() to fill `ports`.
    SerialConnection(boost::asio::any_io_executor runtime, FrameHandler handler,
                     std::unique_ptr<PortLister> lister = make_system_port_lister());

    // Cancels the running task (if any), then spawns a new serial_task on
    // ports[port_index]; fails when the index is out of range.
    std::expected<void, ConnectError> connect(std::size_t port_index);

    // Cancels the running task; `running` keeps the pair.
    void disconnect();

    // Replaces `ports` with the USB ports found now, sorted by name.
    void list_ports(std::optional<UsbPortInfo> filter = std::nullopt);

    std::vector<std::string> ports;
    FrameHandler frame_handler;
    std::optional<RunningTask> running;
    std::uint32_t baud_rate = default_baud_rate;
    std::size_t max_frame_bytes = default_max_frame_bytes;  // of every task; only tests change it

  private:
    boost::asio::any_io_executor runtime_;
    std::unique_ptr<PortLister> lister_;
};

// Waits for `previous` to end, opens the port, then delivers zero-terminated
// frames of at most `max_frame_bytes` through `handler` until `token` is
// cancelled or a send fails. From opening the port to closing it, the task
// runs on a thread of its own rather than on the runtime's workers, so each
// read and the send that follows it stay on one thread.
boost::asio::awaitable<void> serial_task(std::string port_name, std::uint32_t baud_rate,
                                         std::size_t max_frame_bytes,
                                         std::chrono::steady_clock::time_point start,
                                         std::optional<RunningTask> previous, CancellationToken token,
                                         FrameHandler handler);

}  // namespace transport
