#include <fmt/format.h>

#include <cstdio>

#include "ranging_ui/app/app.hpp"
#include "ranging_ui/startup.hpp"
#include "transport/runtime.hpp"

int main() {
    // The runtime comes first and outlives the window: "Start" spawns the
    // serial task on it from a frame.
    auto runtime = transport::build_runtime();
    if (!runtime) {
        fmt::print(stderr, "Failed building the Runtime: {}\n", runtime.error());
        return 101;
    }

    const auto executor = (*runtime)->executor();
    auto result =
        ranging_ui::async_main([&executor](ranging_ui::CreationContext& cc) -> ranging_ui::AppResult {
            return ranging_ui::app::App::create(cc, ranging_ui::app::AppServices{executor, nullptr});
        });
    int status = 0;
    if (!result) {
        fmt::print(stderr, "Stopped: GuiShellError {{ message: \"{}\" }}\n", result.error().message);
        status = 101;
    }
    // The App is gone by now. Destroying the runtime ends every task that is
    // still waiting (a serial task closes its port) and joins the workers.
    runtime->reset();
    return status;
}
