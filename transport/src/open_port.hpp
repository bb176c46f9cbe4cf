#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <expected>
#include <string>

namespace transport::detail {

inline constexpr unsigned read_timeout_ms = 500;

// Opens `name` for asynchronous reads on `executor`: `baud_rate`, 8 data
// bits, no parity, 1 stop bit, no flow control, DTR set, the read time-out
// handed over; reads wait for at least one byte. Made for each platform.
std::expected<boost::asio::serial_port, boost::system::error_code> open_serial_port(
    const boost::asio::any_io_executor& executor, const std::string& name, std::uint32_t baud_rate);

}  // namespace transport::detail
