/*
 * Exercises the file buttons (Store CSV, Store binary and Load binary) through their file dialogs,
 * driven by the keyboard and pointer of `AppHarness`. Each test works in its own fresh temporary
 * directory. The tests check that a confirmation writes or loads once, that Escape cancels, and
 * that each picker remembers the last path and reopens there. They also check that several dialogs
 * can be open at once, and that reopening a dialog adds no toolkit windows. The last test checks
 * where failures go: open failures to standard error, the rest to the UI log.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_fixture.hpp"
#include "app_test_support.hpp"
#include "ranging_ui/app/file_action_report.hpp"
#include "ranging_ui/store/file_io.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"
#include "synthetic/synthetic_recording.hpp"

namespace ranging_ui::testing {
namespace {

namespace fs = std::filesystem;
using widgets::FileDialogState;

// Reads the whole file as bytes, with no newline translation.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts file dialogs that are active this frame. Child windows are skipped so a dialog's inner
// list is not counted as a second dialog.
int open_dialog_windows() {
    int open = 0;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const bool dialog = (w->Flags & ImGuiWindowFlags_ChildWindow) == 0 &&
                            std::string_view(w->Name).find("###file_dialog_") != std::string_view::npos;
        open += (dialog && w->Active) ? 1 : 0;
    }
    return open;
}

class AppFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random suffix keeps separate test runs from sharing a directory.
        dir = fs::temp_directory_path() / ("app_files_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Clicks the button, waits for the dialog's path field to take the keys,
    // types the path and confirms it with Enter.
    static void choose(AppHarness& in, const std::string& button, const fs::path& path) {
        in.click(button);
        // Two frames let the dialog open and give its path field the keyboard focus before the
        // keys arrive.
        in.gui().frames(2);
        in.type(path.string());
        in.key(ImGuiKey_Enter);
    }
    // The same steps against the fixture's own harness.
    void choose(const std::string& button, const fs::path& path) { choose(h, button, path); }

    fs::path dir;
    AppHarness h;
};

TEST_F(AppFilesTest, PickerRuleForStoreCsv) {
    app::App& app = h.app();
    // The timestamp {0, 500'000'000} appears in the CSV's first row as 0.5.
    ASSERT_TRUE(app.data.process_measurement({0, 500'000'000}, spectrum_message(2.0, 1)).has_value());

    // A second click before choosing replaces the first dialog.
    h.click("Store CSV");
    // The first dialog is moved to `dir`; the second click must bring back a dialog at the current
    // directory, showing the first was replaced rather than kept.
    app.csv_picker.dialog->enter(dir);
    h.click("Store CSV");
    ASSERT_TRUE(app.csv_picker.dialog.has_value());
    EXPECT_EQ(app.csv_picker.dialog->directory(), fs::current_path());
    EXPECT_EQ(app.csv_picker.dialog->state(), FileDialogState::Open);
    EXPECT_EQ(open_dialog_windows(), 1);

    // Confirming writes the file once, in the frame of the confirmation.
    h.gui().frames(2);
    const fs::path chosen = dir / "run.csv";
    h.type(chosen.string());
    h.key(ImGuiKey_Enter);
    EXPECT_EQ(app.csv_picker.path, chosen);
    const std::string csv = read_text(chosen);
    EXPECT_TRUE(csv.starts_with("timestamp_s,vesk_distance_m\n0.5,")) << csv;
    fs::remove(chosen);
    // The file is deleted and more frames run; if it does not reappear, the confirmation wrote
    // exactly once.
    h.gui().frames(5);
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_EQ(app.csv_picker.dialog->state(), FileDialogState::Closed);

    // The next dialog starts at the file chosen last; cancelling runs nothing.
    h.click("Store CSV");
    EXPECT_EQ(app.csv_picker.dialog->directory(), dir);
    // Reopening starts in the chosen file's folder with its name already in the path field.
    EXPECT_EQ(app.csv_picker.dialog->path_text(), "run.csv");
    h.gui().frames(2);
    h.key(ImGuiKey_Escape);
    EXPECT_NE(app.csv_picker.dialog->state(), FileDialogState::Open);
    h.gui().frames(3);
    EXPECT_FALSE(fs::exists(chosen));
    EXPECT_EQ(app.csv_picker.path, chosen);
    // Only the CSV picker has a remembered path.
    EXPECT_FALSE(app.binary_picker.path.has_value());
}

// Each file button used a second time, from the pointer (a click on the
// button, then on the dialog's own) and from the keyboard (Tab, Enter, then
// Return): the dialog starts at the file chosen first, its name in the path
// field; what the user then types replaces the name (nothing is cleared
// first), and confirming alone takes the start.
TEST_F(AppFilesTest, EachFileButtonUsedASecondTime) {
    fs::create_directories(dir / "other");
    // Recordings of different lengths, to tell which one was loaded.
    const auto recording = [](const fs::path& p, double seconds) {
        synthetic::RecordingOptions options;
        options.duration_s = seconds;
        const auto file = synthetic::make_synthetic_recording(options);
        EXPECT_TRUE(store::write_whole_file(p, store::encode_measurement_file(file.timestamps, file.frames)));
        return file.timestamps.size();
    };
    struct Button {
        const char* label;
        app::FilePicker app::App::*picker;
        const char* first;
        const char* second;
    };
    const Button buttons[] = {{"Store CSV", &app::App::csv_picker, "first.csv", "second.csv"},
                              {"Store binary", &app::App::binary_picker, "first.bin", "second.bin"},
                              {"Load binary", &app::App::load_picker, "first.bin", "second.bin"}};
    struct Second {
        const char* what;
        std::function<std::string(const Button&)> typed;
        std::function<fs::path(const Button&)> chosen;
    };
    // What is typed on the second use: a full path to another folder, a bare name resolved against
    // the dialog's folder, or nothing, which keeps the name already in the field.
    const Second seconds[] = {
        {"a full path", [&](const Button& b) { return (dir / "other" / b.second).string(); },
         [&](const Button& b) { return dir / "other" / b.second; }},
        {"a name alone", [](const Button& b) { return std::string(b.second); },
         [&](const Button& b) { return dir / b.second; }},
        {"nothing", [](const Button&) { return std::string(); }, [&](const Button& b) { return dir / b.first; }},
    };
    // Three buttons times three inputs times two ways of confirming gives 18 runs, each in a fresh
    // harness.
    for (const Button& b : buttons) {
        for (const Second& second : seconds) {
            for (const bool keyboard : {false, true}) {
                SCOPED_TRACE(fmt::format("{}, {}, from the {}", b.label, second.what,
                                         keyboard ? "keyboard" : "pointer"));
                const bool load = b.picker == &app::App::load_picker;
                const fs::path chosen = second.chosen(b);
                std::size_t loaded = 0;
                if (load) {
                    // Both files exist for a load: the first pick must open one, and the second
                    // pick must open the other.
                    recording(dir / b.first, 1.0);
                    loaded = recording(chosen, 2.0);
                }
                AppHarness user;
                app::FilePicker& picker = user.app().*b.picker;
                choose(user, b.label, dir / b.first);
                ASSERT_EQ(picker.path, dir / b.first);
                if (!load) {
                    // For a store the first file is deleted, so the `exists` check below proves
                    // the second confirmation wrote its target, even when that target is the same
                    // first name.
                    fs::remove(dir / b.first);
                }
                // Clear resets the store; the picker must still remember its path.
                user.click("Clear");

                if (keyboard) {
                    // `tab_to` moves the keyboard focus to the button, and Enter presses it.
                    ASSERT_TRUE(user.tab_to(b.label));
                    user.key(ImGuiKey_Enter);
                } else {
                    user.click(b.label);
                }
                user.gui().frames(2);
                ASSERT_TRUE(picker.dialog.has_value());
                EXPECT_EQ(picker.dialog->directory(), dir);
                EXPECT_EQ(picker.dialog->path_text(), b.first);
                user.type(second.typed(b));
                if (keyboard) {
                    user.key(ImGuiKey_Enter);
                } else {
                    // The confirming button inside the dialog's own window: "Open" for a load,
                    // "Save" for a store.
                    user.click(load ? "Open" : "Save", picker.dialog->window_name());
                }
                EXPECT_EQ(picker.dialog->error(), "");
                EXPECT_EQ(picker.dialog->state(), FileDialogState::Closed);
                EXPECT_EQ(picker.path, chosen);
                if (load) {
                    // The loaded recording's length shows which file was opened.
                    EXPECT_EQ(user.app().data.timestamps().size(), loaded);
                } else {
                    EXPECT_TRUE(fs::exists(chosen));
                }
                fs::remove(chosen);
            }
        }
    }
}

TEST_F(AppFilesTest, StoreBinaryThenLoadBinaryReplaysTheRecording) {
    app::App& app = h.app();
    // Three measurements with distinct distances to compare after the reload.
    for (std::uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(app.data.process_measurement({k, 0}, spectrum_message(1.0 + k, k + 1)).has_value());
    }
    const auto distances = app.data.raw_distances();
    const fs::path stored = dir / "rec.bin";
    choose("Store binary", stored);
    ASSERT_TRUE(fs::exists(stored));

    h.click("Clear");
    ASSERT_TRUE(app.data.timestamps().empty());
    choose("Load binary", stored);
    EXPECT_EQ(app.load_picker.path, stored);
    EXPECT_EQ(app.data.raw_distances(), distances);
    // A loaded recording carries no start time.
    EXPECT_FALSE(app.data.start_time().has_value());
}

TEST_F(AppFilesTest, LoadBinaryOfASyntheticRecording) {
    synthetic::RecordingOptions options;
    options.duration_s = 1.0;
    const auto file = synthetic::make_synthetic_recording(options);
    const fs::path path = dir / "synthetic.bin";
    ASSERT_TRUE(store::write_whole_file(path, store::encode_measurement_file(file.timestamps, file.frames)));

    choose("Load binary", path);
    // The load brings in every frame of the synthetic recording.
    EXPECT_EQ(h.app().data.timestamps().size(), synthetic::frame_count(options));
    // One frame after loading, the status line shows a distance.
    h.gui().frame();
    const auto status = app::status_texts(h.app().data, std::nullopt, false);
    EXPECT_EQ(status.distance.rfind("Distance: ", 0), 0u);
}

// Each dialog is titled by its button and hides the plots under it; Escape
// cancels the one with the keyboard focus, and the focus goes on to another
// that is still open.
TEST_F(AppFilesTest, OpenDialogsAreTitledOpaqueAndEachTakesEscape) {
    app::App& app = h.app();
    const std::vector<std::pair<std::string, app::FilePicker*>> buttons = {
        {"Store CSV", &app.csv_picker},
        {"Store binary", &app.binary_picker},
        {"Load binary", &app.load_picker}};
    for (const auto& [label, picker] : buttons) {
        h.click(label);
    }
    h.gui().frames(2);
    for (const auto& [label, picker] : buttons) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(picker->dialog.has_value());
        const std::string& name = picker->dialog->window_name();
        // The visible title is the part of the window name before "###".
        EXPECT_EQ(name.substr(0, name.find("###")), label);
        // The window background is its first shape.
        const ImDrawList* draw = ImGui::FindWindowByName(name.c_str())->DrawList;
        ASSERT_FALSE(draw->VtxBuffer.empty());
        // An alpha of 0xFF in the background's first vertex means the window is opaque.
        EXPECT_EQ((draw->VtxBuffer[0].col >> IM_COL32_A_SHIFT) & 0xFFu, 0xFFu);
    }
    EXPECT_EQ(open_dialog_windows(), 3);
    // Each Escape closes only the focused dialog; the next frame shows one fewer open.
    for (int left = 2; left >= 0; --left) {
        h.key(ImGuiKey_Escape);
        h.gui().frame();
        EXPECT_EQ(open_dialog_windows(), left);
    }
    for (const auto& [label, picker] : buttons) {
        EXPECT_EQ(picker->dialog->state(), FileDialogState::Closed) << label;
    }
}

// The toolkit keeps every window it was ever asked for: a dialog opened
// again must reuse the one its predecessor had.
TEST_F(AppFilesTest, DialogsOpenedAgainAddNoWindows) {
    // The context's window count includes every window ever created.
    const auto windows = [] { return ImGui::GetCurrentContext()->Windows.Size; };
    h.click("Store CSV");
    h.key(ImGuiKey_Escape);
    const int after_first = windows();
    for (int i = 0; i < 20; ++i) {
        h.click("Store CSV");
        h.key(ImGuiKey_Escape);
        h.click("Load binary");
        h.key(ImGuiKey_Escape);
    }
    EXPECT_EQ(h.app().load_picker.dialog->state(), FileDialogState::Closed);
    // After the first round only the Load binary dialog and its child list are new; twenty more
    // rounds add nothing.
    EXPECT_LE(windows(), after_first + 2);  // the Load binary dialog and its list
}

// A file that cannot be opened is reported on standard error, the other
// failures in the log. The dialog confirms only files that can be opened
// for the action, so those failures are reported here directly.
TEST_F(AppFilesTest, FailedActionsAreReportedOnStandardErrorOrInTheLog) {
    app::App& app = h.app();
    // One measurement gives the store actions something to write.
    ASSERT_TRUE(app.data.process_measurement({1, 0}, spectrum_message(2.0, 1)).has_value());
    std::vector<std::uint8_t> huge_count = {0x00};
    // A file whose varint count is 2^60, which the load must report as an invalid binary file.
    store::write_varint(huge_count, std::uint64_t{1} << 60);
    huge_count.insert(huge_count.end(), {0x03, 0x01, 0x02, 0x03});
    ASSERT_TRUE(store::write_whole_file(dir / "huge.bin", huge_count));
    // A start time makes the store functions write under a name stamped with it, as the expected
    // error paths show.
    const auto started = [&] { app.data.set_start_time(std::chrono::sys_days{std::chrono::year{2025} / 1 / 2}); };
    // The name the store functions derive from the chosen one once a start time is set; the CSV
    // and binary cases add their own extension.
    const std::string stamped = (dir / "missing" / "run_2025-01-02T00-00-00_000UTC").string();

    struct Case {
        const char* what;
        std::function<void()> act;
        std::string err;
        std::vector<std::string> log;
    };
    // Cases that go through a dialog use paths the dialog accepts. The rest call the store
    // functions directly and pass their result to `report_failure`.
    const Case cases[] = {
#ifdef __linux__
        {"Store CSV, disk full", [&] { choose("Store CSV", "/dev/full"); }, "",
         {"error Error while writing file at '/dev/full'\n"}},
        {"Store binary, disk full", [&] { choose("Store binary", "/dev/full"); }, "",
         {"error Error while writing file at '/dev/full'\n"}},
        {"Load binary, a folder", [&] { app::report_failure(store::load_binary(app.data, dir, -0.5f, -5.0f)); }, "",
         {"error Error while reading file at '" + dir.string() + "'\n"}},
#endif
        {"Store CSV, no folder",
         [&] {
             started();
             app::report_failure(store::store_csv(app.data, dir / "missing" / "run.csv"));
         },
         "Error while opening file at '" + stamped + ".csv'\n",
         {}},
        {"Store binary, no folder",
         [&] {
             started();
             app::report_failure(store::store_binary(app.data, dir / "missing" / "run.bin"));
         },
         "Error while opening file at '" + stamped + ".bin'\n",
         {}},
        {"Load binary, no file",
         [&] { app::report_failure(store::load_binary(app.data, dir / "absent.bin", -0.5f, -5.0f)); },
         "Error while opening file at '" + (dir / "absent.bin").string() + "'\n",
         {}},
        {"Load binary, invalid", [&] { choose("Load binary", dir / "huge.bin"); }, "", {"error Invalid binary file.\n"}},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so its log lines are compared alone.
        UiLogCapture log;
        ::testing::internal::CaptureStderr();
        c.act();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_EQ(log.lines(), c.log) << c.what;
    }
    EXPECT_TRUE(app.data.timestamps().empty());
}

}  // namespace
}  // namespace ranging_ui::testing
