/*
 * Windows console helpers. A stream counts as a terminal only if _isatty reports a character
 * device and virtual terminal processing can be switched on for it. Writes to standard error go
 * through WriteFile in chunks until done or a call fails.
 */
#if defined(_WIN32)

#include <io.h>
#include <windows.h>

#include <cstdio>

#include "ranging_ui/platform/os/console.hpp"

namespace ranging_ui::os {

namespace {

// The Windows console shows ANSI colours only with virtual terminal
// processing switched on.
bool enable_virtual_terminal(DWORD handle_id) {
    HANDLE handle = ::GetStdHandle(handle_id);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        return false;
    }
    return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool stdout_is_terminal() {
    // The console mode is changed only for a tty, because the && short-circuits. A false result
    // means log colours stay off.
    return ::_isatty(::_fileno(stdout)) != 0 && enable_virtual_terminal(STD_OUTPUT_HANDLE);
}

bool stderr_is_terminal() {
    return ::_isatty(::_fileno(stderr)) != 0 && enable_virtual_terminal(STD_ERROR_HANDLE);
}

void write_stderr(std::string_view text) {
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD written = 0;
        // Caps each call at 0x7fffffff bytes so the count fits a DWORD; longer text takes several
        // calls.
        const DWORD chunk = left > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(left);
        if (!::WriteFile(handle, data, chunk, &written, nullptr)) {
            return;
        }
        data += written;
        left -= written;
    }
}

}  // namespace ranging_ui::os

#endif
