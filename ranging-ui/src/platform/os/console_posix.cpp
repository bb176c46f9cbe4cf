/*
 * POSIX console helpers: terminal checks for standard output and standard error, and a write to
 * standard error that loops until every byte is written or an error other than EINTR occurs.
 */
#if !defined(_WIN32)

#include <unistd.h>

#include <cerrno>

#include "ranging_ui/platform/os/console.hpp"

namespace ranging_ui::os {

bool stdout_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void write_stderr(std::string_view text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // write may accept fewer bytes than asked; the loop resumes where it stopped and retries
        // interrupted calls.
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nowhere left to report a broken standard error
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace ranging_ui::os

#endif
