// Opening a serial port on POSIX systems (termios and modem-control ioctls).
#if !defined(_WIN32)

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "open_port.hpp"

namespace asio = boost::asio;

namespace transport::detail {

namespace {

boost::system::error_code last_error() {
    return {errno, boost::system::system_category()};
}

// VTIME carries the time-out; VMIN = 1 makes a read wait, without a limit,
// for the first byte, so the time-out never ends a read that got nothing.
boost::system::error_code hand_over_timeout(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return last_error();
    }
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = static_cast<cc_t>(read_timeout_ms / 100);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return last_error();
    }
    return {};
}

boost::system::error_code set_dtr(int fd) {
    int bits = TIOCM_DTR;
    if (::ioctl(fd, TIOCMBIS, &bits) != 0) {
        // A pseudo-terminal has no modem-control lines: nothing to set.
        if (errno == ENOTTY) {
            return {};
        }
        return last_error();
    }
    return {};
}

}  // namespace

std::expected<asio::serial_port, boost::system::error_code> open_serial_port(
    const asio::any_io_executor& executor, const std::string& name, std::uint32_t baud_rate) {
    asio::serial_port port(executor);
    boost::system::error_code ec;
    port.open(name, ec);
    if (ec) {
        return std::unexpected(ec);
    }
    using base = asio::serial_port_base;
    if (port.set_option(base::baud_rate(baud_rate), ec); ec) {
        return std::unexpected(ec);
    }
    if (port.set_option(base::character_size(8), ec); ec) {
        return std::unexpected(ec);
    }
    if (port.set_option(base::parity(base::parity::none), ec); ec) {
        return std::unexpected(ec);
    }
    if (port.set_option(base::stop_bits(base::stop_bits::one), ec); ec) {
        return std::unexpected(ec);
    }
    if (port.set_option(base::flow_control(base::flow_control::none), ec); ec) {
        return std::unexpected(ec);
    }
    if (ec = hand_over_timeout(port.native_handle()); ec) {
        return std::unexpected(ec);
    }
    if (ec = set_dtr(port.native_handle()); ec) {
        return std::unexpected(ec);
    }
    return port;
}

}  // namespace transport::detail

#endif
