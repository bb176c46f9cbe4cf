/*
 * Test doubles for serial-port tests on Linux: a raw-mode pseudo-terminal whose master the test
 * writes and inspects while the code under test opens the slave by name, an inotify watch that
 * records opens and closes of a path as 'O' and 'C' characters, and a polling wait. Failing system
 * calls throw std::runtime_error with the call's name and the errno text.
 */
#include "pseudo_terminal.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace transport::testing {

namespace {
// Must run right after the failing call, since strerror reads the errno that call left.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}
}  // namespace

PseudoTerminal::PseudoTerminal() {
    char name[PATH_MAX] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        fail("openpty");
    }
    slave_name_ = name;
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        fail("tcgetattr");
    }
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        fail("tcsetattr");
    }
}

PseudoTerminal::~PseudoTerminal() {
    close_master();
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

void PseudoTerminal::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    // A write may take fewer bytes than asked when the pty buffer is full, so the loop resumes at
    // done; EINTR retries without advancing.
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write to pty master");
        }
        done += static_cast<std::size_t>(n);
    }
}

std::size_t PseudoTerminal::unread_bytes() const {
    int n = 0;
    // FIONREAD reports the count as an int; five bytes written to the master and none read gives
    // 5.
    if (::ioctl(slave_, FIONREAD, &n) != 0) {
        fail("ioctl FIONREAD");
    }
    return static_cast<std::size_t>(n);
}

void PseudoTerminal::discard_unread() {
    if (::tcflush(slave_, TCIFLUSH) != 0) {
        fail("tcflush");
    }
}

void PseudoTerminal::close_master() {
    // Setting -1 makes a second call, including the one from the destructor, do nothing.
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

OpenCloseWatch::OpenCloseWatch(const std::string& path) {
    // Non-blocking so that events() stops once the queue is drained instead of waiting for the
    // next event.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        fail("inotify_init1");
    }
    // IN_CLOSE covers closes both after writing and without writing.
    if (::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        fail("inotify_add_watch");
    }
}

OpenCloseWatch::~OpenCloseWatch() {
    ::close(fd_);
}

const std::string& OpenCloseWatch::events() {
    // Aligned so that each record can be read as an inotify_event in place.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // A read returns -1 with EAGAIN once the non-blocking queue is empty, which ends the
        // drain.
        if (n <= 0) {
            break;
        }
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->mask & IN_OPEN) {
                events_ += 'O';
            }
            if (event->mask & IN_CLOSE) {
                events_ += 'C';
            }
            // Each record has len name bytes after its header, so the next record starts past
            // both.
            p += sizeof(inotify_event) + event->len;
        }
    }
    // events_ keeps growing across calls, so each call returns the whole history, not just the new
    // events.
    return events_;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // After the deadline the condition is checked once more, so one that turned true
            // during the last sleep still counts.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace transport::testing
