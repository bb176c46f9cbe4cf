/*
 * advance scans the reader's buffer for 0x00 and moves bytes into the caller's frame, or drops
 * them while discarding. It reports an outcome only at a terminating zero or a pending refill
 * error.
 */
#include "read_until.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "log.hpp"

namespace transport::detail {

std::optional<boost::system::error_code> ReadUntil::advance(std::vector<std::uint8_t>& frame) {
    for (auto data = reader_.buffered(); !data.empty(); data = reader_.buffered()) {
        const void* zero = std::memchr(data.data(), 0, data.size());
        const std::size_t n =
            zero != nullptr
                ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data.data()) + 1
                : data.size();
        // Written as a subtraction because frame.size() never exceeds the limit. With limit 8 and
        // 4 bytes held, a chunk of 5 trips it.
        if (!discarding_ && n > max_frame_bytes_ - frame.size()) {
            serial_logger()->warn("Discarding a frame longer than {} bytes, up to its next 0x00",
                                  max_frame_bytes_);
            discarding_ = true;
            frame = std::vector<std::uint8_t>();  // gives its memory back
        }
        if (!discarding_) {
            append(frame, data.first(n));
        }
        reader_.consume(n);
        if (zero != nullptr) {
            if (!discarding_) {
                return boost::system::error_code{};
            }
            discarding_ = false;
        }
    }
    if (refill_error_) {
        // The read ends here, and with it a frame being discarded.
        discarding_ = false;
        return std::exchange(refill_error_, std::nullopt);
    }
    return std::nullopt;
}

void ReadUntil::append(std::vector<std::uint8_t>& frame, std::span<const std::uint8_t> bytes) const {
    const std::size_t needed = frame.size() + bytes.size();
    if (needed > frame.capacity()) {
        // Growth doubles but is capped at the limit: with capacity 4, 5 bytes needed and limit 8,
        // it reserves 8.
        frame.reserve(std::min(max_frame_bytes_, std::max(needed, 2 * frame.capacity())));
    }
    frame.insert(frame.end(), bytes.begin(), bytes.end());
}

}  // namespace transport::detail
