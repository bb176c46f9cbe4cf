#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace transport::testing {

// A pseudo-terminal in raw mode standing in for the device: bytes written to
// the master arrive unchanged at whoever opens the slave by its name.
class PseudoTerminal {
  public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& slave_name() const { return slave_name_; }
    void write(std::span<const std::uint8_t> bytes);
    void write(std::initializer_list<std::uint8_t> bytes) { write(std::span(bytes.begin(), bytes.size())); }
    // Bytes that wait on the slave side for a reader.
    std::size_t unread_bytes() const;
    // Drops what waits unread on the slave side, which wakes a write to the
    // master that waits for room.
    void discard_unread();
    // Ends the line: the slave side then reads an end of data.
    void close_master();

  private:
    int master_ = -1;
    int slave_ = -1;  // held so the line and its raw settings stay up between openers
    std::string slave_name_;
};

// Watches opens and closes of a file (inotify): 'O' for an open, 'C' for a close.
class OpenCloseWatch {
  public:
    explicit OpenCloseWatch(const std::string& path);
    ~OpenCloseWatch();
    OpenCloseWatch(const OpenCloseWatch&) = delete;
    OpenCloseWatch& operator=(const OpenCloseWatch&) = delete;

    // All events so far, in order.
    const std::string& events();

  private:
    int fd_ = -1;
    std::string events_;
};

// Polls `condition` until it holds or `timeout` passes; returns its last value.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace transport::testing
