/*
 * Tests the Plot widget in a headless Dear ImGui context. The fixture keeps one Plot across
 * frames. Each show() call runs a content callback in which PlotUi adds items or sets bounds, and
 * stores the returned PlotOutput. That output carries a screen transform and frame info: the
 * bounds, the automatic flags, the items, the decimated points drawn, the vertex count and the
 * legend entries. Because the Plot persists, panned or zoomed bounds carry over to later frames,
 * and pointer gestures are driven frame by frame through Headless. Further tests run decimate,
 * x_extent and to_imgui_color directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "plot_vertex_budget.hpp"
#include "ranging_ui/widgets/plot.hpp"
#include "ranging_ui/widgets/plot_decimate.hpp"
#include "widgets_headless.hpp"

namespace ranging_ui::widgets {
namespace {

using testing::Headless;

// Point i sits at (i·dx, y0 + i·dy). A dx of 0 gives points that all share one x.
std::vector<PlotPoint> ramp(std::size_t n, double dx, double y0, double dy) {
    std::vector<PlotPoint> pts(n);
    for (std::size_t i = 0; i < n; ++i) {
        pts[i] = {static_cast<double>(i) * dx, y0 + static_cast<double>(i) * dy};
    }
    return pts;
}

// Distance-like data: a slow swing with deterministic jitter.
std::vector<PlotPoint> recording(std::size_t n) {
    std::vector<PlotPoint> pts(n);
    // A 32-bit linear congruential generator that wraps modulo 2^32. It makes the jitter the same
    // on every run without depending on a library's random engine.
    std::uint32_t s = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        // 60 points per second of x, with a slow sine swing of period about 628 s.
        const double t = static_cast<double>(i) / 60.0;
        // s >> 8 keeps 24 bits, and dividing by 2^24 gives [0, 1), so the jitter lies in [0, 0.4).
        pts[i] = {t, 3.0 + std::sin(t * 0.01) + static_cast<double>(s >> 8) / 16777216.0 * 0.4};
    }
    return pts;
}

class WidgetsPlotTest : public ::testing::Test {
  protected:
    // Shows `plot` with `content` for one frame and keeps what it returned.
    void show(const std::function<void(PlotUi&)>& content) {
        ui.frame([&] {
            // Read before plot.show lays out the plot, so region holds the plot's top left corner.
            region = ImGui::GetCursorScreenPos();
            out = plot.show(size, [&](PlotUi& p) {
                content(p);
                // Pushed once per frame from inside the plot, so responses[i] belongs to the i-th
                // frame since the last clear.
                responses.push_back(p.response());
            });
        });
    }
    ImVec2 frame_center() const {
        const ImVec2 a = out.transform.frame_min();
        const ImVec2 b = out.transform.frame_max();
        return ImVec2(std::floor((a.x + b.x) * 0.5f),
                      std::floor((a.y + b.y) * 0.5f));  // ImGui floors the pointer
    }
    // Takes a pointer to a bool member, so one helper counts any response flag.
    int count(bool PlotResponse::*flag) const {
        return static_cast<int>(std::count_if(responses.begin(), responses.end(),
                                              [&](const PlotResponse& r) { return r.*flag; }));
    }

    Headless ui;
    Plot plot{.id = "test_plot"};
    // The same size is passed to plot.show on every frame.
    ImVec2 size{800.0f, 400.0f};
    PlotOutput out;
    ImVec2 region;  // the plot's top left corner
    std::vector<PlotResponse> responses;
};

TEST_F(WidgetsPlotTest, TransformMapsFrameEdgesToBoundsAndBack) {
    show([](PlotUi& p) { p.set_plot_bounds({-10.0, 30.0, 2.0, 4.0}); });
    const PlotTransform& t = out.transform;
    // PlotBounds is ordered x_min, x_max, y_min, y_max.
    EXPECT_EQ(t.bounds(), (PlotBounds{-10.0, 30.0, 2.0, 4.0}));
    EXPECT_DOUBLE_EQ(t.x_from_screen(t.frame_min().x), -10.0);
    EXPECT_DOUBLE_EQ(t.x_from_screen(t.frame_max().x), 30.0);
    // Screen y grows downwards, so the frame's bottom edge maps to y_min.
    EXPECT_DOUBLE_EQ(t.y_from_screen(t.frame_max().y), 2.0);  // bottom edge
    EXPECT_DOUBLE_EQ(t.y_from_screen(t.frame_min().y), 4.0);
    for (const PlotPoint p : {PlotPoint{0.0, 3.0}, PlotPoint{-7.5, 2.25}, PlotPoint{29.0, 3.9}}) {
        const PlotPoint back = t.to_plot(t.to_screen(p));
        // The tolerances are one part in a million of each span: 40 for x and 2 for y.
        EXPECT_NEAR(back.x, p.x, 40.0 * 1e-6);
        EXPECT_NEAR(back.y, p.y, 2.0 * 1e-6);
    }
    // The frame lies inside the 800 x 400 region, leaving room for the axes.
    EXPECT_GT(t.frame_max().x - t.frame_min().x, 600.0f);
    EXPECT_GT(t.frame_max().y - t.frame_min().y, 300.0f);
}

TEST_F(WidgetsPlotTest, AutomaticRangeCoversItemsAndIncludedValues) {
    struct Case {
        std::vector<double> include_y;
        double want_low;
        double want_high;
    };
    // The ramp's y runs from 2.0 to 3.0. Including 0 pulls the low end down, including 50 also
    // lifts the top, and with nothing included the range fits the data alone.
    const Case cases[] = {{{0.0}, 0.0, 3.0}, {{0.0, 50.0}, 0.0, 50.0}, {{}, 2.0, 3.0}};
    for (const Case& c : cases) {
        plot.include_y = c.include_y;
        show([](PlotUi& p) { p.line({.name = "l", .points = ramp(11, 0.5, 2.0, 0.1)}); });
        const PlotBounds& b = out.frame->bounds;
        EXPECT_LE(b.y_min, c.want_low);
        EXPECT_GE(b.y_max, c.want_high);
        // Worked case: for 0..50 the span must stay below 60.
        EXPECT_LT(b.y_max - b.y_min, (c.want_high - c.want_low) * 1.2);  // a margin, not more
        EXPECT_LE(b.x_min, 0.0);
        EXPECT_GE(b.x_max, 5.0);
        EXPECT_TRUE(out.frame->auto_x && out.frame->auto_y);
    }
    // No items: the included value alone still gives a usable range.
    plot.include_y = {0.0};
    show([](PlotUi&) {});
    // A single included value, with no items at all, still gets a range of non-zero width around
    // it.
    EXPECT_LT(out.frame->bounds.y_min, 0.0);
    EXPECT_GT(out.frame->bounds.y_max, 0.0);
}

TEST_F(WidgetsPlotTest, FixedXWithAutomaticYFitsTheVisiblePointsOnly) {
    // The way a plot follows the newest data: x set, y automatic.
    show([](PlotUi& p) {
        p.line({.name = "l", .points = ramp(100, 1.0, 0.0, 1.0)});
        // The y half of these bounds is ignored, because the following call makes y automatic.
        p.set_plot_bounds({50.0, 60.0, 0.0, 0.0});
        p.set_auto_bounds(false, true);
    });
    const PlotBounds& b = out.frame->bounds;
    EXPECT_EQ(b.x_min, 50.0);
    EXPECT_EQ(b.x_max, 60.0);
    // Only points with x in 50..60 count, so y fits about 50..60 plus a margin of less than 10.
    EXPECT_LE(b.y_min, 50.0);
    EXPECT_GT(b.y_min, 40.0);
    EXPECT_GE(b.y_max, 60.0);
    EXPECT_LT(b.y_max, 70.0);
    // Drawn: the visible points and one beyond each edge.
    ASSERT_EQ(out.frame->items.size(), 1u);
    const auto drawn = out.frame->drawn(out.frame->items[0]);
    // The 11 points from x = 50 to 60, plus the neighbours at 49 and 61, make 13.
    ASSERT_EQ(drawn.size(), 13u);
    EXPECT_EQ(drawn.front().x, 49.0);
    EXPECT_EQ(drawn.back().x, 61.0);
}

TEST_F(WidgetsPlotTest, LegendListsNamedItemsOnceAndKeepsEmptyNamesOut) {
    plot.legend = Legend{.corner = Corner::RightTop, .background_alpha = 0.0f};
    show([](PlotUi& p) {
        p.vline({.x = 1.0, .name = ""});
        p.line({.name = "VESK raw distance", .points = ramp(5, 1.0, 0.0, 1.0), .dash_length = 20.0f});
        p.line({.name = "", .points = ramp(3, 1.0, 0.0, 1.0)});
        p.hline({.y = 2.0, .name = "limit"});
        p.line({.name = "VESK raw distance", .points = ramp(2, 1.0, 0.0, 1.0)});
    });
    // Empty names stay out of the legend, a repeated name is listed once, and entries keep their
    // first-appearance order.
    EXPECT_EQ(out.frame->legend_entries, (std::vector<std::string>{"VESK raw distance", "limit"}));
    // All five items are still recorded, in call order.
    ASSERT_EQ(out.frame->items.size(), 5u);
    EXPECT_EQ(out.frame->items[0].kind, PlotItemKind::VLine);
    EXPECT_EQ(out.frame->items[1].name, "VESK raw distance");
    EXPECT_EQ(out.frame->items[1].point_count, 5u);
    EXPECT_EQ(out.frame->items[2].point_count, 3u);

    plot.legend.reset();
    show([](PlotUi& p) { p.line({.name = "a", .points = ramp(5, 1.0, 0.0, 1.0)}); });
    // Without a legend no entries are collected.
    EXPECT_TRUE(out.frame->legend_entries.empty());
}

TEST_F(WidgetsPlotTest, DragPansSwitchesAutomaticRangeOffAndDoubleClickResets) {
    const auto content = [](PlotUi& p) { p.line({.name = "l", .points = ramp(101, 0.1, 0.0, 0.1)}); };
    show(content);
    // The second frame is the one whose bounds and width to trust.
    show(content);  // the axes take their room from the first frame's labels
    const PlotBounds fitted = out.frame->bounds;
    const float width = out.transform.frame_max().x - out.transform.frame_min().x;
    const ImVec2 c = frame_center();

    ui.move(c);
    show(content);
    ui.button(0, true);
    show(content);
    // Ten steps of 10 px give a 100 px drag to the right.
    for (int i = 1; i <= 10; ++i) {
        ui.move(ImVec2(c.x + 10.0f * static_cast<float>(i), c.y));
        show(content);
    }
    ui.button(0, false);
    show(content);

    EXPECT_EQ(count(&PlotResponse::drag_started), 1);
    EXPECT_EQ(count(&PlotResponse::clicked), 0);
    EXPECT_FALSE(out.frame->auto_x);
    EXPECT_FALSE(out.frame->auto_y);
    // Dragging right by 100 px moves the view left by 100 px in plot units. Plot units per pixel
    // are the fitted x span divided by the frame width.
    const double shift = 100.0 * (fitted.x_max - fitted.x_min) / width;
    EXPECT_NEAR(out.frame->bounds.x_min, fitted.x_min - shift, 1e-6);
    EXPECT_NEAR(out.frame->bounds.x_max, fitted.x_max - shift, 1e-6);
    // The drag was horizontal, so y is unchanged.
    EXPECT_NEAR(out.frame->bounds.y_min, fitted.y_min, 1e-9);

    // Panned bounds stay across frames.
    show(content);
    EXPECT_NEAR(out.frame->bounds.x_min, fitted.x_min - shift, 1e-6);

    responses.clear();
    ui.move(c);
    // 30 frames at 1/60 s is 0.5 s, longer than ImGui's default double-click time. This keeps the
    // earlier press from pairing with the next one.
    for (int i = 0; i < 30; ++i) {  // longer than a double click after the drag's press
        show(content);
    }
    responses.clear();
    for (bool down : {true, false, true, false}) {
        ui.button(0, down);
        show(content);
    }
    EXPECT_EQ(count(&PlotResponse::double_clicked), 1);
    // The double click is reported on the second press, the third of the four frames.
    EXPECT_TRUE(responses[2].double_clicked);  // on the second press
    EXPECT_TRUE(out.frame->auto_x && out.frame->auto_y);
    // A double click turns automatic range back on and restores exactly the fitted bounds.
    EXPECT_EQ(out.frame->bounds, fitted);
}

TEST_F(WidgetsPlotTest, WheelZoomsAroundThePointer) {
    const auto content = [](PlotUi& p) { p.set_plot_bounds({0.0, 100.0, 0.0, 10.0}); };
    show(content);
    show(content);
    const auto fixed = [](PlotUi&) {};
    // Whole pixels, since ImGui floors the pointer, so the point converted here is the one the
    // wheel acts on.
    const ImVec2 at(std::floor(out.transform.frame_min().x) + 100.0f,
                    std::floor(out.transform.frame_min().y) + 50.0f);
    const PlotPoint under = out.transform.to_plot(at);
    ui.move(at);
    show(fixed);
    ui.wheel(1.0f);
    show(fixed);
    const PlotBounds& b = out.frame->bounds;
    // One wheel notch divides both spans by 1.2, for example 100 to about 83.3.
    EXPECT_NEAR(b.x_max - b.x_min, 100.0 / 1.2, 1e-9);
    EXPECT_NEAR(b.y_max - b.y_min, 10.0 / 1.2, 1e-9);
    const PlotPoint still = out.transform.to_plot(at);
    // The zoom keeps the value under the pointer fixed on screen.
    EXPECT_NEAR(still.x, under.x, 1e-9);
    EXPECT_NEAR(still.y, under.y, 1e-9);
    EXPECT_FALSE(out.frame->auto_x);
}

TEST_F(WidgetsPlotTest, ReportsClicksSecondaryClicksLongTouchesAndHover) {
    const auto content = [](PlotUi& p) { p.set_plot_bounds({0.0, 1.0, 0.0, 1.0}); };
    show(content);
    const ImVec2 c = frame_center();
    ui.click(c, [&] {
        // The same 800 × 400 size as the fixture's, so the frame centre found earlier is still
        // inside the plot.
        out = plot.show(ImVec2(800.0f, 400.0f), [&](PlotUi& p) { responses.push_back(p.response()); });
    });
    EXPECT_EQ(count(&PlotResponse::clicked), 1);
    EXPECT_EQ(count(&PlotResponse::secondary_clicked), 0);
    ASSERT_TRUE(responses.back().hover_pos.has_value());
    // The hover position is reported in screen pixels.
    EXPECT_EQ(responses.back().hover_pos->x, c.x);

    responses.clear();
    ui.button(1, true);
    show(content);
    ui.button(1, false);
    show(content);
    // Button 1 gives a secondary click, not a primary one.
    EXPECT_EQ(count(&PlotResponse::secondary_clicked), 1);
    EXPECT_EQ(count(&PlotResponse::clicked), 0);

    responses.clear();
    ui.button(0, true);
    // 45 frames at 1/60 s is 0.75 s with the button down and the pointer still.
    for (int i = 0; i < 45; ++i) {  // 0.75 s held still
        show(content);
    }
    ui.button(0, false);
    show(content);
    EXPECT_EQ(count(&PlotResponse::long_touched), 1);
    // The long touch is reported on the release frame.
    EXPECT_TRUE(responses.back().long_touched);
    EXPECT_EQ(count(&PlotResponse::clicked), 0);  // a long touch is no click

    // Held still, then dragged: a pan, no long touch.
    responses.clear();
    ui.button(0, true);
    for (int i = 0; i < 45; ++i) {
        show(content);
    }
    ui.move(ImVec2(c.x + 40.0f, c.y));
    // Moving after a long hold still starts a pan, and the hold is then no longer a long touch.
    show(content);
    ui.button(0, false);
    show(content);
    EXPECT_EQ(count(&PlotResponse::drag_started), 1);
    EXPECT_EQ(count(&PlotResponse::long_touched), 0);
    // Puts the pointer back at the centre for the hover checks that follow.
    ui.move(c);

    responses.clear();
    // Outside the 1280 × 800 display, so the plot is not hovered and has no hover position.
    ui.move(ImVec2(2000.0f, 2000.0f));
    show(content);
    EXPECT_FALSE(responses.back().hovered);
    EXPECT_FALSE(responses.back().hover_pos.has_value());
}

// The decimated picture: per pixel column the same lowest and highest value as the data,
// and no more than two points per column.
void expect_columns_match(const PlotFrameInfo& f, const std::vector<PlotPoint>& data) {
    const PlotBounds& b = f.bounds;
    // Columns per plot unit. The clamp below puts a point exactly at x_max into the last column
    // instead of one past it.
    const double scale = f.columns / (b.x_max - b.x_min);
    auto column = [&](double x) {
        return std::clamp(static_cast<int>(std::floor((x - b.x_min) * scale)), 0, f.columns - 1);
    };
    std::map<int, std::pair<double, double>> want;
    for (const PlotPoint& p : data) {
        // Only points inside the bounds are counted, matching the drawn picture.
        if (p.x < b.x_min || p.x > b.x_max) {
            continue;
        }
        // A new column is seeded with the point's own y as both lowest and highest value.
        auto [it, fresh] = want.try_emplace(column(p.x), p.y, p.y);
        it->second.first = std::min(it->second.first, p.y);
        it->second.second = std::max(it->second.second, p.y);
    }
    std::map<int, std::pair<double, double>> got;
    const auto drawn = f.drawn(f.items.at(0));
    for (const PlotPoint& p : drawn) {
        if (p.x < b.x_min || p.x > b.x_max) {
            continue;  // the neighbours beyond the edges
        }
        auto [it, fresh] = got.try_emplace(column(p.x), p.y, p.y);
        it->second.first = std::min(it->second.first, p.y);
        it->second.second = std::max(it->second.second, p.y);
    }
    EXPECT_EQ(got, want);
    // At most a lowest and a highest point per column, plus one neighbour beyond each edge.
    EXPECT_LE(drawn.size(), 2u * static_cast<std::size_t>(f.columns) + 2u);
    EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end(),
                               [](const PlotPoint& l, const PlotPoint& r) { return l.x < r.x; }));
}

TEST_F(WidgetsPlotTest, LongLinesAreDrawnFromColumnMinimaAndMaxima) {
    // 216,000 points, one hour at 60 per second, far more than the frame's pixel columns.
    const std::vector<PlotPoint> data = recording(216'000);  // an hour at 60 measurements per second
    struct Case {
        const char* what;
        std::optional<PlotBounds> bounds;
    };
    // Only the last 30 s are fixed in x. The y given here is replaced by the automatic fit.
    const Case cases[] = {{"whole hour", std::nullopt}, {"last 30 s", PlotBounds{3570.0, 3600.0, 0.0, 0.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show([&](PlotUi& p) {
            p.line({.name = "VESK raw distance", .points = data, .width = 2.0f, .dash_length = 20.0f});
            if (c.bounds) {
                p.set_plot_bounds(*c.bounds);
                p.set_auto_bounds(false, true);
            }
        });
        const PlotFrameInfo& f = *out.frame;
        // point_count reports the full input, not the decimated count.
        EXPECT_EQ(f.items.at(0).point_count, data.size());
        EXPECT_GT(f.columns, 600);
        expect_columns_match(f, data);
        EXPECT_GT(f.vertices, 0u);
        // Stays under 65,536, the most a draw list with 16-bit indices can address.
        EXPECT_LT(f.vertices, 60'000u);  // fits one draw list with 16-bit indices
    }
}

// Each case draws a dashed line, a filled line and a 10-px vertical line from the same points.
// Every case checks that the bounds are finite with a non-zero span, that the vertex count stays
// within the budget, and that vertices stay near the plot's region. Each case then checks the
// picture its Picture value names.
TEST_F(WidgetsPlotTest, HostileDataCostsNoMoreThanTheFrameAndDrawsTheRightPicture) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Points spaced so widely that drawing them naively would need a huge number of columns or
    // vertices.
    const std::vector<PlotPoint> far{{-1e300, 1.0}, {0.0, 1.0}, {1e15, 2.0}, {1e300, 3.0}};
    std::vector<PlotPoint> shuffled = recording(20'000);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<PlotPoint> holes = recording(5'000);
    for (std::size_t i = 0; i < holes.size(); i += 97) {
        // Every 97th y is spoilt: odd indices get NaN, and even ones, starting at index 0, get −∞.
        holes[i].y = i % 2 != 0 ? nan : -inf;
    }
    std::vector<PlotPoint> nan_x = recording(5'000);
    for (std::size_t i = 0; i < nan_x.size(); i += 89) {
        nan_x[i].x = nan;
    }
    std::vector<PlotPoint> equal_x = ramp(5'000, 0.0, 1.0, 0.001);
    for (PlotPoint& p : equal_x) {
        // All 5,000 points share x = 3, so the x range has no width until the plot supplies one.
        p.x = 3.0;
    }

    // Columns checks per-column extremes. Crossing checks that the solid line runs past both frame
    // edges. Single checks a lone point drawn as itself.
    enum class Picture { Columns, Crossing, Single };
    struct Case {
        const char* what;
        std::vector<PlotPoint> points;
        std::optional<PlotBounds> bounds;  // none: automatic
        int wheel;  // notches at the frame's centre, + zooms in; the points are then offsets from the
                    // value under the pointer and the bounds hold for the first frames only
        Picture picture;
        ImVec2 size = ImVec2(800.0f, 400.0f);
    };
    const Case cases[] = {
        {"far apart, zoomed in", far, PlotBounds{0.0, 10.0, 0.0, 4.0}, 0, Picture::Crossing},
        {"far apart, all of them", far, std::nullopt, 0, Picture::Columns},
        {"not ascending", shuffled, std::nullopt, 0, Picture::Columns},
        {"not ascending, one minute", shuffled, PlotBounds{200.0, 260.0, 0.0, 6.0}, 0, Picture::Columns},
        {"NaN and infinite y", holes, std::nullopt, 0, Picture::Columns},
        {"NaN x", nan_x, std::nullopt, 0, Picture::Columns},
        {"equal x", equal_x, std::nullopt, 0, Picture::Columns},
        {"a single point", {{5.0, 2.0}}, std::nullopt, 0, Picture::Single},
        {"1e-30 wide", ramp(1'000, 1e-33, 0.0, 1e-3), PlotBounds{0.0, 1e-30, 0.0, 1.0}, 0, Picture::Columns},
        {"1e300 wide", ramp(1'000, 2e297, -1e300, 1e297), PlotBounds{-5e299, 5e299, -1e300, 1e300}, 0,
         Picture::Columns},
        // Level: the frame's left edge moves with the width of the labels, so only the pointer's
        // y stays on the value it was on.
        {"deep wheel zoom",
         {{-1.0, 0.0}, {1.0, 0.0}},
         PlotBounds{0.0, 10.0, 0.0, 10.0},
         400,
         Picture::Crossing},
        {"wheel zoomed out", recording(2'000), PlotBounds{0.0, 10.0, 0.0, 10.0}, -400, Picture::Columns},
        // Wide labels leave a frame narrower than the lines' guard band.
        {"at the limits, narrow",
         {{-1.7e308, 1.3e5}, {1e-309, -5.5e303}, {6.4e-36, 6.4e-36}, {1.7e308, -1e-149}},
         std::nullopt,
         0,
         Picture::Columns,
         ImVec2(64.0f, 288.0f)},
    };
    const Color solid{255, 128, 128, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Plot with a new id for each case, so no bounds or gesture state carry over. The
        // legend is on.
        plot = Plot{.id = c.what, .legend = Legend{}};
        size = c.size;
        std::vector<PlotPoint> points = c.points;
        bool fixed = c.bounds.has_value();
        const auto content = [&](PlotUi& p) {
            if (fixed) {
                p.set_plot_bounds(*c.bounds);
            }
            p.line({.name = "dashed", .points = points, .width = 2.0f, .dash_length = 20.0f});
            p.line(
                {.name = "filled", .points = points, .color = solid, .width = 3.0f, .fill_reference = -1.5f});
            p.vline({.x = points.front().x, .width = 10.0f});
        };
        show(content);
        // The second frame uses the axis room measured from the first frame's labels.
        show(content);
        if (c.wheel != 0) {
            const ImVec2 at = frame_center();
            const PlotPoint under = out.transform.to_plot(at);
            for (PlotPoint& q : points) {
                // Wheel cases turn the offsets into points around the value under the pointer, so
                // the zoom stays centred on data.
                q = {under.x + q.x, under.y + q.y};
            }
            // The fixed bounds only apply until the wheel takes over.
            fixed = false;
            ui.move(at);
            show(content);
            // 400 notches zoom by 1.2^400 in or out, far past the spans ordinary data needs.
            for (int i = 0; i < std::abs(c.wheel); ++i) {
                ui.wheel(c.wheel > 0 ? 1.0f : -1.0f);
                show(content);
            }
            // The pointer leaves the plot before the final frame, so hovering adds nothing to it.
            ui.move(ImVec2(-1.0f, -1.0f));
            show(content);
        }

        const PlotFrameInfo& f = *out.frame;
        const PlotBounds& b = f.bounds;
        // The difference must be finite too: bounds of ±1e308 alone would overflow when
        // subtracted.
        ASSERT_TRUE(std::isfinite(b.x_max - b.x_min) && b.x_max > b.x_min);
        ASSERT_TRUE(std::isfinite(b.y_max - b.y_min) && b.y_max > b.y_min);
        // 10.0f is the width of the vertical line, the widest item here.
        EXPECT_LE(f.vertices, testing::plot_vertex_budget(out.transform, f.items.size(), 10.0f));
        const ImDrawList& list = *ImGui::GetDrawData()->CmdLists[0];
        const std::span<const ImDrawVert> drawn = testing::plot_vertices(list, f);
        // No vertex may land far outside the plot's region, however extreme the data.
        EXPECT_TRUE(testing::vertices_near(drawn, region, ImVec2(region.x + size.x, region.y + size.y)));

        switch (c.picture) {
            case Picture::Columns: {
                // Non-finite points are left out of the drawing, so they are left out of the
                // expected columns as well.
                std::vector<PlotPoint> finite;
                std::copy_if(points.begin(), points.end(), std::back_inserter(finite),
                             [](const PlotPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
                expect_columns_match(f, finite);
                break;
            }
            case Picture::Crossing: {
                // The solid line runs into the frame's border on both sides.
                const float left = out.transform.frame_min().x;
                const float right = out.transform.frame_max().x;
                // The solid colour has alpha 255, so converting it to ImGui's colour leaves it
                // unchanged and line vertices can be matched exactly.
                const auto on_line = [&](const ImDrawVert& v) { return v.col == to_imgui_color(solid); };
                EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                                        [&](const ImDrawVert& v) { return on_line(v) && v.pos.x < left; }));
                EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                                        [&](const ImDrawVert& v) { return on_line(v) && v.pos.x > right; }));
                break;
            }
            case Picture::Single:
                // A single point is drawn as itself, and the range around it gets a non-zero span.
                EXPECT_EQ(std::vector<PlotPoint>(f.drawn(f.items[0]).begin(), f.drawn(f.items[0]).end()),
                          points);
                EXPECT_TRUE(b.x_min < 5.0 && b.x_max > 5.0 && b.y_min < 2.0 && b.y_max > 2.0);
                break;
        }
    }
}

TEST_F(WidgetsPlotTest, FillAndImageAddGeometry) {
    show([](PlotUi& p) {
        p.line({.name = "Impulse response",
                .points = ramp(1024, 150.0 / 1024.0, 0.0, 1.0 / 1024.0),
                .width = 3.0f,
                .fill_reference = -1.5f});
    });
    // Vertex count with the fill to y = −1.5, compared next with the same line unfilled.
    const std::size_t with_fill = out.frame->vertices;
    show([](PlotUi& p) {
        p.line({.name = "Impulse response",
                .points = ramp(1024, 150.0 / 1024.0, 0.0, 1.0 / 1024.0),
                .width = 3.0f});
    });
    EXPECT_GT(with_fill, out.frame->vertices);

    plot.include_y = {0.0, 50.0};
    show([](PlotUi& p) {
        p.hline({.y = 24.5, .color = {64, 32, 32, 64}, .width = 10.0f});
        // The image is sized and centred in plot units, so centre 75 with width 150 spans x 0..150
        // and widens the automatic range.
        p.image(
            {.texture = ImGui::GetIO().Fonts->TexID, .center = {75.0, 30.0}, .size = ImVec2(150.0f, 10.0f)});
    });
    const PlotBounds& b = out.frame->bounds;
    EXPECT_LE(b.x_min, 0.0);
    EXPECT_GE(b.x_max, 150.0);
    EXPECT_LE(b.y_min, 0.0);
    EXPECT_GE(b.y_max, 50.0);
    // Neither the horizontal line nor the image has a name, so the legend stays empty.
    EXPECT_TRUE(out.frame->legend_entries.empty());
}

TEST_F(WidgetsPlotTest, ThickZigzagLinesStayWithinTheirValues) {
    // Sharp turns, as in noisy or decimated data: no join may overshoot the values drawn.
    std::vector<PlotPoint> zigzag;
    for (int i = 0; i < 400; ++i) {
        // y alternates 0, 1, 0, ... with one point per x, giving a turn at every point.
        zigzag.push_back({static_cast<double>(i), static_cast<double>(i % 2)});
    }
    const Color color{255, 128, 128, 255};
    show([&](PlotUi& p) {
        p.set_plot_bounds({0.0, 399.0, -1.0, 2.0});
        p.line({.name = "z", .points = zigzag, .color = color, .width = 3.0f});
    });
    // y = 1 lies higher on screen, so its screen y is the smaller one.
    const float top = out.transform.to_screen({0.0, 1.0}).y;
    const float bottom = out.transform.to_screen({0.0, 0.0}).y;
    const ImDrawList* dl = ImGui::GetDrawData()->CmdLists[0];
    int checked = 0;
    for (const ImDrawVert& v : dl->VtxBuffer) {
        if (v.col == to_imgui_color(color)) {
            // The 3 px slack is the line's width.
            EXPECT_GE(v.pos.y, top - 3.0f);
            EXPECT_LE(v.pos.y, bottom + 3.0f);
            ++checked;
        }
    }
    // Guards against the colour matching no vertices at all.
    EXPECT_GT(checked, 400);
}

// Runs decimate on LinePoints directly. Points in view are kept as they are when there are fewer
// than the columns. Otherwise each column keeps its lowest and highest point in x order, plus one
// neighbour beyond each edge. Non-finite points are dropped. The returned range covers y of the
// points in view, and x_extent gives the x span of the points.
TEST(WidgetsPlotDecimate, KeepsThePointsInViewOrEachColumnsExtremesInXOrder) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<PlotPoint> two_columns{{0.0, 0.0}, {0.1, 3.0}, {0.2, 1.0}, {0.3, 2.0},
                                             {1.1, 5.0}, {1.2, 4.0}, {3.0, 7.0}};
    // Worked case for two columns over 0..2. Column 0 keeps (0.0, 0) and (0.1, 3), its lowest and
    // highest y in x order. Column 1 keeps both of its points, and (3.0, 7) is the neighbour past
    // the right edge.
    const std::vector<PlotPoint> two_columns_drawn{
        {0.0, 0.0}, {0.1, 3.0}, {1.1, 5.0}, {1.2, 4.0}, {3.0, 7.0}};
    struct Case {
        const char* what;
        std::vector<PlotPoint> points;
        double x_min;
        double x_max;
        int columns;
        bool ascending;
        std::vector<PlotPoint> drawn;
        ValueRange y;       // of the points in view
        ValueRange extent;  // x of all finite points
    };
    const Case cases[] = {
        {"fewer in view than columns: all, and one beyond each edge",
         {{0.0, 5.0}, {1.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}, {4.0, 9.0}},
         0.5,
         3.5,
         8,
         true,
         {{0.0, 5.0}, {1.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}, {4.0, 9.0}},
         {1.0, 3.0},
         {0.0, 4.0}},
        {"more: each column's lowest and highest",
         two_columns,
         0.0,
         2.0,
         2,
         true,
         two_columns_drawn,
         {0.0, 5.0},
         {0.0, 3.0}},
        {"the same out of order",
         {{1.2, 4.0}, {3.0, 7.0}, {0.2, 1.0}, {0.0, 0.0}, {1.1, 5.0}, {0.3, 2.0}, {0.1, 3.0}},
         0.0,
         2.0,
         2,
         false,
         two_columns_drawn,
         {0.0, 5.0},
         {0.0, 3.0}},
        {"NaN x is out of order and left out",
         {{1.0, 1.0}, {nan, 7.0}, {0.0, 0.0}, {2.0, 2.0}},
         -1.0,
         3.0,
         8,
         false,
         {{0.0, 0.0}, {1.0, 1.0}, {2.0, 2.0}},
         {0.0, 2.0},
         {0.0, 2.0}},
        {"non-finite y left out",
         {{0.0, 1.0}, {1.0, inf}, {2.0, nan}, {3.0, 2.0}},
         -1.0,
         4.0,
         8,
         true,
         {{0.0, 1.0}, {3.0, 2.0}},
         {1.0, 2.0},
         {0.0, 3.0}},
        {"nothing in view: the neighbours",
         {{10.0, 2.0}, {0.0, 1.0}},
         4.0,
         5.0,
         8,
         false,
         {{0.0, 1.0}, {10.0, 2.0}},
         {},
         {0.0, 10.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LinePoints line(c.points);
        // ascending is false as soon as one x is out of order, and a NaN x counts as out of order.
        EXPECT_EQ(line.ascending, c.ascending);
        // The marker shows that decimate appends to the vector instead of clearing it. It is
        // skipped in the comparison below.
        std::vector<PlotPoint> drawn{{-1.0, -1.0}};  // appended to
        const ValueRange y = decimate(line, c.x_min, c.x_max, c.columns, drawn);
        EXPECT_EQ(std::vector<PlotPoint>(drawn.begin() + 1, drawn.end()), c.drawn);
        // With nothing in view the y range is empty, so its bounds are compared only when the
        // range is not empty.
        EXPECT_EQ(y.empty(), c.y.empty());
        if (!c.y.empty()) {
            EXPECT_EQ(y.min, c.y.min);
            EXPECT_EQ(y.max, c.y.max);
        }
        const ValueRange extent = x_extent(line);
        EXPECT_EQ(extent.min, c.extent.min);
        EXPECT_EQ(extent.max, c.extent.max);
    }
}

TEST(WidgetsPlotColor, PremultipliedColoursBecomeStraightAlpha) {
    EXPECT_EQ(to_imgui_color({144, 238, 144, 255}), IM_COL32(144, 238, 144, 255));
    // Colours are stored premultiplied: 36 · 255 / 64 ≈ 143.4 and 60 · 255 / 64 ≈ 239.1 give 143
    // and 239 in straight alpha.
    EXPECT_EQ(to_imgui_color({36, 60, 36, 64}), IM_COL32(143, 239, 143, 64));
    // Full transparency stays all zero rather than dividing by zero.
    EXPECT_EQ(to_imgui_color({0, 0, 0, 0}), IM_COL32(0, 0, 0, 0));
}

}  // namespace
}  // namespace ranging_ui::widgets
