// Replay of a recording through "Load binary": frames per second, and the
// peak heap during the replay against the bytes that the store holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "ranging_ui/ui/file_io.hpp"
#include "ranging_ui/ui/measurement_data.hpp"
#include "ranging_ui/ui/measurement_file_codec.hpp"
#include "ranging_ui/ui/store_file_actions.hpp"
#include "synthetic/synthetic_recording.hpp"

namespace {

// Heap accounting through the global allocation functions.
std::atomic<long long> heap_now{0};
std::atomic<long long> heap_peak{0};

void count_alloc(void* p) {
    if (p == nullptr) {
        return;
    }
    const long long now = heap_now += static_cast<long long>(malloc_usable_size(p));
    long long peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
}

void count_free(void* p) {
    if (p != nullptr) {
        heap_now -= static_cast<long long>(malloc_usable_size(p));
    }
}

void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    count_alloc(p);
    return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    void* p = std::aligned_alloc(a, ((size == 0 ? 1 : size) + a - 1) / a * a);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    count_alloc(p);
    return p;
}

void release(void* p) {
    count_free(p);
    std::free(p);
}

std::size_t store_bytes(const ranging_ui::ui::MeasurementData& d) {
    std::size_t bytes = sizeof d;
    bytes += d.timestamps().capacity() * sizeof(d.timestamps()[0]);
    bytes += d.raw_frames().capacity() * sizeof(d.raw_frames()[0]);
    for (const auto& f : d.raw_frames()) {
        bytes += f.capacity();
    }
    bytes += d.raw_distances().capacity() * sizeof(double);
    bytes += d.median_distances().capacity() * sizeof(double);
    bytes += d.cir_history().capacity() * sizeof(d.cir_history()[0]);
    for (const auto& c : d.cir_history()) {
        bytes += c.capacity() * sizeof(vesk::Complex);
    }
    if (d.sar()) {
        bytes += d.sar()->pixels.capacity() * sizeof(ranging_ui::ui::Color32);
    }
    return bytes;
}

long long vm_hwm_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atoll(line.c_str() + 6);
        }
    }
    return 0;
}

// warm: replay once untimed and free it first, so that the timed replay
// runs on memory that the process has touched already (first-touch page
// faults are most of the cost on some virtual machines).
void replay(benchmark::State& state, bool warm) {
    synthetic::RecordingOptions options;
    options.rate_hz = 60.0;
    options.duration_s = static_cast<double>(state.range(0)) / options.rate_hz;
    const auto path = std::filesystem::temp_directory_path() / "store_replay_bench.bin";
    std::size_t file_size = 0;
    {
        const auto recording = synthetic::make_synthetic_recording(options);
        const auto bytes = ranging_ui::ui::encode_measurement_file(recording.timestamps, recording.frames);
        file_size = bytes.size();
        if (!ranging_ui::ui::write_whole_file(path, bytes)) {
            state.SkipWithError("cannot write the recording");
            return;
        }
    }

    double seconds = 0.0;
    std::size_t recorded = 0;
    std::size_t held = 0;
    long long peak = 0;
    long long held_heap = 0;
    if (warm) {
        // Keep freed heap memory in the process instead of trimming it.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        auto data = std::make_unique<ranging_ui::ui::MeasurementData>(-0.5f, -5.0f);
        (void)ranging_ui::ui::load_binary(*data, path, -0.5f, -5.0f);
    }
    for (auto _ : state) {
        auto data = std::make_unique<ranging_ui::ui::MeasurementData>(-0.5f, -5.0f);
        const long long before = heap_now.load();
        heap_peak = before;
        const auto start = std::chrono::steady_clock::now();
        (void)ranging_ui::ui::load_binary(*data, path, -0.5f, -5.0f);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = heap_peak.load() - before;
        held_heap = heap_now.load() - before;
        recorded = data->timestamps().size();
        held = store_bytes(*data);
        state.SetIterationTime(seconds);
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);

    const double n = static_cast<double>(recorded);
    state.counters["frames"] = n;
    state.counters["frames_per_s"] = n / seconds;
    state.counters["file_MiB"] = static_cast<double>(file_size) / (1 << 20);
    state.counters["store_MiB"] = static_cast<double>(held) / (1 << 20);
    state.counters["store_B_per_meas"] = static_cast<double>(held) / n;
    state.counters["heap_held_MiB"] = static_cast<double>(held_heap) / (1 << 20);
    state.counters["heap_peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_over_store"] = static_cast<double>(peak) / static_cast<double>(held);
    state.counters["peak_over_heap_held"] = static_cast<double>(peak) / static_cast<double>(held_heap);
    state.counters["VmHWM_MiB"] = static_cast<double>(vm_hwm_kib()) / 1024.0;
}

void BM_ReplayRecording(benchmark::State& state) {
    replay(state, false);
}
void BM_ReplayRecordingWarm(benchmark::State& state) {
    replay(state, true);
}

// Six minutes and one hour at 60 measurements per second.
BENCHMARK(BM_ReplayRecording)
    ->Arg(21'600)
    ->Arg(216'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ReplayRecordingWarm)->Arg(21'600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate_aligned(size, a);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}

BENCHMARK_MAIN();
