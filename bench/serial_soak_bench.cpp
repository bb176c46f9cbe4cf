// Soak of the device link: frames of 1.5 KB written to a pseudo-terminal at
// the device's pace (921600 baud, 10 bits per byte), drained the way the
// window does (once per 16 ms GUI frame, without waiting). Reports lost
// frames, order errors and the serial task's CPU time per second of traffic,
// against a plain blocking read loop that takes the same traffic from a
// pseudo-terminal of its own at the same time (task_per_loop is the ratio).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>

#include "pseudo_terminal.hpp"
#include "smoke_run.hpp"
#include "test_support/named_port_lister.hpp"
#include "transport/runtime.hpp"
#include "transport/serial.hpp"

namespace {

using transport::testing::PseudoTerminal;

constexpr std::size_t frame_size = 1500;  // delimiter included
constexpr double line_bytes_per_second = 921600.0 / 10.0;

double cpu_seconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// Counts the frames that arrive, whole and in order.
struct FrameCheck {
    std::uint32_t received = 0;
    std::uint32_t order_errors = 0;
    std::uint32_t bad_frames = 0;
    std::uint32_t next = 0;

    void add(std::span<const std::uint8_t> bytes) {
        if (bytes.size() != frame_size || bytes.back() != 0) {
            ++bad_frames;
            return;
        }
        std::uint32_t index = 0;
        for (std::size_t i = 4; i-- > 0;) {
            index = index * 255 + (bytes[i] - 1u);
        }
        if (index != next) {
            ++order_errors;
        }
        next = index + 1;
        ++received;
    }
};

// Writes `frames` frames to the pseudo-terminal at the line's pace, from a
// thread of its own; its CPU time is not the reader's.
class PacedDevice {
  public:
    explicit PacedDevice(std::uint32_t frames) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            auto f = make_frame(i);
            stream_.insert(stream_.end(), f.begin(), f.end());
        }
    }
    PacedDevice(const PacedDevice&) = delete;
    PacedDevice& operator=(const PacedDevice&) = delete;

    void start(PseudoTerminal& pty) {
        thread_ = std::thread([this, &pty] { run(pty); });
    }
    double traffic_seconds() const { return static_cast<double>(stream_.size()) / line_bytes_per_second; }

    // Waits until everything is written; the writer's CPU seconds.
    double join() {
        thread_.join();
        return cpu_;
    }

  private:
    void run(PseudoTerminal& pty) {
        const auto begin = std::chrono::steady_clock::now();
        std::size_t written = 0;
        while (written < stream_.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto due = std::min(stream_.size(),
                                      static_cast<std::size_t>(seconds_since(begin) * line_bytes_per_second));
            if (due > written) {
                pty.write(std::span(stream_.data() + written, due - written));
                written = due;
            }
        }
        cpu_ = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    }

    std::vector<std::uint8_t> stream_;
    double cpu_ = 0.0;
    std::thread thread_;
};

struct Traffic {
    FrameCheck check;
    double wall_seconds = 0.0;
    double reader_cpu_seconds = 0.0;
};

// The baseline: this thread reads the line with blocking reads of up to 8192
// bytes and cuts the frames at their 0x00, nothing else.
Traffic blocking_read_loop(PseudoTerminal& pty, PacedDevice& device, std::uint32_t frames) {
    const int fd = ::open(pty.slave_name().c_str(), O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        throw std::runtime_error(std::string("open: ") + std::strerror(errno));
    }
    std::vector<std::uint8_t> buffer(8192);
    std::vector<std::uint8_t> frame;
    Traffic traffic;
    const double cpu_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto started = std::chrono::steady_clock::now();
    device.start(pty);
    while (traffic.check.received + traffic.check.bad_frames < frames) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        for (std::span<const std::uint8_t> rest(buffer.data(), static_cast<std::size_t>(n)); !rest.empty();) {
            const auto* zero = static_cast<const std::uint8_t*>(std::memchr(rest.data(), 0, rest.size()));
            const std::size_t take =
                zero != nullptr ? static_cast<std::size_t>(zero - rest.data()) + 1 : rest.size();
            frame.insert(frame.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take));
            rest = rest.subspan(take);
            if (zero != nullptr) {
                traffic.check.add(frame);
                frame.clear();
            }
        }
    }
    traffic.wall_seconds = seconds_since(started);
    traffic.reader_cpu_seconds = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu_before;
    ::close(fd);
    return traffic;
}

// The serial task on a runtime with `workers` threads, drained every 16 ms,
// while the blocking read loop takes the same traffic from a line of its own
// at the same time, so that the load of the machine weighs on both alike.
// The task's CPU time is the whole process's minus that of every other thread.
void BM_SerialSoak(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    // 0: one worker per logical processor, as the application builds it.
    const std::optional<std::size_t> workers =
        state.range(1) == 0 ? std::nullopt : std::optional<std::size_t>(state.range(1));
    for (auto _ : state) {
        PseudoTerminal task_line;
        PseudoTerminal loop_line;
        PacedDevice task_device(frames);
        PacedDevice loop_device(frames);
        auto runtime = std::move(*transport::build_runtime(workers));
        auto [sender, receiver] = transport::make_device_channel(runtime->executor());
        transport::SerialConnection connection(
            runtime->executor(), transport::FrameHandler(std::move(sender), [] {}),
            std::make_unique<test_support::NamedPortLister>(
                std::make_shared<std::vector<std::string>>(std::vector{task_line.slave_name()})));
        connection.list_ports();

        const double process_cpu_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double main_cpu_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        Traffic loop;
        std::thread loop_reader([&] { loop = blocking_read_loop(loop_line, loop_device, frames); });

        Traffic task;
        const auto started = std::chrono::steady_clock::now();
        if (!connection.connect(0)) {
            state.SkipWithError("connect failed");
        }
        task_device.start(task_line);
        const double give_up = task_device.traffic_seconds() + 30.0;
        while (task.check.received + task.check.bad_frames < frames && seconds_since(started) < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            while (auto frame = receiver.try_receive()) {
                task.check.add(frame->bytes);
            }
        }
        task.wall_seconds = seconds_since(started);
        const double main_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main_cpu_before;
        loop_reader.join();
        const double others = main_cpu + loop.reader_cpu_seconds + task_device.join() + loop_device.join();
        task.reader_cpu_seconds = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_cpu_before - others;

        connection.disconnect();
        while (!connection.running->task.is_finished()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        const double task_pct = 100.0 * task.reader_cpu_seconds / task.wall_seconds;
        const double loop_pct = 100.0 * loop.reader_cpu_seconds / loop.wall_seconds;
        state.SetIterationTime(task.wall_seconds);
        state.counters["frames"] = frames;
        state.counters["workers"] =
            static_cast<double>(workers.value_or(std::max(1u, std::thread::hardware_concurrency())));
        state.counters["frames_lost"] = frames - task.check.received;
        state.counters["bad_frames"] = task.check.bad_frames;
        state.counters["order_errors"] = task.check.order_errors;
        state.counters["loop_frames_lost"] = frames - loop.check.received;
        state.counters["task_cpu_pct"] = task_pct;
        state.counters["loop_cpu_pct"] = loop_pct;
        state.counters["task_per_loop"] = task_pct / loop_pct;
    }
}

BENCHMARK(BM_SerialSoak)
    ->Args({bench::smoke_or(1000, 20), 0})
    ->Args({bench::smoke_or(1000, 20), 1})
    ->Args({bench::smoke_or(10000, 40), 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
