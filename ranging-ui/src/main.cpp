#include <fmt/format.h>

#include <cstdio>

#include "ranging_ui/startup.hpp"

int main() {
    // The async runtime is built here, before anything else, and lives until
    // the window has closed; its context is entered on this thread so that a
    // frame can spawn tasks. Failing to build it prints
    // "Failed building the Runtime: <error>" and exits with 101.

    auto result = ranging_ui::async_main();
    if (!result) {
        fmt::print(stderr, "Stopped: GuiShellError {{ message: \"{}\" }}\n", result.error().message);
        // The runtime is dropped on the way out, as after a normal close.
        return 101;
    }
    return 0;
}
