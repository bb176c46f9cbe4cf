// Replay of a recording through "Load binary": its time with one worker (the
// plain replay) and with several, the peak heap during the replay against
// the bytes that the store holds, and the hash of every stored value.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ranging_ui/store/file_io.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"
#include "ranging_ui/store/store_file_actions.hpp"
#include "smoke_run.hpp"
#include "synthetic/synthetic_recording.hpp"
#include "test_support/allocation_counter.hpp"

namespace {

std::size_t store_bytes(const ranging_ui::store::MeasurementData& d) {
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
        bytes += d.sar()->pixels.size() * sizeof(ranging_ui::Color);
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

using ranging_ui::store::MeasurementData;

std::filesystem::path bench_file(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

bool write_recording(const ranging_ui::store::MeasurementFile& recording, const std::filesystem::path& path,
                     std::size_t* size = nullptr) {
    const auto bytes = ranging_ui::store::encode_measurement_file(recording.timestamps, recording.frames);
    if (size != nullptr) {
        *size = bytes.size();
    }
    return ranging_ui::store::write_whole_file(path, bytes).has_value();
}

ranging_ui::store::MeasurementFile recording_of(std::size_t frames) {
    synthetic::RecordingOptions options;
    options.rate_hz = 60.0;
    options.duration_s = static_cast<double>(frames) / options.rate_hz;
    return synthetic::make_synthetic_recording(options);
}

// Every stored value, eight bytes at a time.
class StoreHash {
  public:
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        const std::size_t whole = size / 8 * 8;
        add_words(p, whole);
        std::uint64_t word = 0;
        std::memcpy(&word, p + whole, size - whole);
        mix(word ^ (std::uint64_t{size - whole} << 56));
    }
    // The image as one array of pixels, column after column.
    void add(const ranging_ui::store::SarColumns& pixels) {
        mix(pixels.size());
        for (std::size_t c = 0; c < pixels.columns(); ++c) {
            add_words(pixels.column(c).data(), pixels.column(c).size_bytes());
        }
        mix(0);
    }
    template <class T, class Allocator>
    void add(const std::vector<T, Allocator>& v) {
        mix(v.size());
        add(v.data(), v.size() * sizeof(T));
    }
    std::uint64_t value() const { return h_; }

  private:
    // Whole words only: `size` is a multiple of 8.
    void add_words(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::uint64_t word = 0; size >= 8; size -= 8, p += 8) {
            std::memcpy(&word, p, 8);
            mix(word);
        }
    }
    void mix(std::uint64_t w) { h_ = (h_ ^ w) * 0x100000001b3ull + (h_ >> 29); }
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

std::uint64_t hash_of(const MeasurementData& d) {
    StoreHash h;
    for (const auto& t : d.timestamps()) {
        h.add(&t.seconds, sizeof t.seconds);
        h.add(&t.nanoseconds, sizeof t.nanoseconds);
    }
    for (const auto& f : d.raw_frames()) {
        h.add(f);
    }
    h.add(d.raw_distances());
    h.add(d.median_distances());
    for (const auto& c : d.cir_history()) {
        h.add(c);
    }
    if (d.sar()) {
        h.add(d.sar()->pixels);
    }
    return h.value();
}

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

struct Load {
    double seconds = 0.0;
    long long peak = 0;       // heap bytes above the level before the load, at their highest
    long long held_heap = 0;  // heap bytes above that level after it
    std::size_t held = 0;     // what the store holds
    std::size_t recorded = 0;
};

// One "Load binary" into a new store, timed.
std::unique_ptr<MeasurementData> load(const std::filesystem::path& path, std::size_t workers, Load& out) {
    auto data = std::make_unique<MeasurementData>(-0.5f, -5.0f);
    const test_support::AllocationWindow heap;
    const auto start = std::chrono::steady_clock::now();
    const auto loaded = ranging_ui::store::load_binary(*data, path, -0.5f, -5.0f, workers);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.peak = static_cast<long long>(heap.peak_bytes());
    out.held_heap = heap.held_bytes();
    out.held = store_bytes(*data);
    out.recorded = loaded ? data->timestamps().size() : 0;
    return data;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5;
}

// The same recordings replayed with 1, 2 and 8 workers must store the same
// values bit for bit: the hash of everything stored, per recording.
void BM_ReplayIdentity(benchmark::State& state) {
    const auto path = bench_file("store_replay_identity.bin");
    std::string label;
    for (auto _ : state) {
        label.clear();
        for (std::uint32_t r = 0; r < 4; ++r) {
            synthetic::RecordingOptions options;
            options.duration_s = bench::smoke_or(20.0, 1.0);
            options.seed = 7 + r;
            options.noise = 0.01 + 0.05 * r;
            options.echo_amplitude = 0.2 * r;
            options.far_m = 3.0 + 20.0 * r;
            auto recording = synthetic::make_synthetic_recording(options);
            if (r == 3) {  // refused frames, and one timestamp more than frames
                for (std::size_t k = 0; k < recording.frames.size(); k += 7) {
                    recording.frames[k] = std::vector<std::uint8_t>(100, 0xAB);
                }
                recording.timestamps.push_back({99, 0});
            }
            if (!write_recording(recording, path)) {
                state.SkipWithError("cannot write the recording");
                return;
            }
            std::optional<std::uint64_t> first;
            for (const std::size_t workers : {1, 2, 8}) {
                Load l;
                const std::uint64_t h = hash_of(*load(path, workers, l));
                if (first && h != *first) {
                    state.SkipWithError("a parallel replay stored other values");
                    return;
                }
                first = h;
            }
            label += (label.empty() ? "" : " ") + hex(*first);
        }
    }
    std::filesystem::remove(path);
    state.SetLabel(label);
}
BENCHMARK(BM_ReplayIdentity)->Iterations(1)->Unit(benchmark::kMillisecond);

// One hour at 60 measurements per second, loaded with 1, 2 and 8 workers in
// turn (the order rotating from round to round), each load starting on
// memory returned to the system. Ratios are per round, against the load
// with one worker, which is the plain replay. The timed loads leave the
// heap uncounted: every allocation's count is a contended atomic, which
// would slow the workers of a parallel load, and only them; one counted
// load per worker count before gives the peak and the hash.
void BM_LoadHour(benchmark::State& state) {
    const auto path = bench_file("store_replay_hour.bin");
    if (!write_recording(recording_of(bench::smoke_or<std::size_t>(216'000, 600)), path)) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    const std::array<std::size_t, 3> worker_counts = {1, 2, 8};
    std::array<std::vector<double>, 3> seconds;
    std::array<double, 3> peak_over_store{};
    std::array<std::uint64_t, 3> hashes{};
    std::size_t recorded = 0;
    double store_mib = 0.0;
    for (std::size_t w = 0; w < worker_counts.size(); ++w) {
        malloc_trim(0);
        Load l;
        const auto data = load(path, worker_counts[w], l);
        peak_over_store[w] = static_cast<double>(l.peak) / static_cast<double>(l.held);
        recorded = l.recorded;
        store_mib = static_cast<double>(l.held) / (1 << 20);
        hashes[w] = hash_of(*data);
    }
    const std::size_t heap_before = test_support::heap_bytes_now();
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < worker_counts.size(); ++i) {
            const std::size_t w = (i + round) % worker_counts.size();
            malloc_trim(0);
            const test_support::UncountedHeap uncounted;
            Load l;
            const auto data = load(path, worker_counts[w], l);
            seconds[w].push_back(l.seconds);
        }
        ++round;
    }
    std::filesystem::remove(path);
    if (test_support::heap_bytes_now() != heap_before) {
        state.SkipWithError("the heap count drifted while paused");
        return;
    }
    if (hashes[1] != hashes[0] || hashes[2] != hashes[0]) {
        state.SkipWithError("a parallel replay stored other values");
        return;
    }
    state.SetLabel("hash " + hex(hashes[0]));
    state.counters["frames"] = static_cast<double>(recorded);
    state.counters["store_MiB"] = store_mib;
    for (std::size_t w = 0; w < worker_counts.size(); ++w) {
        const std::string n = std::to_string(worker_counts[w]);
        state.counters["s_per_hour_" + n + "_min"] = *std::min_element(seconds[w].begin(), seconds[w].end());
        state.counters["s_per_hour_" + n + "_median"] = median(seconds[w]);
        state.counters["peak_over_store_" + n] = peak_over_store[w];
        if (w > 0) {
            std::vector<double> speedup;
            for (std::size_t r = 0; r < seconds[w].size(); ++r) {
                speedup.push_back(seconds[0][r] / seconds[w][r]);
            }
            state.counters["speedup_" + n + "_min"] = *std::min_element(speedup.begin(), speedup.end());
            state.counters["speedup_" + n + "_median"] = median(speedup);
        }
    }
}
BENCHMARK(BM_LoadHour)->Iterations(bench::smoke_or(5, 1))->Unit(benchmark::kSecond);

// What the machine allows: the first write to each page of 512 MiB of fresh
// memory, shared out over `threads`. A load writes its store (about 3 GiB
// an hour) into fresh pages too, so where these writes are slow and scale
// little with threads, so does the load.
void BM_FreshPageWrites(benchmark::State& state) {
    const std::size_t bytes = bench::smoke_or(std::size_t{512} << 20, std::size_t{8} << 20);
    constexpr std::size_t page = 4096;
    const auto threads = static_cast<std::size_t>(state.range(0));
    double seconds = 0.0;
    for (auto _ : state) {
        const std::unique_ptr<char[]> memory(new char[bytes]);  // not written: fresh pages
        char* const p = memory.get();
        const auto start = std::chrono::steady_clock::now();
        {
            std::vector<std::jthread> writers;
            for (std::size_t t = 0; t < threads; ++t) {
                writers.emplace_back([=] {
                    for (std::size_t o = bytes / threads * t; o < bytes / threads * (t + 1); o += page) {
                        p[o] = 1;
                    }
                });
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(p[bytes / 2]);
        state.SetIterationTime(seconds);
    }
    state.counters["us_per_page"] = seconds * 1e6 / static_cast<double>(bytes / page);
}
BENCHMARK(BM_FreshPageWrites)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(8)
    ->Iterations(bench::smoke_or(3, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// warm: load once untimed and free it first, so that the timed load runs on
// memory that the process has touched already (first-touch page faults are
// most of the cost on some virtual machines). Runs last: it keeps freed
// memory in the process from then on.
void replay(benchmark::State& state, bool warm) {
    const auto path = bench_file("store_replay_bench.bin");
    const auto workers = static_cast<std::size_t>(state.range(1));
    std::size_t file_size = 0;
    if (!write_recording(recording_of(static_cast<std::size_t>(state.range(0))), path, &file_size)) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    if (warm) {
        // Keep freed heap memory in the process instead of trimming it, and
        // take even the largest arrays from the heap, not from fresh maps.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_MAX, 0);
        Load l;
        load(path, workers, l);
    }
    Load l;
    for (auto _ : state) {
        auto data = load(path, workers, l);
        state.SetIterationTime(l.seconds);
        state.PauseTiming();
        data.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);

    const double n = static_cast<double>(l.recorded);
    state.counters["frames"] = n;
    state.counters["frames_per_s"] = n / l.seconds;
    state.counters["file_MiB"] = static_cast<double>(file_size) / (1 << 20);
    state.counters["store_MiB"] = static_cast<double>(l.held) / (1 << 20);
    state.counters["store_B_per_meas"] = static_cast<double>(l.held) / n;
    state.counters["heap_held_MiB"] = static_cast<double>(l.held_heap) / (1 << 20);
    state.counters["heap_peak_MiB"] = static_cast<double>(l.peak) / (1 << 20);
    state.counters["peak_over_store"] = static_cast<double>(l.peak) / static_cast<double>(l.held);
    state.counters["peak_over_heap_held"] = static_cast<double>(l.peak) / static_cast<double>(l.held_heap);
    state.counters["VmHWM_MiB"] = static_cast<double>(vm_hwm_kib()) / 1024.0;
}

void BM_ReplayRecording(benchmark::State& state) {
    replay(state, false);
}
void BM_ReplayRecordingWarm(benchmark::State& state) {
    replay(state, true);
}

// Six minutes at 60 measurements per second, with one worker and with eight.
void six_minutes(benchmark::internal::Benchmark* b) {
    const std::int64_t frames = bench::smoke_or(21'600, 600);
    b->ArgNames({"frames", "workers"})->Args({frames, 1})->Args({frames, 8});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}
BENCHMARK(BM_ReplayRecording)->Apply(six_minutes);
BENCHMARK(BM_ReplayRecordingWarm)->Apply(six_minutes);

}  // namespace

BENCHMARK_MAIN();
