/*
 * Hands each frame to the channel's sender, then requests a repaint whatever the send's outcome.
 */
#include "transport/frame_handler.hpp"

namespace transport {

boost::asio::awaitable<SendResult> FrameHandler::operator()(DeviceFrame frame) const {
    SendResult sent = co_await sender_.send(std::move(frame));
    if (request_repaint_) {
        request_repaint_();
    }
    co_return sent;
}

}  // namespace transport
