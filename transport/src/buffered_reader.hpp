#pragma once

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace transport::detail {

// The read buffer of one task: refilled from the port only when it is used
// up, so frames that arrive together are cut from it without further reads.
class BufferedReader {
  public:
    static constexpr std::size_t capacity = 8192;

    BufferedReader() : buffer_(capacity, 0) {}

    // Moves bytes up to and including the first 0x00 into `frame`; true when
    // that 0x00 was found. Without one, takes everything buffered.
    bool take_until_zero(std::vector<std::uint8_t>& frame) {
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
        const auto end = buffer_.begin() + static_cast<std::ptrdiff_t>(len_);
        const auto zero = std::find(begin, end, std::uint8_t{0});
        if (zero != end) {
            frame.insert(frame.end(), begin, zero + 1);
            pos_ = static_cast<std::size_t>(zero + 1 - buffer_.begin());
            return true;
        }
        frame.insert(frame.end(), begin, end);
        pos_ = len_ = 0;
        return false;
    }

    // Room for one refill; only when everything buffered has been taken.
    boost::asio::mutable_buffer space() { return boost::asio::buffer(buffer_); }
    void filled(std::size_t n) {
        pos_ = 0;
        len_ = n;
    }

  private:
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

}  // namespace transport::detail
