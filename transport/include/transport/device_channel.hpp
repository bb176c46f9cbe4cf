#pragma once

#include <fmt/format.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "transport/detail/one_shot_event.hpp"
#include "transport/device_frame.hpp"

namespace transport {

// A send that found the receiving end gone. `frame` holds the frame when the
// receiver was already gone as the send began; a frame that was waiting in a
// full channel when the receiver went away has been released by the channel.
struct SendError {
    DeviceFrame frame;
};

using SendResult = std::expected<void, SendError>;

inline constexpr std::size_t device_channel_capacity = 10;

namespace detail {
struct DeviceChannelState {
    DeviceChannelState(const boost::asio::any_io_executor& executor, std::size_t capacity)
        : channel(executor, capacity), receiver_gone(std::make_shared<OneShotEvent>()) {}

    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, DeviceFrame)> channel;
    std::shared_ptr<OneShotEvent> receiver_gone;
};
}  // namespace detail

// A sending end of `device_channel`; copies are further sending ends.
class DeviceSender {
  public:
    explicit DeviceSender(std::shared_ptr<detail::DeviceChannelState> state) : state_(std::move(state)) {}

    // Waits while the channel is full; fails once the receiving end is gone.
    // Must be awaited on a strand or on a context of one thread (a task
    // spawned on the Runtime, or the serial task on its port's thread).
    boost::asio::awaitable<SendResult> send(DeviceFrame frame) const;

  private:
    std::shared_ptr<detail::DeviceChannelState> state_;
};

// The single receiving end. It never waits; releasing it makes every pending
// and later send fail.
class DeviceReceiver {
  public:
    explicit DeviceReceiver(std::shared_ptr<detail::DeviceChannelState> state) : state_(std::move(state)) {}
    DeviceReceiver(DeviceReceiver&&) noexcept = default;
    DeviceReceiver& operator=(DeviceReceiver&& other) noexcept;
    ~DeviceReceiver();

    // The oldest queued frame, or nothing when the channel is empty.
    std::optional<DeviceFrame> try_receive();

  private:
    void release() noexcept;

    std::shared_ptr<detail::DeviceChannelState> state_;
};

// Creates `device_channel` on the runtime's executor.
std::pair<DeviceSender, DeviceReceiver> make_device_channel(const boost::asio::any_io_executor& executor,
                                                            std::size_t capacity = device_channel_capacity);

}  // namespace transport

// Debug form: names the error, shows nothing of the frame.
template <>
struct fmt::formatter<transport::SendError> : fmt::formatter<fmt::string_view> {
    template <class Ctx>
    auto format(const transport::SendError&, Ctx& ctx) const {
        return fmt::formatter<fmt::string_view>::format("SendError { .. }", ctx);
    }
};
