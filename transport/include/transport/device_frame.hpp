#pragma once
// One frame received from the device, as a plain type. Includes nothing of
// the asynchronous runtime, so code that only handles frames and their
// timestamps (the store, its files) can use it through the target
// transport_device_frame alone.

#include <chrono>
#include <compare>
#include <cstdint>
#include <vector>

namespace transport {

// Time since the start instant of the connect that started the task.
struct FrameTimestamp {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // 0 to 999,999,999

    double as_seconds() const {
        return static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
    }

    friend bool operator==(const FrameTimestamp&, const FrameTimestamp&) = default;
    friend auto operator<=>(const FrameTimestamp&, const FrameTimestamp&) = default;
};

// `now - start`, or zero when the clock reads earlier than `start`.
inline FrameTimestamp elapsed_since(std::chrono::steady_clock::time_point start,
                                    std::chrono::steady_clock::time_point now) {
    if (now <= start) {
        return {};
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    return FrameTimestamp{static_cast<std::uint64_t>(ns / 1'000'000'000),
                          static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

// One received frame: the bytes exactly as read, the final 0x00 included.
struct DeviceFrame {
    FrameTimestamp timestamp;
    std::vector<std::uint8_t> bytes;
};

}  // namespace transport
