#include "transport/serial.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <random>

#include "buffered_reader.hpp"
#include "log.hpp"
#include "open_port.hpp"
#include "port_context.hpp"
#include "read_until.hpp"
#include "transport/runtime.hpp"

namespace asio = boost::asio;

namespace transport {

namespace {

// Pause after a failed read, or after an end of data that brought nothing:
// such a port (a device unplugged, a closed line) fails again at once, and
// retrying without a pause would spin a core.
constexpr auto idle_retry_pause = std::chrono::milliseconds(100);

bool coin_flip() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return (generator() >> 31) != 0;
}

asio::awaitable<void> refill(asio::serial_port& port, detail::BufferedReader& reader,
                             detail::ReadUntil& read) {
    auto [ec, n] = co_await port.async_read_some(reader.space(), asio::as_tuple(asio::use_awaitable));
    reader.filled(n);
    // An abort comes from the cancellation below: the read just stopped
    // waiting, and the next examination sees the token.
    if (ec && ec != asio::error::operation_aborted) {
        read.refill_failed(ec);
    }
}

enum class Stop { Cancelled, SendFailed };

asio::awaitable<Stop> read_frames(asio::serial_port& port, detail::BufferedReader& reader,
                                  std::size_t max_frame_bytes, std::chrono::steady_clock::time_point start,
                                  const CancellationToken& token, const FrameHandler& handler) {
    auto log = detail::serial_logger();
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause(executor);
    // Cancelling the token interrupts whatever this task waits on, port or
    // pause. It reaches us on the port's own thread, so it cannot slip in
    // between a look at the token and the start of the wait that follows it.
    auto interrupt = token.on_cancel(executor, [&port, &pause] {
        boost::system::error_code ignored;
        port.cancel(ignored);
        pause.cancel();
    });
    detail::ReadUntil read(reader, max_frame_bytes);
    for (;;) {
        std::vector<std::uint8_t> frame;
        boost::system::error_code outcome;
        // Whichever of a complete read and the cancellation is found first
        // wins; the order of looking is drawn afresh at every examination.
        for (;;) {
            const bool cancel_first = coin_flip();
            if (cancel_first && token.is_cancelled()) {
                co_return Stop::Cancelled;
            }
            if (auto done = read.advance(frame)) {
                outcome = *done;
                break;
            }
            if (!cancel_first && token.is_cancelled()) {
                co_return Stop::Cancelled;
            }
            co_await refill(port, reader, read);
        }
        const FrameTimestamp timestamp = elapsed_since(start, std::chrono::steady_clock::now());

        // An end of data completes the read with what was collected; one that
        // collected nothing, like a failed read, delivers nothing.
        const bool failed = outcome && outcome != asio::error::eof;
        const bool idle_end = outcome == asio::error::eof && frame.empty();
        if (failed || idle_end) {
            if (token.is_cancelled()) {
                co_return Stop::Cancelled;
            }
            pause.expires_after(idle_retry_pause);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }

        // Named: g++ 12 mishandles class prvalues passed straight to a coroutine.
        DeviceFrame delivered{timestamp, std::move(frame)};
        SendResult sent = co_await handler(std::move(delivered));
        if (!sent) {
            log->error("Sending data failed with error: {}", sent.error());
            co_return Stop::SendFailed;
        }
    }
}

// Opens the port, reads frames until the task stops, closes the port.
asio::awaitable<void> read_port(std::string port_name, std::uint32_t baud_rate, std::size_t max_frame_bytes,
                                std::chrono::steady_clock::time_point start, CancellationToken token,
                                FrameHandler handler) {
    auto opened = detail::open_serial_port(co_await asio::this_coro::executor, port_name, baud_rate);
    if (!opened) {
        detail::serial_logger()->error("Failed to open serial port {}: {}", port_name,
                                       opened.error().message());
        co_return;
    }
    asio::serial_port port = std::move(*opened);
    detail::BufferedReader reader;
    co_await read_frames(port, reader, max_frame_bytes, start, token, handler);
    boost::system::error_code ignored;
    port.close(ignored);
}

}  // namespace

asio::awaitable<void> serial_task(std::string port_name, std::uint32_t baud_rate, std::size_t max_frame_bytes,
                                  std::chrono::steady_clock::time_point start,
                                  std::optional<RunningTask> previous, CancellationToken token,
                                  FrameHandler handler) {
    if (previous) {
        // Our own token is not watched here: the port must be free first.
        JoinResult joined = co_await std::move(previous->task).join();
        if (!joined) {
            detail::serial_logger()->error("Failed to join previous task");
        }
        previous.reset();
    }

    // The port lives on a thread of its own from its opening to its closing.
    detail::PortContext context;
    // Named: g++ 12 mishandles class prvalues passed straight to a coroutine.
    auto reading = read_port(std::move(port_name), baud_rate, max_frame_bytes, start, std::move(token),
                             std::move(handler));
    co_await context.run(std::move(reading));
}

SerialConnection::SerialConnection(asio::any_io_executor runtime, FrameHandler handler,
                                   std::unique_ptr<PortLister> lister)
    : frame_handler(std::move(handler)), runtime_(std::move(runtime)), lister_(std::move(lister)) {}

std::expected<void, ConnectError> SerialConnection::connect(std::size_t port_index) {
    if (running) {
        running->token.cancel();
    }
    FrameHandler handler = frame_handler;
    CancellationToken token;
    CancellationToken task_token = token;
    if (port_index >= ports.size()) {
        return std::unexpected(ConnectError{port_index, ports.size()});
    }
    std::string name = ports[port_index];
    const auto start = std::chrono::steady_clock::now();
    std::optional<RunningTask> previous = std::move(running);
    running.reset();
    // A task that ends on its own (the port would not open, the window's end
    // of the channel is gone) changes what the controls show: repaint then.
    auto repaint = [handler] { handler.request_repaint(); };
    TaskHandle task =
        spawn(runtime_,
              serial_task(std::move(name), baud_rate, max_frame_bytes, start, std::move(previous),
                          std::move(task_token), std::move(handler)),
              std::move(repaint));
    running = RunningTask{std::move(task), std::move(token)};
    return {};
}

void SerialConnection::disconnect() {
    if (running) {
        running->token.cancel();
    }
}

void SerialConnection::list_ports(std::optional<UsbPortInfo> filter) {
    ports.clear();
    auto log = detail::serial_logger();
    ListResult listed = lister_->list();
    log->trace("Found ports: {}", listed);
    if (!listed) {
        log->error("Scanning error {}", listed.error());
        return;
    }
    ports = select_usb_ports(std::move(*listed), filter);
}

}  // namespace transport
