/*
 * Draws the central panel's plots through HeadlessGui and checks what draw_plots reports: the
 * distance plot's range, items and legend, selecting and pinning a measurement, following the
 * latest data, reuse of decimated lines, and the SAR image texture. PlotsTest keeps the store and
 * the view state that draw_plots reads and writes as fields. A test changes them between frames,
 * then reads back the selection, pinning and following after each simulated input.
 * nearest_measurement, sar_window and cir_points are also checked on their own against tables of
 * cases.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "harness/central_columns.hpp"
#include "harness/headless_gui.hpp"
#include "plot_vertex_budget.hpp"
#include "ranging_ui/app/plot_contents.hpp"
#include "ranging_ui/app/plots.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/sar_image.hpp"
#include "ranging_ui/widgets/plot_decimate.hpp"
#include "synthetic/synthetic_recording.hpp"

namespace ranging_ui::app {
namespace {

using testing::FunctionApp;
using testing::HeadlessGui;
using widgets::PlotFrameInfo;
using widgets::PlotItemKind;

// Whole seconds plus the rest rounded to nanoseconds. For example, at(2.87) gives {2, 870000000}
// and at(0.75) gives {0, 750000000}.
transport::FrameTimestamp at(double t) {
    const auto secs = static_cast<std::uint64_t>(t);
    return transport::FrameTimestamp{
        secs, static_cast<std::uint32_t>(std::lround((t - static_cast<double>(secs)) * 1e9))};
}

// A CIR with its peak at one bin over a low floor.
std::vector<vesk::Complex> cir_with_peak(std::size_t bin) {
    // 1024 bins at 0.01 with one bin of magnitude 1, since 0.6² + 0.8² = 1.
    std::vector<vesk::Complex> cir(1024, vesk::Complex{0.01f, 0.0f});
    cir[bin] = vesk::Complex{0.6f, 0.8f};
    return cir;
}

// The window as central_panel lays it out: two columns, each plot in one.
class PlotsTest : public ::testing::Test {
  protected:
    void SetUp() override { gui.attach(app); }

    // One measurement at time t, its CIR peaking at bin (index % 1000).
    void record(double t, double distance) {
        // index is the count before this record, so the n-th measurement peaks at bin n % 1000.
        const std::size_t index = data.timestamps().size();
        data.record(at(t), {}, store::analysis_of(distance, cir_with_peak(index % 1000)));
    }

    // shown is assigned while the arguments are built, so after each frame it holds the lines that
    // frame was given. out holds what draw_plots returned.
    void draw(GuiContext& gui_context) {
        testing::in_central_columns([&](ColumnRegion column) {
            out = draw_plots(
                gui_context, column,
                PlotFields{data, history_s, show_time_varying_cir, follow_latest, cir_index, cir_pinned},
                shown = distance_lines(data));
        });
    }

    // Dereferences the frame info unchecked, so it needs a frame drawn first.
    const PlotFrameInfo& distance() const { return *out.distance.frame; }
    const PlotFrameInfo& cir_view() const { return *out.cir_view->frame; }

    // Where time t lies on the distance plot, halfway down.
    ImVec2 distance_plot_at(double t) const {
        const widgets::PlotTransform& tr = out.distance.transform;
        const ImVec2 p = tr.to_screen({t, 0.0});
        // x is rounded to whole points so the pointer lands at the spot aimed for. y is the middle
        // of the plot frame, away from the axes.
        return ImVec2(std::round(p.x), std::round((tr.frame_min().y + tr.frame_max().y) * 0.5f));
    }

    std::vector<PlotItemKind> kinds(const PlotFrameInfo& info) const {
        std::vector<PlotItemKind> k;
        for (const auto& item : info.items) {
            k.push_back(item.kind);
        }
        return k;
    }

    store::MeasurementData data{-0.5f, -5.0f};
    DistanceLines shown;  // of the last frame
    // Seconds of history shown. With an empty store, the range runs from -4 to 0.
    double history_s = 4.0;
    bool show_time_varying_cir = false;
    bool follow_latest = true;
    std::optional<std::size_t> cir_index;
    bool cir_pinned = false;
    PlotsOutput out;

    HeadlessGui gui;
    FunctionApp app{[this](GuiContext& c) { draw(c); }};
};

TEST_F(PlotsTest, EmptyStoreShowsEmptyPlotsAndSelectsNothing) {
    gui.frames(2);
    EXPECT_EQ(distance().bounds.x_min, -4.0);
    EXPECT_EQ(distance().bounds.x_max, 0.0);
    EXPECT_FALSE(distance().auto_x);
    EXPECT_TRUE(distance().auto_y);
    EXPECT_LE(distance().bounds.y_min, 0.0);
    EXPECT_GE(distance().bounds.y_max, 0.0);
    // Both distance lines are present, with legend entries, even when they have no points.
    EXPECT_EQ(kinds(distance()), (std::vector{PlotItemKind::Line, PlotItemKind::Line}));
    EXPECT_EQ(distance().items[0].point_count, 0u);
    EXPECT_EQ(distance().legend_entries,
              (std::vector<std::string>{"VESK raw distance", "VESK median distance"}));
    ASSERT_TRUE(out.cir_view);
    EXPECT_TRUE(cir_view().items.empty());

    gui.move_mouse_to(distance_plot_at(-2.0));
    gui.frame();
    EXPECT_FALSE(cir_index);
    // Button 1 is the secondary button. On an empty plot it pins nothing.
    gui.click(distance_plot_at(-2.0), 1);
    EXPECT_FALSE(cir_pinned);

    // With the time-varying view on but no data, neither a CIR view nor a SAR texture exists.
    show_time_varying_cir = true;
    gui.frame();
    EXPECT_FALSE(out.cir_view);
    EXPECT_EQ(gui.textures().find("sar_image"), nullptr);
}

TEST_F(PlotsTest, HoverSelectsNearestMeasurementEarliestOnTie) {
    // Measurements 1 and 2 share a time stamp.
    for (double t : {0.0, 1.0, 1.0, 2.0, 3.0}) {
        record(t, t + 1.0);
    }
    gui.frame();
    // The latest time is 3 and the history is 4 seconds, so x runs from -1 to 3.
    EXPECT_EQ(distance().bounds.x_min, -1.0);
    EXPECT_EQ(distance().bounds.x_max, 3.0);

    struct Case {
        double t;
        std::size_t expected;
    };
    // 1.2 and 0.8 are nearest t = 1, held by measurements 1 and 2, and the earlier one, 1, is
    // picked. 0.3 gives 0, 2.2 gives 3 at t = 2, 2.8 gives 4, and -0.9, before the first time,
    // gives 0.
    for (const Case c :
         {Case{1.2, 1}, Case{0.8, 1}, Case{0.3, 0}, Case{2.2, 3}, Case{2.8, 4}, Case{-0.9, 0}}) {
        gui.move_mouse_to(distance_plot_at(c.t));
        ASSERT_TRUE(cir_index) << c.t;
        EXPECT_EQ(*cir_index, c.expected) << c.t;
    }
    // The selection draws the marker and the selected CIR in this frame's right column.
    gui.move_mouse_to(distance_plot_at(2.2));
    gui.frame();
    EXPECT_EQ(kinds(distance()), (std::vector{PlotItemKind::VLine, PlotItemKind::Line, PlotItemKind::Line}));
    ASSERT_EQ(cir_view().items.size(), 1u);
    EXPECT_EQ(cir_view().items[0].name, "Impulse response");
    EXPECT_EQ(cir_view().items[0].point_count, 1024u);

    // The selection clears at once, but the test expects the marker to stay in the frame that
    // cleared it and go only in the next frame.
    gui.mouse_away();
    EXPECT_FALSE(cir_index);
    EXPECT_EQ(kinds(distance()), (std::vector{PlotItemKind::VLine, PlotItemKind::Line, PlotItemKind::Line}));
    gui.frame();
    EXPECT_EQ(kinds(distance()), (std::vector{PlotItemKind::Line, PlotItemKind::Line}));
}

TEST_F(PlotsTest, SecondaryClickOrLongTouchPinsAndUnpins) {
    for (int k = 0; k < 5; ++k) {
        // Times 0, 0.75, 1.5, 2.25 and 3, so on_second selects measurement 1.
        record(k * 0.75, 2.0);
    }
    gui.frame();
    const ImVec2 on_second = distance_plot_at(0.75);

    enum class Action { SecondaryClick, LongTouch, PrimaryClick, SecondaryDrag };
    const auto act = [&](Action a) {
        switch (a) {
            case Action::SecondaryClick:
                gui.click(on_second, 1);
                break;
            case Action::SecondaryDrag:
                // A secondary press, a 40-point move and a release. The moves in between make it a
                // drag, not a click.
                gui.drag(on_second, ImVec2(on_second.x + 40.0f, on_second.y), 8, 1);
                break;
            case Action::LongTouch:
                gui.move_mouse_to(on_second);
                gui.mouse_down(0);
                // The button is held for enough frames to pass long_touch_seconds, with two frames
                // to spare.
                gui.frames(static_cast<int>(widgets::long_touch_seconds / HeadlessGui::frame_seconds) + 2);
                gui.mouse_up(0);
                break;
            case Action::PrimaryClick:
                gui.click(on_second, 0);
                break;
        }
    };
    for (const Action a : {Action::SecondaryClick, Action::LongTouch}) {
        SCOPED_TRACE(static_cast<int>(a));
        act(a);
        EXPECT_TRUE(cir_pinned);
        ASSERT_TRUE(cir_index);
        EXPECT_EQ(*cir_index, 1u);

        // Pinned: moving elsewhere or away keeps the selection and its marker.
        gui.move_mouse_to(distance_plot_at(2.9));
        gui.mouse_away();
        gui.frame();
        ASSERT_TRUE(cir_index);
        EXPECT_EQ(*cir_index, 1u);
        EXPECT_EQ(distance().items[0].kind, PlotItemKind::VLine);

        // The same action again unpins, and once unpinned, moving the pointer away drops the
        // selection.
        act(a);
        EXPECT_FALSE(cir_pinned);
        gui.mouse_away();
        EXPECT_FALSE(cir_index);
    }
    // The primary button never pins.
    act(Action::PrimaryClick);
    EXPECT_FALSE(cir_pinned);

    // A secondary press and release with a drag between is no click: it neither pins nor unpins.
    act(Action::SecondaryDrag);
    EXPECT_FALSE(cir_pinned);
    // Pinned by a secondary click, then a secondary drag must not unpin.
    act(Action::SecondaryClick);
    act(Action::SecondaryDrag);
    EXPECT_TRUE(cir_pinned);
}

TEST_F(PlotsTest, DragStopsFollowingAndDoubleClickRestoresTheRange) {
    // 101 measurements at t = 0 to 100. A 10-second history then shows 90 to 100.
    for (int k = 0; k <= 100; ++k) {
        record(k, 3.0 + 0.01 * k);
    }
    history_s = 10.0;
    gui.frame();
    EXPECT_EQ(distance().bounds.x_min, 90.0);
    EXPECT_EQ(distance().bounds.x_max, 100.0);

    // Dragging from 95 to 97 moves the view toward earlier times and stops following, so x_max
    // falls below 99.
    gui.drag(distance_plot_at(95.0), distance_plot_at(97.0));
    EXPECT_FALSE(follow_latest);
    EXPECT_LT(distance().bounds.x_max, 99.0);

    // New data does not move a range that no longer follows.
    record(101.0, 4.0);
    // Read before the frame that sees the new measurement, so the range must not move in it.
    const double x_max = distance().bounds.x_max;
    gui.mouse_away();
    EXPECT_EQ(distance().bounds.x_max, x_max);

    // A double click turns following back on, so the range ends at the newest time: 101 - 10 = 91
    // to 101.
    gui.double_click(distance_plot_at(94.0));
    EXPECT_TRUE(follow_latest);
    EXPECT_EQ(distance().bounds.x_min, 91.0);
    EXPECT_EQ(distance().bounds.x_max, 101.0);
    EXPECT_FALSE(distance().auto_x);
    EXPECT_TRUE(distance().auto_y);
}

TEST_F(PlotsTest, TimeStampsFarApartAndOutOfOrderKeepHoverAndSarWindowInRange) {
    // As a binary file may hold them: any 64-bit seconds, in any order.
    for (double t : {10.0, 1e15, 2.0, 1.8e19, 5.0}) {
        record(t, 1.0);
    }
    show_time_varying_cir = true;
    gui.frame();  // following the last one: x from 1 to 5

    const auto expect_selected = [&](std::size_t index, std::size_t sar_rows) {
        ASSERT_TRUE(cir_index);
        EXPECT_EQ(*cir_index, index);
        const auto* texture = gui.textures().find("sar_image");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->height, sar_rows);
        EXPECT_LE(distance().vertices, widgets::testing::plot_vertex_budget(out.distance.transform,
                                                                            distance().items.size(), 10.0f));
    };
    struct Case {
        double t;
        std::size_t expected;
    };
    // In view are the times 2 (index 2), 5 (index 4) and 10. 4.9 selects index 4, 1.1 selects
    // index 2, and 3.4 selects index 2, since it lies 1.4 from 2 but 1.6 from 5. The SAR texture
    // keeps all five rows.
    for (const Case c : {Case{4.9, 4}, Case{1.1, 2}, Case{3.4, 2}}) {
        SCOPED_TRACE(c.t);
        gui.move_mouse_to(distance_plot_at(c.t));
        expect_selected(c.expected, 5);
    }

    // Zoomed out beyond the farthest, which the right edge then selects.
    gui.drag(distance_plot_at(3.0), distance_plot_at(3.5));
    EXPECT_FALSE(follow_latest);
    gui.scroll(distance_plot_at(3.0), -300.0f);
    EXPECT_GT(distance().bounds.x_max, 1.8e19);
    // Two points inside the frame's right edge. The nearest time there is 1.8e19, measurement 3.
    const ImVec2 right(std::floor(out.distance.transform.frame_max().x) - 2.0f, distance_plot_at(3.0).y);
    gui.move_mouse_to(right);
    expect_selected(3, 5);
}

TEST_F(PlotsTest, LinesAreKeptUntilTheStoreOrTheVisibleRangeChanges) {
    // 200 measurements at t = 0 to 9.95.
    for (int k = 0; k < 200; ++k) {
        record(k * 0.05, 1.0 + 0.01 * k);
    }
    // Both lines as the store's series, drawn as they would be picked from
    // them now; kept from the last frame or picked anew.
    const auto expect_lines = [&](bool kept) {
        // shown holds the whole raw series. The drawn points are the decimated subset checked
        // below.
        const std::vector<PlotPoint> raw = data.distance_series(store::DistanceSeries::Raw);
        EXPECT_TRUE(std::ranges::equal(shown.raw, raw, {}, &PlotPoint::x, &PlotPoint::x));
        EXPECT_TRUE(std::ranges::equal(shown.raw, raw, {}, &PlotPoint::y, &PlotPoint::y));
        for (const store::DistanceSeries series :
             {store::DistanceSeries::Raw, store::DistanceSeries::Median}) {
            const std::string name =
                series == store::DistanceSeries::Raw ? "VESK raw distance" : "VESK median distance";
            SCOPED_TRACE(name);
            const auto item = std::ranges::find(distance().items, name, &widgets::PlotItemInfo::name);
            ASSERT_NE(item, distance().items.end());
            EXPECT_EQ(item->drawn_kept, kept);
            std::vector<PlotPoint> picked;
            const PlotFrameInfo& f = distance();
            // Decimating the series over this frame's x range and column count must give exactly
            // the points drawn.
            widgets::decimate(widgets::LinePoints(data.distance_series(series)), f.bounds.x_min,
                              f.bounds.x_max, f.columns, picked);
            const std::span<const PlotPoint> drawn = f.drawn(*item);
            EXPECT_TRUE(std::ranges::equal(drawn, picked, {}, &PlotPoint::x, &PlotPoint::x));
            EXPECT_TRUE(std::ranges::equal(drawn, picked, {}, &PlotPoint::y, &PlotPoint::y));
        }
    };
    gui.frames(3);  // the margin settles with the tick labels
    expect_lines(true);
    // The buffer's address is kept, to show that hover frames do not build the lines again.
    const PlotPoint* built = shown.raw.data();

    // The pointer moving over the plot selects and marks measurements: nothing is built again.
    for (const double t : {9.0, 7.3, 8.6}) {
        gui.move_mouse_to(distance_plot_at(t));
        ASSERT_TRUE(cir_index);
        expect_lines(true);
        EXPECT_EQ(shown.raw.data(), built);
    }
    gui.mouse_away();
    expect_lines(true);

    // A measurement added, beyond the view that no longer follows.
    follow_latest = false;
    gui.frame();
    record(10.5, 0.5);
    gui.frame();
    expect_lines(false);
    gui.frame();
    expect_lines(true);

    // Another visible range.
    follow_latest = true;
    // A 2-second history ending at 10.5 starts at 8.5. The new range rebuilds the lines once.
    history_s = 2.0;
    gui.frame();
    EXPECT_EQ(distance().bounds.x_min, 8.5);
    expect_lines(false);
    gui.frame();
    expect_lines(true);

    // A new store with as many measurements at the same times.
    data = store::MeasurementData(-0.5f, -5.0f);
    for (int k = 0; k < 200; ++k) {
        record(k * 0.05, 3.0 - 0.01 * k);
    }
    record(10.5, 0.5);
    gui.frame();
    expect_lines(false);
    gui.frame();
    expect_lines(true);
}

TEST(PlotsNearestMeasurement, SmallestDistanceEarliestOnTieByBisectionAsByAPass) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr std::uint64_t max_secs = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::vector<transport::FrameTimestamp> times;
        double x;
        std::optional<std::size_t> expected;
    };
    // 1.5 lies halfway between 1 and 2, and 3.0 halfway between 2 and 4: each gives the earlier
    // time. 2.5 lies halfway between the repeated 2s and 3, giving the first 2, index 1. 2.6 is
    // nearer 3, giving index 4. At the 64-bit maximum, the nanosecond difference is lost in a
    // double, so both times tie and index 0 wins.
    const std::vector<Case> cases = {
        {{at(1.0), at(2.0), at(4.0)}, 1.5, 0},  // halfway: the earlier
        {{at(1.0), at(2.0), at(4.0)}, 3.0, 1},
        {{at(1.0), at(2.0), at(4.0)}, 3.1, 2},
        {{at(1.0), at(2.0), at(4.0)}, 2.0, 1},
        {{at(1.0), at(2.0), at(4.0)}, -1e9, 0},  // beyond both ends
        {{at(1.0), at(2.0), at(4.0)}, 1e9, 2},
        {{at(1.0), at(2.0), at(2.0), at(2.0), at(3.0)}, 2.0, 1},  // equal times: the first of them
        {{at(1.0), at(2.0), at(2.0), at(2.0), at(3.0)}, 2.5, 1},
        {{at(1.0), at(2.0), at(2.0), at(2.0), at(3.0)}, 2.6, 4},
        {{at(7.0)}, -3.0, 0},
        {{}, 1.0, std::nullopt},
        // Far from x the differences round to one value: every time is as near as the last.
        {{transport::FrameTimestamp{0, 0}, transport::FrameTimestamp{0, 1}, transport::FrameTimestamp{1, 0}},
         1e20,
         0},
        {{transport::FrameTimestamp{max_secs, 0}, transport::FrameTimestamp{max_secs, 999'999'999}}, 0.0, 0},
        {{at(1.0), at(2.0)}, inf, std::nullopt},  // no distance below infinity
        {{at(1.0), at(2.0)}, std::nan(""), std::nullopt},
        // Not ascending: only the pass.
        {{at(3.0), at(1.0), at(2.0)}, 1.9, 2},
        {{at(3.0), at(1.0), at(3.0), at(1.0)}, 1.2, 1},
        {{transport::FrameTimestamp{max_secs, 0}, at(5.0), transport::FrameTimestamp{1, 0}}, 1e30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.times.size() << " times, x " << c.x);
        EXPECT_EQ(nearest_measurement(c.times, c.x, TimeOrder::Any), c.expected);
        // The Ascending mode is tried only on sorted inputs.
        const bool ascending = std::ranges::is_sorted(c.times, {}, &transport::FrameTimestamp::as_seconds);
        if (ascending) {
            EXPECT_EQ(nearest_measurement(c.times, c.x, TimeOrder::Ascending), c.expected);
        }
    }

    // Ascending times with many repeats: the bisection picks what the pass picks.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<transport::FrameTimestamp> times(rng() % 12);
        for (transport::FrameTimestamp& t : times) {
            t = at(static_cast<double>(rng() % 6) * 0.5);
        }
        std::ranges::sort(times, {}, &transport::FrameTimestamp::as_seconds);
        for (double x = -0.5; x <= 3.5; x += 0.125) {
            ASSERT_EQ(nearest_measurement(times, x, TimeOrder::Ascending),
                      nearest_measurement(times, x, TimeOrder::Any))
                << round << " x " << x;
        }
    }
}

TEST(PlotsSarWindow, WindowAndOffsetKeepTheSelectedRowAt24To25) {
    // An image of blank columns, each column_height pixels tall.
    const auto image_of = [](std::size_t columns) {
        static const std::array<Color, store::SarColumns::column_height> blank{};
        store::SarImage image;
        for (std::size_t c = 0; c < columns; ++c) {
            image.pixels.append(blank.data());
        }
        return image;
    };
    constexpr std::size_t far = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::size_t columns;
        std::optional<std::size_t> index;
        std::optional<SarWindow> expected;
    };
    // The fields are first_column, rows and offset. With 100 columns and index 50, the window
    // starts at 25, 25 before the selection, and takes 50 columns. With index 90, it runs from 65
    // to 99, 35 columns, and an offset of 15 keeps the selected row at 25. With index 34 and 10
    // columns, it keeps the last column, lifted by 49.
    const Case cases[] = {
        {100, 50, SarWindow{25, 50, 0}},   // 25 before, 24 after
        {100, 10, SarWindow{0, 35, 0}},    // near the start: from column 0
        {100, 90, SarWindow{65, 35, 15}},  // near the end: lifted
        {30, 20, SarWindow{0, 30, 15}},    // both
        {100, std::nullopt, SarWindow{50, 50, 0}},
        {30, std::nullopt, SarWindow{0, 30, 0}},
        {1, std::nullopt, SarWindow{0, 1, 0}},
        {10, 34, SarWindow{9, 1, 49}},  // pinned beyond a shorter recording
        {10, 35, std::nullopt},         // wholly beyond it
        {10, far, std::nullopt},
        {0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns, index " + std::to_string(c.index.value_or(9999)));
        const auto window = sar_window(image_of(c.columns), c.columns, c.index);
        EXPECT_EQ(window, c.expected);
        // The row check applies only when the selected index lies inside the recording.
        if (window && c.index && *c.index < c.columns) {
            // Row r (the oldest on top) covers y from offset + rows - r - 1 to offset + rows - r.
            const std::size_t r = *c.index - window->first_column;
            EXPECT_EQ(window->offset + window->rows - r, 25u);
        }
    }
}

TEST_F(PlotsTest, SarViewUploadsTheTintedWindowIntoOneTexture) {
    show_time_varying_cir = true;
    for (int k = 0; k < 30; ++k) {
        record(k * 0.1, 1.0);
    }
    // Two frames and two uploads into a texture 1024 bins wide, one row per measurement.
    gui.frames(2);
    const auto* texture = gui.textures().find("sar_image");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 1024u);
    EXPECT_EQ(texture->height, 30u);
    EXPECT_EQ(texture->uploads, 2u);
    const std::uintptr_t id = texture->id;
    EXPECT_EQ(kinds(cir_view()), (std::vector{PlotItemKind::HLine, PlotItemKind::Image}));
    EXPECT_TRUE(cir_view().legend_entries.empty());
    // The image spans y 0 to 30; the automatic range also holds 0 and 50.
    EXPECT_LE(cir_view().bounds.y_min, 0.0);
    EXPECT_GE(cir_view().bounds.y_max, 50.0);
    EXPECT_LE(cir_view().bounds.x_min, 0.0);
    EXPECT_GE(cir_view().bounds.x_max, 150.0);
    // Row 0 is the oldest column: its peak (bin 0) opaque white, tinted light green.
    const std::uint8_t* peak = texture->rgba.data();
    EXPECT_EQ((std::vector<std::uint8_t>(peak, peak + 4)), (std::vector<std::uint8_t>{144, 238, 144, 255}));

    // Selected: tinted light red, columns 4 to 29, the selected one in row 25.
    gui.move_mouse_to(distance_plot_at(2.87));
    ASSERT_TRUE(cir_index);
    EXPECT_EQ(*cir_index, 29u);
    texture = gui.textures().find("sar_image");
    EXPECT_EQ(texture->id, id);
    EXPECT_EQ(texture->height, 26u);
    const std::uint8_t* selected = texture->rgba.data() + (25 * 1024 + 29) * 4;
    EXPECT_EQ((std::vector<std::uint8_t>(selected, selected + 4)),
              (std::vector<std::uint8_t>{255, 128, 128, 255}));

    // A pinned index far beyond a shorter recording: the plot without an image.
    cir_index = 1000;
    cir_pinned = true;
    const std::size_t uploads = texture->uploads;
    gui.frame();
    EXPECT_EQ(gui.textures().find("sar_image")->uploads, uploads);
    EXPECT_EQ(kinds(cir_view()), (std::vector{PlotItemKind::HLine}));
    EXPECT_EQ(kinds(distance()), (std::vector{PlotItemKind::Line, PlotItemKind::Line}));

    show_time_varying_cir = false;
    gui.frame();
    EXPECT_TRUE(cir_view().items.empty());
}

TEST(PlotsCirPoints, PeakIsOneAndTheAxisRunsTo150Metres) {
    // A short synthetic recording, enough for at least two CIRs.
    synthetic::RecordingOptions options;
    options.duration_s = 0.05;
    const store::MeasurementFile recording = synthetic::make_synthetic_recording(options);
    store::MeasurementData data(-0.5f, -5.0f);
    for (std::size_t k = 0; k < recording.frames.size(); ++k) {
        ASSERT_TRUE(data.process_measurement(recording.timestamps[k], recording.frames[k]));
    }
    ASSERT_GE(data.cir_history().size(), 2u);

    // nullopt picks the newest CIR, scaled so its peak is 1. Bin k sits at k * 150 / 1024, so the
    // last bin is at 1023 * 150 / 1024.
    const auto newest = cir_points(data, std::nullopt);
    ASSERT_EQ(newest.size(), 1024u);
    double peak = 0.0;
    for (const auto& p : newest) {
        peak = std::max(peak, p.y);
    }
    EXPECT_EQ(peak, 1.0);
    EXPECT_EQ(newest.front().x, 0.0);
    EXPECT_EQ(newest.back().x, 1023.0 * 150.0 / 1024.0);

    // A selection picks its own CIR, scaled to its own peak.
    const auto first = cir_points(data, 0);
    ASSERT_EQ(first.size(), 1024u);
    EXPECT_NE(first, newest);
    EXPECT_EQ(std::max_element(first.begin(), first.end(), [](auto a, auto b) { return a.y < b.y; })->y, 1.0);
    // An index equal to the history's size, or an empty store, gives no points.
    EXPECT_TRUE(cir_points(data, data.cir_history().size()).empty());
    EXPECT_TRUE(cir_points(store::MeasurementData(-0.5f, -5.0f), std::nullopt).empty());
}

}  // namespace
}  // namespace ranging_ui::app
