/*
 * Reports a failed check and ends the process: each public function builds its text and passes it
 * to stop, which writes it and a newline to stderr, flushes, and exits with status 101.
 */
#include "vesk/invariant.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vesk {

namespace {
[[noreturn]] void stop(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // _Exit runs no exit handlers and flushes no stdio buffers, which is why stderr is flushed
    // just before.
    std::_Exit(101);
}
}  // namespace

void invariant_failed(std::string_view what) {
    stop("assertion failed: " + std::string(what));
}

void equality_failed(std::string_view left, std::string_view right) {
    stop("assertion `left == right` failed\n  left: " + std::string(left) +
         "\n right: " + std::string(right));
}

void inequality_failed(std::string_view left, std::string_view right) {
    stop("assertion `left != right` failed\n  left: " + std::string(left) +
         "\n right: " + std::string(right));
}

void stop_with_message(std::string_view message) {
    stop(std::string(message));
}

}  // namespace vesk
