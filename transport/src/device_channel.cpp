#include "transport/device_channel.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace transport {

asio::awaitable<SendResult> DeviceSender::send(DeviceFrame frame) const {
    if (state_->receiver_gone->is_fired()) {
        co_return std::unexpected(SendError{std::move(frame)});
    }
    // With room in the channel the frame goes in at once, and the sender goes
    // on without a round through its executor. The frame stays ours if not.
    if (state_->channel.try_send(boost::system::error_code{}, std::move(frame))) {
        co_return SendResult{};
    }
    // The channel does not wake a sender that waits for room when the
    // receiver goes away: the receiver's departure cancels the waiting sends.
    detail::Subscription on_gone(state_->receiver_gone, co_await asio::this_coro::executor,
                                 [state = state_.get()] { state->channel.cancel(); });
    if (on_gone.already_fired()) {
        co_return std::unexpected(SendError{std::move(frame)});
    }
    auto [ec] = co_await state_->channel.async_send(boost::system::error_code{}, std::move(frame),
                                                    asio::as_tuple(asio::use_awaitable));
    if (ec) {
        co_return std::unexpected(SendError{});
    }
    co_return SendResult{};
}

DeviceReceiver& DeviceReceiver::operator=(DeviceReceiver&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

DeviceReceiver::~DeviceReceiver() {
    release();
}

void DeviceReceiver::release() noexcept {
    if (state_) {
        state_->receiver_gone->fire();
        state_.reset();
    }
}

std::optional<DeviceFrame> DeviceReceiver::try_receive() {
    std::optional<DeviceFrame> out;
    state_->channel.try_receive([&out](boost::system::error_code ec, DeviceFrame frame) {
        if (!ec) {
            out = std::move(frame);
        }
    });
    return out;
}

std::pair<DeviceSender, DeviceReceiver> make_device_channel(const asio::any_io_executor& executor,
                                                            std::size_t capacity) {
    auto state = std::make_shared<detail::DeviceChannelState>(executor, capacity);
    return {DeviceSender(state), DeviceReceiver(state)};
}

}  // namespace transport
