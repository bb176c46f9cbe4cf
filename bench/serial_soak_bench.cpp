// Soak of the device link: frames of 1.5 KB written to a pseudo-terminal at
// the device's pace (921600 baud, 10 bits per byte), drained the way the
// window does (once per 16 ms GUI frame, without waiting). Reports lost
// frames, order errors and the runtime's CPU time per second of traffic.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "pseudo_terminal.hpp"
#include "transport/runtime.hpp"
#include "transport/serial.hpp"

namespace {

constexpr std::size_t frame_size = 1500;  // delimiter included
constexpr double line_bytes_per_second = 921600.0 / 10.0;

class OnePortLister final : public transport::PortLister {
  public:
    explicit OnePortLister(std::string name) : name_(std::move(name)) {}
    transport::ListResult list() override {
        return std::vector<transport::PortRecord>{{name_, transport::UsbPortInfo{1, 1, {}, {}, {}}}};
    }

  private:
    std::string name_;
};

double cpu_seconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Frame `index`: its number in four non-zero digits, a non-zero filler, 0x00.
std::vector<std::uint8_t> make_frame(std::uint32_t index) {
    std::vector<std::uint8_t> frame(frame_size);
    std::uint32_t rest = index;
    for (std::size_t i = 0; i < 4; ++i) {
        frame[i] = static_cast<std::uint8_t>(rest % 255 + 1);
        rest /= 255;
    }
    for (std::size_t i = 4; i + 1 < frame_size; ++i) {
        frame[i] = static_cast<std::uint8_t>((i + index) % 255 + 1);
    }
    frame.back() = 0x00;
    return frame;
}

std::uint32_t frame_index(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t index = 0;
    for (std::size_t i = 4; i-- > 0;) {
        index = index * 255 + (bytes[i] - 1u);
    }
    return index;
}

void BM_SerialSoak(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    // 0: one worker per logical processor, as the application builds it.
    const std::optional<std::size_t> workers =
        state.range(1) == 0 ? std::nullopt : std::optional<std::size_t>(state.range(1));
    for (auto _ : state) {
        auto runtime = std::move(*transport::build_runtime(workers));
        transport::testing::PseudoTerminal pty;
        auto [sender, receiver] = transport::make_device_channel(runtime->executor());
        transport::SerialConnection connection(runtime->executor(),
                                               transport::FrameHandler(std::move(sender), [] {}),
                                               std::make_unique<OnePortLister>(pty.slave_name()));
        connection.list_ports();

        const double process_cpu_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double main_cpu_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        const auto started = std::chrono::steady_clock::now();
        if (!connection.connect(0)) {
            state.SkipWithError("connect failed");
            return;
        }

        std::atomic<double> writer_cpu{0.0};
        std::thread writer([&] {
            std::vector<std::uint8_t> stream;
            stream.reserve(static_cast<std::size_t>(frames) * frame_size);
            for (std::uint32_t i = 0; i < frames; ++i) {
                auto f = make_frame(i);
                stream.insert(stream.end(), f.begin(), f.end());
            }
            const auto begin = std::chrono::steady_clock::now();
            std::size_t written = 0;
            while (written < stream.size()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                const auto due =
                    std::min(stream.size(), static_cast<std::size_t>(elapsed * line_bytes_per_second));
                if (due > written) {
                    pty.write(std::span(stream.data() + written, due - written));
                    written = due;
                }
            }
            writer_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        });

        std::uint32_t received = 0;
        std::uint32_t order_errors = 0;
        std::uint32_t bad_frames = 0;
        std::uint32_t next = 0;
        const auto give_up =
            started + std::chrono::duration<double>(frames * frame_size / line_bytes_per_second + 30.0);
        while (received < frames && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            while (auto frame = receiver.try_receive()) {
                if (frame->bytes.size() != frame_size || frame->bytes.back() != 0) {
                    ++bad_frames;
                    continue;
                }
                const std::uint32_t index = frame_index(frame->bytes);
                if (index != next) {
                    ++order_errors;
                }
                next = index + 1;
                ++received;
            }
        }
        writer.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double main_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main_cpu_before;
        const double runtime_cpu =
            cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_cpu_before - main_cpu - writer_cpu.load();

        connection.disconnect();
        while (!connection.running->task.is_finished()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        state.SetIterationTime(wall);
        state.counters["frames"] = frames;
        state.counters["workers"] = static_cast<double>(runtime->worker_count());
        state.counters["frames_lost"] = frames - received;
        state.counters["bad_frames"] = bad_frames;
        state.counters["order_errors"] = order_errors;
        state.counters["traffic_s"] = wall;
        state.counters["task_cpu_pct"] = 100.0 * runtime_cpu / wall;
    }
}

BENCHMARK(BM_SerialSoak)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
