// Faults of the serial link through a pseudo-terminal: the device going away
// in the middle of a frame, a window that drains nothing for seconds, Stop and
// Start in a tight loop, a frame of several MiB, and endless bytes without a
// 0x00. Nothing may arrive twice or out of order, no task may still hold the
// port when its successor opens it, and no core may spin while the link waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

// GCC inlines the counting allocator's operator delete and takes the step
// back to its size header and the free() of a block that its operator new
// malloc()ed for faults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Warray-bounds"
#include "../../vesk-processing/tests/support/allocation_peak.hpp"
#pragma GCC diagnostic pop
#include "log_capture.hpp"
#include "named_port_lister.hpp"
#include "process_cpu_time.hpp"
#include "pseudo_terminal.hpp"
#include "transport/runtime.hpp"
#include "transport/serial.hpp"

using namespace std::chrono_literals;
using transport::DeviceFrame;
using transport::testing::process_cpu_seconds;
using transport::testing::PseudoTerminal;
using transport::testing::wait_until;
using Bytes = std::vector<std::uint8_t>;

namespace {

// CPU time of the whole process over `window` of waiting: far below one core
// unless something spins. Generous, for slow sanitizer builds.
double cpu_over(std::chrono::milliseconds window) {
    const double before = process_cpu_seconds();
    std::this_thread::sleep_for(window);
    return process_cpu_seconds() - before;
}

// Frame k of the device: a marker, three digits that are never zero, the delimiter.
constexpr std::uint8_t marker = 0xA5;
constexpr std::size_t frame_size = 5;

Bytes numbered_frame(std::uint32_t k) {
    return {marker, static_cast<std::uint8_t>(1 + k % 255), static_cast<std::uint8_t>(1 + k / 255 % 255),
            static_cast<std::uint8_t>(1 + k / 65025 % 255), 0x00};
}

Bytes numbered_frames(std::uint32_t from, std::uint32_t to) {
    Bytes out;
    for (std::uint32_t k = from; k < to; ++k) {
        const auto f = numbered_frame(k);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// The number of a whole numbered frame, or -1 for a piece of one.
long number_of(const Bytes& f) {
    if (f.size() != frame_size || f[0] != marker || f[4] != 0x00 || f[1] == 0 || f[2] == 0 || f[3] == 0) {
        return -1;
    }
    return (f[1] - 1) + 255L * (f[2] - 1) + 65025L * (f[3] - 1);
}

class SerialFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        names->push_back(pty->slave_name());
        auto [sender, rx] = transport::make_device_channel(runtime->executor());
        receiver.emplace(std::move(rx));
        transport::FrameHandler handler(std::move(sender), [counter = repaints] { ++*counter; });
        connection.emplace(runtime->executor(), std::move(handler),
                           std::make_unique<transport::testing::NamedPortLister>(names));
        connection->list_ports();
    }

    void TearDown() override {
        if (connection && connection->running) {
            connection->disconnect();
            EXPECT_TRUE(wait_until([&] { return connection->running->task.is_finished(); }));
        }
    }

    void drain() {
        while (auto frame = receiver->try_receive()) {
            received.push_back(std::move(frame->bytes));
        }
    }

    // Drains like a window that redraws all the time, until `done` holds.
    bool receive_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            drain();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(100us);
        }
    }

    bool receive(std::size_t count, std::chrono::milliseconds timeout = 20s) {
        return receive_until([&] { return received.size() >= count; }, timeout);
    }

    bool running_task_finished() { return connection->running->task.is_finished(); }

    transport::testing::LogCapture log;
    std::unique_ptr<transport::Runtime> runtime = std::move(*transport::build_runtime());
    std::unique_ptr<PseudoTerminal> pty = std::make_unique<PseudoTerminal>();
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);
    std::optional<transport::DeviceReceiver> receiver;
    std::optional<transport::SerialConnection> connection;
    std::vector<Bytes> received;
};

TEST_F(SerialFaultTest, DeviceGoneInTheMiddleOfAFrameAndBack) {
    ASSERT_TRUE(connection->connect(0).has_value());
    auto bytes = numbered_frames(0, 5);
    const Bytes rest{marker, 0x07};  // the device goes away after two bytes of frame 5
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    pty->write(bytes);
    ASSERT_TRUE(receive(5));
    transport::testing::OpenCloseWatch old_line(pty->slave_name());
    pty->close_master();

    // The read that waits as the line hangs up reports either the end of the
    // data, which delivers the two bytes once as the rest, or a read error,
    // which discards them. Either way the dead line then gives nothing and
    // costs nothing, and the task goes on until it is stopped.
    EXPECT_LT(cpu_over(1s), 0.3);
    EXPECT_FALSE(running_task_finished());

    // The device comes back on a new line; "Scan" and "Start" again.
    auto back = std::make_unique<PseudoTerminal>();
    transport::testing::OpenCloseWatch new_line(back->slave_name());
    *names = {back->slave_name()};
    connection->list_ports();
    ASSERT_TRUE(connection->connect(0).has_value());
    back->write(numbered_frames(5, 10));
    // The new task opens the line only after the old one has ended, so
    // whatever the old task delivers comes before the new line's frames.
    ASSERT_TRUE(receive_until([&] { return !received.empty() && number_of(received.back()) == 9; }));
    EXPECT_EQ(old_line.events(), "C") << "the old task closes the dead line";
    EXPECT_EQ(new_line.events(), "O");

    std::vector<Bytes> expected;
    for (std::uint32_t k = 0; k < 10; ++k) {
        if (k == 5 && received.size() == 11) {
            expected.push_back(rest);  // the end of the data
        }
        expected.push_back(numbered_frame(k));
    }
    EXPECT_EQ(received, expected);
    EXPECT_LT(cpu_over(500ms), 0.3);
    drain();
    EXPECT_EQ(received.size(), expected.size()) << "nothing twice";
}

TEST_F(SerialFaultTest, StalledWindowLosesNothingWhileTheDeviceKeepsSending) {
    ASSERT_TRUE(connection->connect(0).has_value());
    // Far more than the channel, the reader's buffer and the line hold.
    constexpr std::uint32_t total = 60'000;
    std::atomic<std::uint32_t> written{0};
    std::thread device([&] {
        for (std::uint32_t k = 0; k < total; k += 100) {
            pty->write(numbered_frames(k, k + 100));
            written = k + 100;
        }
    });

    // Nothing is drained for five seconds: the task waits with 10 frames queued.
    ASSERT_TRUE(wait_until([&] { return repaints->load() >= 10; }));
    const double cpu = cpu_over(5s);
    EXPECT_EQ(repaints->load(), 10) << "the task waits while 10 frames are queued";
    EXPECT_LT(written.load(), total) << "the device is held back by the line";
    EXPECT_LT(cpu, 1.0) << "waiting for room must not spin";

    ASSERT_TRUE(receive(total, 120s));
    device.join();
    ASSERT_EQ(received.size(), total);
    for (std::uint32_t k = 0; k < total; ++k) {
        ASSERT_EQ(number_of(received[k]), static_cast<long>(k)) << "frame " << k;
    }
}

TEST_F(SerialFaultTest, StopAndStartInATightLoop) {
    transport::testing::OpenCloseWatch watch(pty->slave_name());
    std::atomic<bool> sending{true};
    std::atomic<bool> device_done{false};
    std::thread device([&] {
        for (std::uint32_t k = 0; sending; k += 20) {
            pty->write(numbered_frames(k, k + 20));
            std::this_thread::sleep_for(1ms);
        }
        device_done = true;
    });

    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(connection->connect(0).has_value());
        if (i % 3 == 0) {
            std::this_thread::yield();
        }
        connection->disconnect();
        drain();
    }
    // The last Start still delivers.
    ASSERT_TRUE(connection->connect(0).has_value());
    const std::size_t before = received.size();
    EXPECT_TRUE(receive(before + 50));
    connection->disconnect();
    // A task waiting for room in a full channel sees the Stop only after that send.
    ASSERT_TRUE(wait_until([&] {
        drain();
        return running_task_finished();
    }));
    // With nobody reading, the device's write may wait for room on the line for good.
    sending = false;
    ASSERT_TRUE(wait_until([&] {
        pty->discard_unread();
        return device_done.load();
    }));
    device.join();
    drain();

    // Whole frames come in order and once; pieces of frames cut by a Stop may come too.
    long last = -1;
    std::size_t whole = 0;
    for (const auto& f : received) {
        const long k = number_of(f);
        if (k >= 0) {
            EXPECT_GT(k, last) << "frame " << k << " after " << last;
            last = k;
            ++whole;
        } else {
            EXPECT_LT(f.size(), frame_size);
        }
    }
    EXPECT_GE(whole, 50u);

    // Each task closed the port before the next one opened it.
    EXPECT_TRUE(wait_until([&] { return std::regex_match(watch.events(), std::regex("(OC)*")); }, 5s))
        << watch.events();
    EXPECT_FALSE(watch.events().empty());
    EXPECT_LT(cpu_over(1s), 0.3) << "no task left spinning";
}

TEST_F(SerialFaultTest, FrameOfSeveralMebibytesWithoutZeroByteCostsMemoryInProportion) {
    constexpr std::size_t size = 6 * 1024 * 1024;
    Bytes bytes(size, 0x5A);
    bytes.push_back(0x00);
    ASSERT_TRUE(connection->connect(0).has_value());

    const allocation_peak::Window window;
    std::thread device([&] { pty->write(bytes); });
    ASSERT_TRUE(receive(1, 60s));
    device.join();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), size + 1);
    EXPECT_EQ(received[0], bytes);
    // The frame itself, and a growable buffer's spare room and copy while it grows.
    EXPECT_LT(window.peak_bytes(), 4 * size);
}

TEST_F(SerialFaultTest, EndlessBytesWithoutZeroAreDiscardedAndTheFramesAfterThemArrive) {
    // A small limit keeps the stream short; the default one lets the frame of
    // several MiB above through.
    constexpr std::size_t limit = 64 * 1024;
    connection->max_frame_bytes = limit;
    const Bytes junk(40 * limit, 0x5A);
    Bytes stream;
    for (std::uint32_t k : {3u, 6u}) {
        stream.insert(stream.end(), junk.begin(), junk.end());
        stream.push_back(0x00);
        const Bytes after = numbered_frames(k, k + 3);
        stream.insert(stream.end(), after.begin(), after.end());
    }
    ASSERT_TRUE(connection->connect(0).has_value());
    pty->write(numbered_frames(0, 3));
    ASSERT_TRUE(receive(3));

    const allocation_peak::Window window;
    std::thread device([&] { pty->write(stream); });
    ASSERT_TRUE(receive(9, 60s));
    device.join();
    // The frame buffer at its limit, the copy while it grows, the reader's buffer.
    EXPECT_LT(window.peak_bytes(), 3 * limit);
    drain();
    ASSERT_EQ(received.size(), 9u);
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(number_of(received[i]), static_cast<long>(i));
    }
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "W Discarding a frame longer than 65536 bytes, up to its next 0x00"),
              2)
        << ::testing::PrintToString(lines);
}

}  // namespace
