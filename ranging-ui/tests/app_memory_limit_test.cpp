// The real application under an address-space limit, as a small machine or
// a container gives: "Load binary" of more than fits, then a live recording
// past the limit; what it then holds is stored with "Store CSV" and "Store
// binary". In a process of its own, which the limit binds as a whole.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "app_test_support.hpp"
#include "pseudo_terminal.hpp"
#include "ranging_ui/store/file_io.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"
#include "ranging_ui/store/store_file_actions.hpp"
#include "synthetic/synthetic_recording.hpp"
#include "test_support/wait_until.hpp"

extern char** environ;

namespace ranging_ui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Set in the child: the folder it works in.
constexpr const char* child_folder = "RANGING_UI_MEMORY_LIMIT_FOLDER";
// What the child may map beyond what it holds once the window stands:
// about a third of what the recording to load needs.
constexpr std::size_t room = std::size_t{384} << 20;

std::size_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoull(line.substr(7)) * 1024;  // in kB
        }
    }
    return 0;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const auto& l : lines) {
        if (l.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

std::size_t lines_of(const fs::path& p) {
    std::ifstream in(p);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
    }
    return n;
}

void choose(AppHarness& h, const std::string& button, const fs::path& path) {
    h.click(button);
    h.gui().frames(2);
    h.type(path.string());
    h.key(ImGuiKey_Enter);
}

// The child's part: everything under the limit.
void run_under_the_limit(const fs::path& folder) {
    transport::testing::PseudoTerminal pty;
    UiLogCapture log;
    AppHarness h({pty.slave_name()});
    app::App& app = h.app();
    // The threads of a load and their stacks are part of what it maps.
    (void)store::default_replay_workers();
    const rlimit limit{mapped_bytes() + room, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);

    choose(h, "Load binary", folder / "large.bin");
    EXPECT_TRUE(has_line_starting(log.lines(), "error Not enough memory for the file at"));
    EXPECT_TRUE(app.data.timestamps().empty());

    h.click("Start");
    ASSERT_TRUE(app.connection.running.has_value());
    std::this_thread::sleep_for(200ms);  // the task opens the port
    std::atomic<bool> writing{true};
    std::jthread device([&] {
        const auto frame = device_bytes(spectrum_message(2.5, 1));
        while (writing) {
            pty.write(frame);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 3min;
    while (!has_line_starting(log.lines(), "error Out of memory: recording stopped") &&
           std::chrono::steady_clock::now() < deadline) {
        h.gui().frame();
    }
    writing = false;
    pty.discard_unread();  // wakes the writer if it waits for room
    device.join();
    ASSERT_TRUE(has_line_starting(log.lines(), "error Out of memory: recording stopped"));
    EXPECT_TRUE(test_support::wait_until([&] { return app.connection.running->task.is_finished(); }));
    // Frames queued before the link stopped may still come in (they find
    // memory again once the failed request is given back).
    h.gui().frames(2);
    const std::size_t recorded = app.data.timestamps().size();
    EXPECT_GT(recorded, 100u);
    EXPECT_EQ(app.data.raw_distances().size(), recorded);
    EXPECT_EQ(app.data.sar()->pixels.columns(), recorded);
    EXPECT_FALSE(h.enabled("Stop"));

    choose(h, "Store CSV", folder / "kept.csv");
    choose(h, "Store binary", folder / "kept.bin");
    std::ofstream(folder / "recorded.txt") << recorded << '\n';
}

TEST(AppMemoryLimit, RunsOutLoadingAndRecordingAndStoresWhatItHolds) {
    if (const char* folder = std::getenv(child_folder)) {
        run_under_the_limit(folder);
        return;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("app_memory_limit_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    synthetic::RecordingOptions options;
    options.duration_s = 1000.0;  // 60,000 measurements: about 850 MB in the store
    {
        const auto recording = synthetic::make_synthetic_recording(options);
        ASSERT_TRUE(store::write_whole_file(
            folder / "large.bin", store::encode_measurement_file(recording.timestamps, recording.frames)));
    }

    // The test itself again, in a process of its own.
    const std::string filter =
        "--gtest_filter=" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.push_back(std::string(child_folder) + "=" + folder.string());
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string arg0 = self;
    std::string arg1 = filter;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 4min;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the run under the limit hung";
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // What it stored is what it held: the header and a line per measurement,
    // and a binary file that loads back whole. Their names carry the time
    // of "Start".
    std::size_t recorded = 0;
    std::ifstream(folder / "recorded.txt") >> recorded;
    ASSERT_GT(recorded, 0u);
    const auto stored = [&](const std::string& extension) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("kept_", 0) == 0 && entry.path().extension() == extension) {
                return entry.path();
            }
        }
        return fs::path();
    };
    EXPECT_EQ(lines_of(stored(".csv")), recorded + 1);
    store::MeasurementData loaded(-0.5f, -5.0f);
    ASSERT_TRUE(store::load_binary(loaded, stored(".bin"), -0.5f, -5.0f));
    EXPECT_EQ(loaded.timestamps().size(), recorded);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace ranging_ui::testing
