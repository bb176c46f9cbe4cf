#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "buffered_reader.hpp"

namespace transport::detail {

// The task's read-until of the byte 0x00, one frame at a time, over its
// reader. Its progress survives the waits for refills. A frame that grows
// beyond `max_frame_bytes` is dropped: its bytes are discarded up to its
// next 0x00, one warning is logged, and collecting goes on with the frame
// after it, so a device that never sends 0x00 cannot grow the task's memory.
class ReadUntil {
  public:
    ReadUntil(BufferedReader& reader, std::size_t max_frame_bytes)
        : reader_(reader), max_frame_bytes_(max_frame_bytes) {}

    // Goes on from what is buffered: the outcome once the read is complete
    // (success with the final 0x00 in `frame`, or the refill's error),
    // nothing while the reader must be refilled.
    std::optional<boost::system::error_code> advance(std::vector<std::uint8_t>& frame);

    // A refill ended with `ec` (the end of the data, or a failure of the port).
    void refill_failed(boost::system::error_code ec) { refill_error_ = ec; }

  private:
    // Appends `bytes`, growing the frame buffer to at most the limit.
    void append(std::vector<std::uint8_t>& frame, std::span<const std::uint8_t> bytes) const;

    BufferedReader& reader_;
    std::size_t max_frame_bytes_;
    bool discarding_ = false;
    std::optional<boost::system::error_code> refill_error_;
};

}  // namespace transport::detail
