#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ranging_ui {

// One log line: "[", the level token, "]", a blank, the message and a line
// feed; every line feed inside the message continues with " | " and a blank.
// With `colour` the brackets, the token and the bar are bold ANSI colours.
std::string format_log_line(spdlog::level::level_enum level, std::string_view message, bool colour);

// The colour switches of the environment; an absent variable is nullopt.
struct ColourEnvironment {
    std::optional<std::string> clicolor_force;
    std::optional<std::string> no_color;
    std::optional<std::string> clicolor;

    static ColourEnvironment from_process();
};

// Colour only when both standard output and standard error are terminals;
// CLICOLOR_FORCE (anything but "0") forces it on, NO_COLOR (non-empty) or
// CLICOLOR="0" switch it off. Forcing on wins over switching off.
bool log_colours_enabled(bool stdout_terminal, bool stderr_terminal, const ColourEnvironment& env);

// Installs the process-wide logger: level Debug for every logger (trace is
// dropped before it is formatted), one shared sink on standard error, the
// line format above. Loggers registered before the call are switched over to
// the shared sink; the program's known targets are registered with it.
void install_logger();

// The named logger, created on the shared sink when it does not exist yet.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

}  // namespace ranging_ui
