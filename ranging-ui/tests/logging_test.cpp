/*
 * Tests the log line format, the choice of whether to colour output, and the process-wide logger
 * setup that sends every spdlog logger through one sink on standard error. StderrCapture points
 * descriptor 2 at a temporary file while it lives, so the sink's output can be read back as text.
 * The install tests create the capture before calling install_logger, then compare all captured
 * lines at once with finish().
 */
#include "ranging_ui/platform/logging.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ranging_ui {
namespace {

using spdlog::level::level_enum;

struct LineCase {
    level_enum level;
    std::string message;
    bool colour;
    std::string expected;
};

// Wraps the text in a bold ANSI escape sequence with the given colour code, followed by a reset
// sequence.
std::string esc(std::string_view code, std::string_view text) {
    return "\x1b[1;" + std::string(code) + "m" + std::string(text) + "\x1b[0m";
}

TEST(FormatLogLine, LevelsColoursAndContinuationLines) {
    // The continuation prefix in colour. In plain output it is " | " plus a space, that is " |  ".
    const std::string bar = esc("37", " | ");
    const std::string open = esc("34", "[");
    const std::string close = esc("34", "]");
    // critical is written as E, like err. Each line after the first gets the continuation prefix,
    // and a message ending in a newline gives a last, empty continuation line. In colour, the
    // brackets and the level letter are coloured separately and the message itself is left plain.
    const LineCase cases[] = {
        {level_enum::err, "Connection error", false, "[E] Connection error\n"},
        {level_enum::warn, "careful", false, "[W] careful\n"},
        {level_enum::info, "hello", false, "[*] hello\n"},
        {level_enum::debug, "details", false, "[D] details\n"},
        {level_enum::trace, "fine", false, "[T] fine\n"},
        {level_enum::critical, "fatal", false, "[E] fatal\n"},
        {level_enum::info, "first\nsecond", false, "[*] first\n |  second\n"},
        {level_enum::info, "a\n\nb\n", false, "[*] a\n |  \n |  b\n |  \n"},
        {level_enum::debug, "", false, "[D] \n"},
        {level_enum::err, "Connection error", true, open + esc("31", "E") + close + " Connection error\n"},
        {level_enum::warn, "w", true, open + esc("33", "W") + close + " w\n"},
        {level_enum::info, "i", true, open + esc("32", "*") + close + " i\n"},
        {level_enum::debug, "d", true, open + esc("32", "D") + close + " d\n"},
        {level_enum::trace, "t", true, open + esc("35", "T") + close + " t\n"},
        {level_enum::info, "first\nsecond", true,
         open + esc("32", "*") + close + " first\n" + bar + " second\n"},
        // A carriage return is message text like any other.
        {level_enum::info, "a\r\nb", false, "[*] a\r\n |  b\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_log_line(c.level, c.message, c.colour), c.expected)
            << "message \"" << c.message << "\" colour " << c.colour;
    }
}

struct ColourCase {
    bool stdout_tty;
    bool stderr_tty;
    ColourEnvironment env;
    bool expected;
};

TEST(LogColours, TerminalsAndEnvironment) {
    // The first environment field set to anything but "0", even the empty string, turns colour on
    // without a terminal, while "0" there does not turn it off on terminals. The second field
    // turns colour off when it holds "1" but not when empty. The third field's "0" turns colour
    // off, and its "1" does not turn it on without terminals. In the last row, the first field
    // wins over the other two.
    const ColourCase cases[] = {
        {true, true, {}, true},
        {true, false, {}, false},
        {false, true, {}, false},
        {false, false, {}, false},
        {false, false, {"1", {}, {}}, true},
        {false, false, {"", {}, {}}, true},
        {false, false, {"0", {}, {}}, false},
        {true, true, {"0", {}, {}}, true},
        {true, true, {{}, "1", {}}, false},
        {true, true, {{}, "", {}}, true},
        {true, true, {{}, {}, "0"}, false},
        {true, true, {{}, {}, "1"}, true},
        {false, false, {{}, {}, "1"}, false},
        {false, false, {"1", "1", "0"}, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(log_colours_enabled(c.stdout_tty, c.stderr_tty, c.env), c.expected) << "case " << i;
        ++i;
    }
}

// Standard error goes to a file for the lifetime of the object: a file of
// its own, since ctest runs the tests of this program side by side.
class StderrCapture {
  public:
    // tmpfile removes the file when it is closed. Flushing stderr first keeps output buffered
    // earlier out of the capture, and dup keeps the real descriptor for restore.
    StderrCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    // The destructor restores standard error even if finish was never called, so later tests write
    // to the real stream.
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }

    // Restores stderr before reading, so anything logged after finish goes to the real stream. The
    // rewind is needed because the writes through descriptor 2 moved the shared file offset to the
    // end.
    std::string finish() {
        restore();
        std::rewind(file_);
        std::string text;
        char piece[4096];
        for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file_)) > 0;) {
            text.append(piece, n);
        }
        return text;
    }

  private:
    // saved_ is set to -1 after the first restore, so a second call from the destructor does
    // nothing.
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    std::FILE* file_;
    int saved_ = -1;
};

// CLICOLOR_FORCE is removed so nothing in the environment forces colour, since the expected text
// is plain.
TEST(InstallLogger, EveryLoggerWritesPlainLinesThroughOneSink) {
    ::unsetenv("CLICOLOR_FORCE");
    ::setenv("SPDLOG_LEVEL", "trace", 1);  // must change nothing
    // A component that made its logger before the program installed its own.
    auto early = std::make_shared<spdlog::logger>("early::component");
    // Registered before install_logger runs. The sink checks further down show it was switched to
    // the shared sink.
    spdlog::register_logger(early);

    StderrCapture capture;
    install_logger();
    auto ui = spdlog::get("ranging_ui::ui");
    auto serial = spdlog::get("transport::serial");
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(serial, nullptr);
    auto late = get_logger("late::component");

    ui->error("Connection error");
    // This trace record is missing from the expected text, so the installed level drops it even
    // though SPDLOG_LEVEL asks for trace.
    serial->trace("Found ports: []");
    serial->debug("debug {}", 1);
    early->info("two\nlines");
    late->warn("late");
    spdlog::info("default");
    // get_logger returns the registered instance rather than a new logger.
    EXPECT_EQ(get_logger("ranging_ui::ui"), ui);

    const std::string text = capture.finish();
    EXPECT_EQ(text, "[E] Connection error\n[D] debug 1\n[*] two\n |  lines\n[W] late\n[*] default\n");
    // early, late and the named loggers all share the one sink.
    EXPECT_EQ(early->sinks(), ui->sinks());
    EXPECT_EQ(late->sinks(), ui->sinks());
    EXPECT_EQ(ui->sinks().size(), 1u);
}

// Four threads each write 200 two-line records. Each record's second line must come straight after
// its first, so no thread's line falls between another record's lines.
TEST(InstallLogger, RecordsFromManyThreadsStayWhole) {
    ::unsetenv("CLICOLOR_FORCE");
    StderrCapture capture;
    install_logger();
    constexpr int thread_count = 4;
    constexpr int records_per_thread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([t] {
            auto logger = get_logger("transport::serial");
            for (int i = 0; i < records_per_thread; ++i) {
                logger->debug("{}-{} first\n{}-{} second", t, i, t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::istringstream lines(capture.finish());
    std::string first;
    std::string second;
    int records = 0;
    while (std::getline(lines, first)) {
        ASSERT_TRUE(std::getline(lines, second));
        ASSERT_EQ(first.rfind("[D] ", 0), 0u) << first;
        // The id is the text between "[D] " and the next space, such as "2-17", and the second
        // line must repeat it.
        const std::string id = first.substr(4, first.find(' ', 4) - 4);
        EXPECT_EQ(second, " |  " + id + " second");
        ++records;
    }
    EXPECT_EQ(records, thread_count * records_per_thread);
}

}  // namespace
}  // namespace ranging_ui
