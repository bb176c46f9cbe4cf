/*
 * Drives the application's top panel through `AppHarness` and checks what each control does to the
 * `App` state and its measurement store. The tests cover the initial values, Start without a
 * device, Clear, Scan, the CIR view toggle and the panel's layout at two window sizes. A
 * pseudo-terminal stands in for a serial device for the live cases: frames written to it reach the
 * store and the status text, Stop ends the task, and a second Start replaces the first. `has_line`
 * and `record_one` are shared helpers for reading the captured log and putting one measurement in
 * the store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app_fixture.hpp"
#include "app_test_support.hpp"
#include "pseudo_terminal.hpp"
#include "test_support/wait_until.hpp"

namespace ranging_ui::testing {
namespace {

using namespace std::chrono_literals;
using test_support::wait_until;

// Compares each log line with its trailing newline and carriage return characters removed, since
// captured lines end in "\n".
bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::any_of(lines.begin(), lines.end(), [&](std::string line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        return line == wanted;
    });
}

void record_one(app::App& app) {
    // A single spectrum measurement, so a later test can tell whether the store was replaced.
    ASSERT_TRUE(app.data.process_measurement({1, 0}, spectrum_message(2.0, 1)).has_value());
}

TEST(AppControls, StartsWithTheInitialValuesAndOneListingOfThePorts) {
    // The harness hands over the ports out of order; the app's list is expected back sorted.
    AppHarness h({"/dev/ttyUSB1", "/dev/ttyUSB0"});
    app::App& app = h.app();
    EXPECT_EQ(app.connection.ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_FALSE(app.connection.running.has_value());
    EXPECT_EQ(app.connection.baud_rate, 921600u);
    EXPECT_EQ(app.selected_port, 0u);
    EXPECT_EQ(app.history_s, 30.0);
    EXPECT_EQ(app.offset_m, -0.5f);
    EXPECT_EQ(app.lower_boundary_m, -5.0f);
    EXPECT_TRUE(app.follow_latest);
    EXPECT_FALSE(app.show_time_varying_cir);
    EXPECT_FALSE(app.cir_pinned);
    EXPECT_FALSE(app.cir_index.has_value());
    EXPECT_FALSE(app.csv_picker.dialog || app.csv_picker.path || app.load_picker.dialog);
    EXPECT_TRUE(app.data.timestamps().empty());
    EXPECT_FALSE(app.data.start_time().has_value());
    // The store was made with the initial offset: a peak at bin 0 gives it.
    EXPECT_EQ(app.data.flow().result_finder.distance_offset, -0.5f);
    EXPECT_EQ(app.data.flow().result_finder.lower_bound, -5.0f);
}

TEST(AppControls, StartWithoutPortsReplacesTheStoreSetsTheStartTimeAndLogs) {
    UiLogCapture log;
    AppHarness h;
    app::App& app = h.app();
    record_one(app);
    app.cir_pinned = true;
    // Changed before Start so the check below can see that the new store takes the current offset
    // rather than the initial one.
    app.offset_m = -1.0f;
    const auto before = std::chrono::system_clock::now();
    h.click("Start");
    EXPECT_TRUE(app.data.timestamps().empty());
    ASSERT_TRUE(app.data.start_time().has_value());
    EXPECT_GE(*app.data.start_time(), before);
    EXPECT_FALSE(app.cir_pinned);
    EXPECT_FALSE(app.connection.running.has_value());
    EXPECT_FALSE(h.enabled("Stop"));
    EXPECT_EQ(app.data.flow().result_finder.distance_offset, -1.0f);
    // With no ports to open, Start still resets the store and sets a start time. It then logs a
    // connection error and leaves no running task.
    EXPECT_TRUE(has_line(log.lines(), "error Connection error"));
}

TEST(AppControls, ClearReplacesTheStoreWithoutAStartTime) {
    AppHarness h;
    app::App& app = h.app();
    h.click("Start");
    record_one(app);
    app.cir_pinned = true;
    app.cir_index = 0;
    // Changed before Clear; the replacement store must pick up the new lower boundary.
    app.lower_boundary_m = 0.0f;
    h.click("Clear");
    EXPECT_TRUE(app.data.timestamps().empty());
    EXPECT_FALSE(app.data.start_time().has_value());
    EXPECT_FALSE(app.cir_pinned);
    EXPECT_EQ(app.data.flow().result_finder.lower_bound, 0.0f);
}

TEST(AppControls, ScanReplacesThePortsAndKeepsTheChoice) {
    UiLogCapture log;
    AppHarness h({"A", "B"});
    app::App& app = h.app();
    // Choose the second port in the open combo box.
    h.click("Serial port");
    h.gui().frame();
    // Finds entry 1 ("B") inside the combo's popup by its indexed ID.
    const ImVec2 entry = h.locate_id("##Combo_00", AppHarness::indexed_id("##Combo_00", 1, "B"), 3.0f);
    ASSERT_GE(entry.x, 0.0f);
    h.gui().click(entry);
    // Moves the pointer off the popup so hovering leaves the selection alone.
    h.gui().mouse_away();
    EXPECT_EQ(app.selected_port, 1u);

    h.set_ports({"C"});
    h.click("Scan");
    EXPECT_EQ(app.connection.ports, (std::vector<std::string>{"C"}));
    // The index survives the new scan even though the new list has a single port.
    EXPECT_EQ(app.selected_port, 1u);
    // Start then reports a connection error and runs no task.
    h.click("Start");
    EXPECT_TRUE(has_line(log.lines(), "error Connection error"));
    EXPECT_FALSE(app.connection.running.has_value());
}

TEST(AppControls, CirViewButtonSwitchesTheView) {
    AppHarness h;
    app::App& app = h.app();
    // The button's visible text changes with the view, so it is found by its fixed ### ID.
    h.click("###cir_view");
    EXPECT_TRUE(app.show_time_varying_cir);
    h.click("###cir_view");
    EXPECT_FALSE(app.show_time_varying_cir);
}

// Every control of the top panel lies inside the window, in layout order; a
// window too narrow for one line wraps the first row before the CIR view
// button.
TEST(AppControls, TopPanelFitsTheWindowInLayoutOrder) {
    // Every first-row control, in the order the panel lays them out.
    const std::vector<std::string> first_row = {"Serial port",  "Scan",        "Start",
                                                "Stop",         "Clear",       "Store CSV",
                                                "Store binary", "Load binary", "###cir_view"};
    const std::vector<std::string> sliders = {"##history", "##offset", "##lower_boundary"};
    struct Case {
        ImVec2 size;
        int lines;  // of the first row
    };
    // At 800 px the first row wraps onto two lines; at 1024 px it stays on one.
    for (const Case& c : {Case{ImVec2(800, 600), 2}, Case{ImVec2(1024, 768), 1}}) {
        SCOPED_TRACE(c.size.x);
        AppHarness h({}, c.size);
        const ImGuiWindow* top = ImGui::FindWindowByName("##top_panel");
        // The widest content position must stay within the window's right padding, so nothing
        // spills off screen.
        EXPECT_LE(top->DC.CursorMaxPos.x, c.size.x - ImGui::GetStyle().WindowPadding.x);

        int lines = 0;
        ImVec2 last(0.0f, -1.0f);
        for (const std::string& label : first_row) {
            const ImVec2 at = h.locate("##top_panel", label);
            ASSERT_GE(at.x, 0.0f) << label;
            // A control more than 1 px lower than the previous one starts a new line. Otherwise it
            // must lie strictly to its right.
            if (at.y > last.y + 1.0f) {
                ++lines;
            } else {
                EXPECT_GT(at.x, last.x) << label;
            }
            last = at;
        }
        EXPECT_EQ(lines, c.lines);
        const float first_row_bottom = last.y;
        // Resetting x lets the first slider be compared only with the left edge. Each later slider
        // must be to the right of the one before.
        last.x = 0.0f;
        for (const std::string& label : sliders) {
            const ImVec2 at = h.locate("##top_panel", label);
            // The sliders sit below the first row.
            EXPECT_GT(at.y, first_row_bottom) << label;
            EXPECT_GT(at.x, last.x) << label;
            last = at;
        }
    }
}

// A pseudo-terminal is the device: frames written to it reach the store and
// the status line; "Stop" ends the task.
TEST(AppControls, LiveFramesFromADeviceUntilStop) {
    transport::testing::PseudoTerminal pty;
    AppHarness h({pty.slave_name()});
    app::App& app = h.app();
    h.click("Start");
    ASSERT_TRUE(app.connection.running.has_value());
    EXPECT_TRUE(h.enabled("Stop"));
    ASSERT_TRUE(app.data.start_time().has_value());
    // The task opens the port after the click; give it a moment.
    std::this_thread::sleep_for(200ms);
    for (std::uint32_t id = 1; id <= 3; ++id) {
        // Three frames with distinct IDs and distances, encoded as the device would send them.
        pty.write(device_bytes(spectrum_message(2.0 + 0.5 * id, id)));
    }
    // Each poll runs a GUI frame, so whatever the app takes in during a frame is processed while
    // waiting.
    ASSERT_TRUE(wait_until([&] {
        h.gui().frame();
        return app.data.raw_distances().size() == 3;
    }));
    EXPECT_LE(app.data.timestamps()[0].as_seconds(), app.data.timestamps()[2].as_seconds());
    const auto status = app::status_texts(app.data, app.cir_index, app.cir_pinned);
    EXPECT_EQ(status.distance.rfind("Distance: ", 0), 0u);
    // At least one repaint request per frame written.
    EXPECT_GE(h.gui().repaint_requests(), 3u);

    // Counted before Stop so the repaint caused by the task ending can be told apart.
    const auto repaints_before_stop = h.gui().repaint_requests();
    h.click("Stop");
    EXPECT_TRUE(wait_until([&] { return app.connection.running->task.is_finished(); }));
    // The task's end asks for the frame that shows Stop disabled.
    EXPECT_TRUE(wait_until([&] { return h.gui().repaint_requests() > repaints_before_stop; }));
    // Two frames let the panel redraw with the finished task.
    h.gui().frames(2);
    EXPECT_EQ(app.data.raw_distances().size(), 3u);  // the recording stays
    EXPECT_FALSE(h.enabled("Stop"));
}

// A second Start while a task runs must replace it with a new task and a new store.
TEST(AppControls, SecondStartCancelsTheFirstTask) {
    transport::testing::PseudoTerminal pty;
    AppHarness h({pty.slave_name()});
    app::App& app = h.app();
    h.click("Start");
    ASSERT_TRUE(app.connection.running.has_value());
    const auto first_start = *app.data.start_time();
    // The pause makes the second start time measurably later than the first.
    std::this_thread::sleep_for(5ms);
    h.click("Start");
    EXPECT_GT(*app.data.start_time(), first_start);
    std::this_thread::sleep_for(200ms);
    pty.write(device_bytes(spectrum_message(3.0, 9)));
    ASSERT_TRUE(wait_until([&] {
        h.gui().frame();
        // Exactly one distance shows that the single frame written is delivered once, into the new
        // store.
        return app.data.raw_distances().size() == 1;
    }));
    h.click("Stop");
    EXPECT_TRUE(wait_until([&] { return app.connection.running->task.is_finished(); }));
}

}  // namespace
}  // namespace ranging_ui::testing
