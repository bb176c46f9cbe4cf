/*
 * Sets up spdlog so every logger writes one formatted line per record to standard error through
 * one shared sink. Each line starts with a bracketed level letter, and later lines of a multi-line
 * message get a " | " prefix. ANSI colour is added when the environment and terminals allow it.
 * install_logger moves existing loggers onto the sink, replaces the default logger and registers
 * two named loggers. get_logger returns a registered logger or creates one, on the sink once it
 * exists and otherwise as a clone of the default. g_sink_mutex serialises the two functions.
 */
#include "ranging_ui/platform/logging.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdlib>
#include <mutex>

#include "ranging_ui/platform/os/console.hpp"

namespace ranging_ui {

namespace {

// ANSI SGR colour numbers, placed after "\x1b[1;" by append_piece.
constexpr std::string_view blue = "34";
constexpr std::string_view red = "31";
constexpr std::string_view yellow = "33";
constexpr std::string_view green = "32";
constexpr std::string_view magenta = "35";
constexpr std::string_view white = "37";

struct LevelToken {
    std::string_view text;
    std::string_view colour;
};

// Error, critical and any other level share "E" in red.
LevelToken level_token(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
            return {"T", magenta};
        case spdlog::level::debug:
            return {"D", green};
        case spdlog::level::info:
            return {"*", green};
        case spdlog::level::warn:
            return {"W", yellow};
        case spdlog::level::err:
        case spdlog::level::critical:
        case spdlog::level::off:
        case spdlog::level::n_levels:
            break;
    }
    return {"E", red};
}

void append_piece(std::string& out, std::string_view text, std::string_view colour, bool use_colour) {
    if (use_colour) {
        // Bold plus colour, reset right after the text so the colour never runs into the next
        // piece.
        out += "\x1b[1;";
        out += colour;
        out += 'm';
        out += text;
        out += "\x1b[0m";
    } else {
        out += text;
    }
}

class LogLineFormatter final : public spdlog::formatter {
  public:
    explicit LogLineFormatter(bool colour) : colour_(colour) {}

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        // Only the payload is formatted; the logger name and time are not printed.
        const std::string line =
            format_log_line(msg.level, std::string_view(msg.payload.data(), msg.payload.size()), colour_);
        dest.append(line.data(), line.data() + line.size());
    }

    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<LogLineFormatter>(colour_);
    }

  private:
    bool colour_;
};

// Formats the whole record, then hands it to standard error in one piece.
class StderrLineSink final : public spdlog::sinks::base_sink<std::mutex> {
  protected:
    // One write per record, so lines don't interleave; base_sink holds its mutex during this call.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        os::write_stderr(std::string_view(formatted.data(), formatted.size()));
    }

    void flush_() override {}
};

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::mutex g_sink_mutex;
std::shared_ptr<spdlog::sinks::sink> g_sink;
bool g_colour = false;

void adopt(const std::shared_ptr<spdlog::logger>& logger) {
    // Replaces all of the logger's sinks with the shared one, then sets the line formatter and the
    // debug level.
    logger->sinks().assign(1, g_sink);
    logger->set_formatter(std::make_unique<LogLineFormatter>(g_colour));
    logger->set_level(spdlog::level::debug);
}

}  // namespace

std::string format_log_line(spdlog::level::level_enum level, std::string_view message, bool colour) {
    // Continuation prefix is newline, " | " and a space. Example: "a\nb" at info without colour
    // gives "[*] a", then " |  b" on the next line (two spaces after the bar), each line ending in
    // a newline.
    std::string separator = "\n";
    append_piece(separator, " | ", white, colour);
    separator += ' ';

    const LevelToken token = level_token(level);
    std::string line;
    line.reserve(message.size() + 32);
    append_piece(line, "[", blue, colour);
    append_piece(line, token.text, token.colour, colour);
    append_piece(line, "]", blue, colour);
    line += ' ';
    for (const char c : message) {
        if (c == '\n') {
            line += separator;
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

ColourEnvironment ColourEnvironment::from_process() {
    return {env_var("CLICOLOR_FORCE"), env_var("NO_COLOR"), env_var("CLICOLOR")};
}

bool log_colours_enabled(bool stdout_terminal, bool stderr_terminal, const ColourEnvironment& env) {
    // Precedence: CLICOLOR_FORCE set to anything but "0" forces colour. Otherwise a non-empty
    // NO_COLOR turns it off, then CLICOLOR="0" does. Failing all three, colour needs both streams
    // to be terminals.
    if (env.clicolor_force && *env.clicolor_force != "0") {
        return true;
    }
    if (env.no_color && !env.no_color->empty()) {
        return false;
    }
    if (env.clicolor && *env.clicolor == "0") {
        return false;
    }
    return stdout_terminal && stderr_terminal;
}

void install_logger() {
    std::lock_guard lock(g_sink_mutex);
    g_colour = log_colours_enabled(os::stdout_is_terminal(), os::stderr_is_terminal(),
                                   ColourEnvironment::from_process());
    g_sink = std::make_shared<StderrLineSink>();

    // Loggers created before this point keep their names but write through
    // the shared sink from now on.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { adopt(logger); });

    // Empty-named default logger, writing through the shared sink.
    auto default_logger = std::make_shared<spdlog::logger>("", g_sink);
    adopt(default_logger);
    spdlog::set_default_logger(default_logger);

    // What the registry hands to loggers initialised later.
    spdlog::set_formatter(std::make_unique<LogLineFormatter>(g_colour));
    spdlog::set_level(spdlog::level::debug);

    // Created only when missing; any that already existed were moved onto the sink by apply_all
    // above.
    for (const char* name : {"ranging_ui::ui", "transport::serial"}) {
        if (spdlog::get(name) == nullptr) {
            auto logger = std::make_shared<spdlog::logger>(name, g_sink);
            adopt(logger);
            spdlog::register_logger(logger);
        }
    }
}

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
    std::lock_guard lock(g_sink_mutex);
    if (auto existing = spdlog::get(name)) {
        return existing;
    }
    // Before install_logger, g_sink is null, so the new logger is a clone of the default logger's
    // setup under the new name.
    auto logger =
        g_sink ? std::make_shared<spdlog::logger>(name, g_sink) : spdlog::default_logger()->clone(name);
    if (g_sink) {
        adopt(logger);
    }
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace ranging_ui
