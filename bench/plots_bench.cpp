// One frame of the plots section, headless, with an hour of measurements at
// 60 per second: layout, decimation, the CIR view or the SAR texture, and
// draw-list building; no rendering.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "harness/central_columns.hpp"
#include "harness/headless_gui.hpp"
#include "ranging_ui/app/plot_contents.hpp"
#include "ranging_ui/app/plots.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/sar_image.hpp"
#include "smoke_run.hpp"
#include "synthetic_store.hpp"

namespace {

using namespace ranging_ui;
using namespace ranging_ui::store;
using namespace ranging_ui::app;

// Built on the first call and shared by both benchmarks: 216,000 measurements are an hour at 60
// per second (1,200 in a smoke run), in a store with an offset of -0.5 m and a lower boundary of
// -5 m.
MeasurementData& hour_of_data() {
    static MeasurementData data = [] {
        MeasurementData d(-0.5f, -5.0f);
        bench::record_synthetic(d, bench::smoke_or<std::size_t>(216'000, 1'200));
        return d;
    }();
    return data;
}

// state.range(0): visible seconds; (1): 1 shows the SAR view; (2): 1 hovers
// the distance plot near its right edge.
void BM_ShowPlots(benchmark::State& state) {
    const MeasurementData& data = hour_of_data();
    const double history_s = static_cast<double>(state.range(0));
    const bool sar_view = state.range(1) != 0;
    const bool hover = state.range(2) != 0;

    testing::HeadlessGui gui;
    // With this flag, ImGui can draw lists of more than 65,535 vertices while keeping 16-bit
    // indices, so the hour's plots are not cut short.
    gui.io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // The selection state lives here and goes into draw_plots by reference through PlotFields; out
    // keeps the last frame's result so that it can be read between frames.
    bool follow_latest = true;
    std::optional<std::size_t> cir_index;
    bool cir_pinned = false;
    PlotsOutput out;
    testing::FunctionApp app([&](GuiContext& ctx) {
        testing::in_central_columns([&](ColumnRegion column) {
            out = draw_plots(ctx, column,
                             PlotFields{data, history_s, sar_view, follow_latest, cir_index, cir_pinned},
                             distance_lines(data));
        });
    });
    gui.attach(app);
    // The first frame lays out the plots, so out.distance.transform has the plot's bounds before
    // the hover position is worked out from them.
    gui.frame();
    if (hover) {
        const ImVec2 lo = out.distance.transform.frame_min();
        const ImVec2 hi = out.distance.transform.frame_max();
        // Near the right edge, where the CIRs are held.
        gui.io().MousePos = ImVec2(std::floor(hi.x) - 2.0f, std::floor((lo.y + hi.y) * 0.5f));
        // An untimed frame with the pointer in place lets the selection happen before timing; the
        // pointer stays there for every timed frame.
        gui.frame();
    }

    for (auto _ : state) {
        gui.frame();
    }

    // Every counter comes from the last timed frame; out.distance.frame is dereferenced, so the
    // distance plot must have reported its frame.
    const widgets::PlotFrameInfo& distance = *out.distance.frame;
    state.counters["columns"] = distance.columns;
    state.counters["distance_drawn_points"] = static_cast<double>(distance.drawn_points.size());
    state.counters["distance_vertices"] = static_cast<double>(distance.vertices);
    state.counters["cir_view_vertices"] =
        out.cir_view ? static_cast<double>(out.cir_view->frame->vertices) : 0.0;
    // The draw data is the last frame's, so this counts the vertices of the whole window, not only
    // those of the plots.
    state.counters["frame_vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    // This shows whether the hover actually selected a measurement: 0 in the runs without hover.
    state.counters["selected"] = cir_index ? 1.0 : 0.0;
}
// The five cases put 30 s against the whole hour, with the CIR view and with the SAR view, and add
// one hovered hour.
BENCHMARK(BM_ShowPlots)
    ->ArgNames({"history_s", "sar", "hover"})
    ->Args({30, 0, 0})
    ->Args({3600, 0, 0})
    ->Args({30, 1, 0})
    ->Args({3600, 1, 0})
    ->Args({3600, 0, 1})
    ->Unit(benchmark::kMillisecond);

// The SAR window on its own.
void BM_SarWindowTint(benchmark::State& state) {
    const MeasurementData& data = hour_of_data();
    // The store's SAR image is dereferenced, so the synthetic hour must have built one.
    const SarImage& image = *data.sar();
    for (auto _ : state) {
        const auto window = sar_window(image, data.timestamps().size(), std::nullopt);
        // A new RGBA buffer is allocated and filled on each call, and that allocation is part of
        // the timed work.
        std::vector<std::uint8_t> rgba = tinted_window(image, *window, light_green);
        benchmark::DoNotOptimize(rgba.data());
    }
}
BENCHMARK(BM_SarWindowTint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
