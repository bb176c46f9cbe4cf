#pragma once

#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace transport::detail {

// The read buffer of one task: refilled from the port only when it is used
// up, so frames that arrive together are cut from it without further reads.
class BufferedReader {
  public:
    static constexpr std::size_t capacity = 8192;

    BufferedReader() : buffer_(capacity, 0) {}

    // The bytes read but not yet taken.
    std::span<const std::uint8_t> buffered() const { return std::span(buffer_).subspan(pos_, len_ - pos_); }
    void consume(std::size_t n) { pos_ += n; }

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
