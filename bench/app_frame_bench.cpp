// The window's whole frame update, headless, while the pointer moves over the
// distance plot: the application with an hour of measurements at 60 per
// second, the whole hour shown, against the same application with an empty
// store, and with a minute of measurements, the whole minute shown: about as
// many points drawn as with the hour, picked from a sixtieth of them. The three
// run a few frames each in turn, so that all see the same load; the counters
// give the main thread's CPU time per frame and the ratios (min and median with
// --benchmark_repetitions). The time column is that of all frames together.
// BM_LiveFrame: frames that each record a measurement first, as a live
// recording's do, at an hour against at the first minute.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app_fixture.hpp"
#include "smoke_run.hpp"
#include "synthetic_store.hpp"

namespace {

using namespace ranging_ui;

const std::size_t hour = bench::smoke_or<std::size_t>(216'000, 1'200);
const std::size_t minute_of_data = bench::smoke_or<std::size_t>(3'600, 60);
constexpr int frames_per_block = 8;

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The pointer's path: across the distance plot, halfway down, a few pixels
// further every frame.
class PointerSweep {
  public:
    explicit PointerSweep(testing::HeadlessGui& gui) {
        gui.io();
        const ImGuiWindow* central = ImGui::FindWindowByName("##central_panel");
        const float column = central->Size.x * 0.5f;
        left_ = central->Pos.x + 80.0f;
        right_ = central->Pos.x + column - 20.0f;
        y_ = std::floor(central->Pos.y + central->Size.y * 0.5f);
        x_ = left_;
    }

    ImVec2 next() {
        x_ += 7.0f;
        if (x_ > right_) {
            x_ = left_ + (x_ - right_);
        }
        return ImVec2(x_, y_);
    }

  private:
    float left_ = 0.0f;
    float right_ = 0.0f;
    float y_ = 0.0f;
    float x_ = 0.0f;
};

// Main-thread time of a few frames, the pointer a step further in each;
// counts the frames in which a measurement was selected.
double timed_frames(testing::AppHarness& h, PointerSweep& sweep, std::int64_t& selected) {
    const double start = thread_seconds();
    for (int i = 0; i < frames_per_block; ++i) {
        h.gui().io().MousePos = sweep.next();
        h.gui().frame();
        selected += h.app().cir_index.has_value() ? 1 : 0;
    }
    return (thread_seconds() - start) / frames_per_block;
}

// Made once for every run of the benchmark: the hour takes 2.7 GB.
struct Windows {
    testing::AppHarness full;
    testing::AppHarness minute;
    testing::AppHarness empty;
    PointerSweep full_sweep{full.gui()};
    PointerSweep minute_sweep{minute.gui()};
    PointerSweep empty_sweep{empty.gui()};

    Windows() {
        full.app().history_s = 3600.0;
        empty.app().history_s = 3600.0;
        minute.app().history_s = 60.0;
        bench::record_synthetic(full.app().data, hour);
        bench::record_synthetic(minute.app().data, minute_of_data);
        for (testing::AppHarness* h : {&full, &minute, &empty}) {
            h->gui().frames(3);
        }
    }
};

// state.range(0): 1 shows the CIR image instead of the CIR plot.
void BM_FramePointerOverDistancePlot(benchmark::State& state) {
    static Windows windows;
    for (testing::AppHarness* h : {&windows.full, &windows.minute, &windows.empty}) {
        h->app().show_time_varying_cir = state.range(0) != 0;
        h->gui().frames(2);
    }

    double full_s = 0.0;
    double minute_s = 0.0;
    double empty_s = 0.0;
    std::int64_t selected = 0;
    std::int64_t selected_minute = 0;
    std::int64_t selected_empty = 0;
    for (auto _ : state) {
        full_s += timed_frames(windows.full, windows.full_sweep, selected);
        minute_s += timed_frames(windows.minute, windows.minute_sweep, selected_minute);
        empty_s += timed_frames(windows.empty, windows.empty_sweep, selected_empty);
    }
    if (selected != frames_per_block * state.iterations() ||
        selected_minute != frames_per_block * state.iterations()) {
        state.SkipWithError("the pointer left the distance plot");
    }
    const auto blocks = static_cast<double>(state.iterations());
    state.counters["hour_ms"] = full_s / blocks * 1e3;
    state.counters["minute_ms"] = minute_s / blocks * 1e3;
    state.counters["empty_ms"] = empty_s / blocks * 1e3;
    state.counters["hour_per_empty"] = full_s / empty_s;
    state.counters["hour_per_minute"] = full_s / minute_s;
}
BENCHMARK(BM_FramePointerOverDistancePlot)
    ->ArgName("sar")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(bench::smoke_or(2.0, 0.001))
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

// One more measurement, a 60th of a second after the newest, as a live
// frame brings it.
void record_next(store::MeasurementData& data) {
    const transport::FrameTimestamp last = data.timestamps().back();
    const std::uint64_t ns = last.seconds * 1'000'000'000ull + last.nanoseconds + 16'666'667ull;
    data.record({ns / 1'000'000'000ull, static_cast<std::uint32_t>(ns % 1'000'000'000ull)}, {},
                store::analysis_of(data.raw_distances().back(), data.cir_history().back()));
}

// Main-thread time of a few live frames: each records one measurement and
// then draws the window.
double timed_live_frames(testing::AppHarness& h) {
    const double start = thread_seconds();
    for (int i = 0; i < frames_per_block; ++i) {
        record_next(h.app().data);
        h.gui().frame();
    }
    return (thread_seconds() - start) / frames_per_block;
}

// A live recording's frames at an hour against its frames at the first
// minute: the newest 30 s shown (the window's default), the pointer away
// from the plots. The counters give the main thread's CPU time per frame
// and their ratio.
void BM_LiveFrame(benchmark::State& state) {
    struct LiveWindows {
        testing::AppHarness hour_window;
        testing::AppHarness minute_window;
        LiveWindows() {
            bench::record_synthetic(hour_window.app().data, hour);
            bench::record_synthetic(minute_window.app().data, minute_of_data);
            hour_window.gui().frames(3);
            minute_window.gui().frames(3);
        }
    };
    static LiveWindows windows;
    double hour_s = 0.0;
    double minute_s = 0.0;
    for (auto _ : state) {
        hour_s += timed_live_frames(windows.hour_window);
        minute_s += timed_live_frames(windows.minute_window);
    }
    const auto blocks = static_cast<double>(state.iterations());
    state.counters["hour_ms"] = hour_s / blocks * 1e3;
    state.counters["minute_ms"] = minute_s / blocks * 1e3;
    state.counters["hour_per_minute"] = hour_s / minute_s;
}
BENCHMARK(BM_LiveFrame)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(bench::smoke_or(2.0, 0.001))
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace

BENCHMARK_MAIN();
