// One frame of a distance plot with an hour of measurements at 60 per second, headless:
// layout, decimation and draw-list building, no rendering; and the decimation alone.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "ranging_ui/widgets/plot.hpp"
#include "ranging_ui/widgets/plot_decimate.hpp"

namespace {

using ranging_ui::PlotPoint;
using ranging_ui::widgets::Line;
using ranging_ui::widgets::Plot;
using ranging_ui::widgets::PlotOutput;
using ranging_ui::widgets::PlotUi;

constexpr std::size_t points = 216'000;

std::vector<PlotPoint> recording() {
    std::vector<PlotPoint> pts(points);
    std::uint32_t s = 12345;
    for (std::size_t i = 0; i < points; ++i) {
        s = s * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 60.0;
        pts[i] = {t, 3.0 + std::sin(t * 0.01) + static_cast<double>(s >> 8) / 16777216.0 * 0.4};
    }
    return pts;
}

struct Context {
    Context() : ctx(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 800.0f);
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        // Splits large draw lists as the OpenGL backend allows.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
        unsigned char* px = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    }
    ~Context() { ImGui::DestroyContext(ctx); }
    ImGuiContext* ctx;
};

// state.range(0): visible seconds (0: the whole recording, automatic range); state.range(1): dashed;
// state.range(2): 0 draws the plot without the line, as a baseline.
void BM_DistancePlotFrame(benchmark::State& state) {
    Context context;
    const std::vector<PlotPoint> data = state.range(2) != 0 ? recording() : std::vector<PlotPoint>{};
    const double newest = data.empty() ? 0.0 : data.back().x;
    const double history = static_cast<double>(state.range(0));
    const bool dashed = state.range(1) != 0;
    const Plot plot{.id = "distance_plot",
                    .x_label = "Time / s",
                    .y_label = "Distance / m",
                    .legend = ranging_ui::widgets::Legend{.background_alpha = 0.0f},
                    .show_background = false,
                    .include_y = {0.0}};
    PlotOutput out;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
        out = plot.show(ImVec2(640.0f, 400.0f), [&](PlotUi& ui) {
            if (history > 0.0) {
                ui.set_plot_bounds({newest - history, newest, 0.0, 0.0});
                ui.set_auto_bounds(false, true);
            }
            Line line{
                .name = "VESK raw distance", .points = data, .color = {160, 160, 160, 255}, .width = 2.0f};
            if (dashed) {
                line.dash_length = 20.0f;
            } else {
                line.width = 3.0f;
            }
            ui.line(std::move(line));
        });
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData());
    }
    state.counters["vertices"] = static_cast<double>(out.frame->vertices);
    state.counters["drawn_points"] = static_cast<double>(out.frame->items.at(0).drawn_count);
    state.counters["columns"] = out.frame->columns;
}
BENCHMARK(BM_DistancePlotFrame)
    ->ArgNames({"history_s", "dashed", "line"})
    ->Args({30, 1, 1})
    ->Args({0, 1, 1})
    ->Args({30, 0, 1})
    ->Args({0, 0, 1})
    ->Args({30, 0, 0})
    ->Unit(benchmark::kMicrosecond);

// The points to draw of the line above over 590 pixel columns, without the GUI: the order check
// and the decimation. state.range(0): visible seconds (0: the whole recording); state.range(1):
// 1 scrambles the order of the points.
void BM_Decimate(benchmark::State& state) {
    std::vector<PlotPoint> data = recording();
    const double newest = data.back().x;
    const double history = state.range(0) > 0 ? static_cast<double>(state.range(0)) : newest;
    if (state.range(1) != 0) {
        std::shuffle(data.begin(), data.end(), std::mt19937(1));
    }
    std::vector<PlotPoint> out;
    for (auto _ : state) {
        out.clear();
        const ranging_ui::widgets::LinePoints line(data);
        const auto y = ranging_ui::widgets::decimate(line, newest - history, newest, 590, out);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["drawn_points"] = static_cast<double>(out.size());
}
BENCHMARK(BM_Decimate)
    ->ArgNames({"history_s", "shuffled"})
    ->Args({30, 0})
    ->Args({0, 0})
    ->Args({30, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

// The copy of the points into the line alone, part of every frame above.
void BM_CopyPoints(benchmark::State& state) {
    const std::vector<PlotPoint> data = recording();
    for (auto _ : state) {
        std::vector<PlotPoint> copy = data;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyPoints)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
