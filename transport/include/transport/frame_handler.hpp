#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "transport/device_channel.hpp"

namespace transport {

// The application's action for one frame: put it on `device_channel`, then
// ask the window to repaint. A copy holds its own sending end and its own
// handle to the same repaint target.
class FrameHandler {
  public:
    // `request_repaint` is called from the task's thread, never the GUI's.
    FrameHandler(DeviceSender sender, std::function<void()> request_repaint)
        : sender_(std::move(sender)), request_repaint_(std::move(request_repaint)) {}

    // Sends (waiting while the channel is full), then requests a repaint
    // whether the send succeeded or not, then yields the send's result.
    boost::asio::awaitable<SendResult> operator()(DeviceFrame frame) const;

    // Asks for a repaint without a frame, as when the task has ended.
    void request_repaint() const { request_repaint_(); }

  private:
    DeviceSender sender_;
    std::function<void()> request_repaint_;
};

}  // namespace transport
