/*
 * Drives a SerialConnection against a pseudo-terminal: connect(i) starts a task that opens the
 * i-th listed port name, cuts the bytes read into frames ending at 0x00, and passes each frame
 * through a FrameHandler into a DeviceReceiver, with a repaint counter bumped per send. The
 * fixture builds the channel, handler and connection, and each test writes to the terminal's
 * master side. It then polls the receiver from the test thread. Teardown stops any running task
 * and waits for it to finish, so no task still holds the port when the fixture's members go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "log_capture.hpp"
#include "named_port_lister.hpp"
#include "process_cpu_time.hpp"
#include "pseudo_terminal.hpp"
#include "transport/runtime.hpp"
#include "transport/serial.hpp"

using namespace std::chrono_literals;
using transport::DeviceFrame;
using transport::testing::process_cpu_seconds;
using transport::testing::wait_until;
using Bytes = std::vector<std::uint8_t>;

namespace {

class SerialTaskTest : public ::testing::Test {
  protected:
    // May be called again to replace the fixture's port list. emplace destroys the old receiver
    // and connection before building the new ones.
    void start_connection(std::vector<std::string> names) {
        auto [sender, rx] = transport::make_device_channel(runtime->executor());
        receiver.emplace(std::move(rx));
        transport::FrameHandler handler(std::move(sender), [counter = repaints] { ++*counter; });
        connection.emplace(runtime->executor(), std::move(handler),
                           std::make_unique<transport::testing::NamedPortLister>(
                               std::make_shared<std::vector<std::string>>(std::move(names))));
        // Fills the list that connect(i) indexes. With one name, only index 0 is in range.
        connection->list_ports();
    }

    void SetUp() override { start_connection({pty.slave_name()}); }

    // Waiting here keeps the task from outliving the test that started it.
    void TearDown() override {
        if (connection && connection->running) {
            connection->disconnect();
            EXPECT_TRUE(wait_until([&] { return connection->running->task.is_finished(); }));
        }
    }

    // Drains the channel until `count` frames have come, or the time-out.
    std::vector<DeviceFrame> receive(std::size_t count) {
        // wait_until's time-out result is ignored: the caller checks the size it gets back.
        wait_until([&] {
            while (auto frame = receiver->try_receive()) {
                received.push_back(std::move(*frame));
            }
            return received.size() >= count;
        });
        // The result accumulates over calls, so a later receive(n) also returns the frames of
        // earlier calls.
        return received;
    }

    static std::vector<Bytes> bytes_of(const std::vector<DeviceFrame>& frames) {
        std::vector<Bytes> out;
        for (const auto& f : frames) {
            out.push_back(f.bytes);
        }
        return out;
    }

    bool running_task_finished() { return connection->running->task.is_finished(); }

    // Declared first, so it is built before the runtime and destroyed after every other member,
    // capturing log lines from start to teardown.
    transport::testing::LogCapture log;
    std::unique_ptr<transport::Runtime> runtime = std::move(*transport::build_runtime());
    transport::testing::PseudoTerminal pty;
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);
    std::optional<transport::DeviceReceiver> receiver;
    std::optional<transport::SerialConnection> connection;
    std::vector<DeviceFrame> received;
};

TEST_F(SerialTaskTest, AssemblesAFrameThatArrivesInPieces) {
    ASSERT_TRUE(connection->connect(0).has_value());
    const auto connected = std::chrono::steady_clock::now();
    pty.write({0x11, 0x22});
    std::this_thread::sleep_for(50ms);
    pty.write({0x33});
    std::this_thread::sleep_for(50ms);
    const auto last_piece = std::chrono::steady_clock::now();
    pty.write({0x44, 0x00});

    auto frames = receive(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, (Bytes{0x11, 0x22, 0x33, 0x44, 0x00}));
    // The two 50 ms sleeps put roughly 100 ms between the connect and the last piece. The stamp,
    // converted to nanoseconds, must be at least that span.
    const auto lower_bound =
        std::chrono::duration_cast<std::chrono::nanoseconds>(last_piece - connected).count();
    const auto stamped = static_cast<std::int64_t>(frames[0].timestamp.seconds) * 1'000'000'000 +
                         frames[0].timestamp.nanoseconds;
    EXPECT_GE(stamped, lower_bound);
    // One frame, one repaint.
    EXPECT_TRUE(wait_until([&] { return repaints->load() == 1; }));
}

TEST_F(SerialTaskTest, CutsEveryFrameOfOneWriteInOrder) {
    ASSERT_TRUE(connection->connect(0).has_value());
    // The double 0x00 yields a frame made of the delimiter alone, {0x00}.
    pty.write({0x01, 0x00, 0x02, 0x03, 0x00, 0x00, 0x04, 0x00});

    auto frames = receive(4);
    EXPECT_EQ(bytes_of(frames), (std::vector<Bytes>{{0x01, 0x00}, {0x02, 0x03, 0x00}, {0x00}, {0x04, 0x00}}));
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_LE(frames[i - 1].timestamp, frames[i].timestamp);
    }
}

TEST_F(SerialTaskTest, FirstFrameBeginsWithTheFirstByteReceived) {
    // The tail of a message that was on the line before the port opened.
    pty.write({0x09, 0x08, 0x00, 0x01, 0x02, 0x00});
    ASSERT_TRUE(connection->connect(0).has_value());

    EXPECT_EQ(bytes_of(receive(2)), (std::vector<Bytes>{{0x09, 0x08, 0x00}, {0x01, 0x02, 0x00}}));
}

TEST_F(SerialTaskTest, CancellationDiscardsTheHalfFrameBuffered) {
    ASSERT_TRUE(connection->connect(0).has_value());
    pty.write({0x05, 0x00, 0x01, 0x02, 0x03});
    ASSERT_EQ(bytes_of(receive(1)), (std::vector<Bytes>{{0x05, 0x00}}));

    connection->disconnect();
    // The old task has ended, and the unfinished 01 02 03 it buffered has gone with it.
    ASSERT_TRUE(wait_until([&] { return running_task_finished(); }));

    ASSERT_TRUE(connection->connect(0).has_value());
    pty.write({0x04, 0x00});
    auto frames = receive(2);
    // {0x05, 0x00} is the frame from before the disconnect, kept because receive accumulates.
    EXPECT_EQ(bytes_of(frames), (std::vector<Bytes>{{0x05, 0x00}, {0x04, 0x00}}));
}

TEST_F(SerialTaskTest, FullChannelHoldsTheTaskWithoutLosingFrames) {
    ASSERT_TRUE(connection->connect(0).has_value());
    std::vector<std::uint8_t> burst;
    for (std::uint8_t i = 1; i <= 15; ++i) {
        burst.push_back(i);
        burst.push_back(0x00);
    }
    pty.write(burst);

    // The channel takes ten frames, so the task is now held on the eleventh send.
    ASSERT_TRUE(wait_until([&] { return repaints->load() == 10; }));
    // If the task did not block, more repaints would show up during this pause.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(*repaints, 10) << "the task must wait while 10 frames are queued";

    // Draining makes room, and the held task delivers the rest in order.
    auto frames = receive(15);
    ASSERT_EQ(frames.size(), 15u);
    for (std::uint8_t i = 1; i <= 15; ++i) {
        EXPECT_EQ(frames[i - 1].bytes, (Bytes{i, 0x00}));
    }
    EXPECT_TRUE(wait_until([&] { return repaints->load() == 15; }));
}

TEST_F(SerialTaskTest, QuickConnectsOpenThePortOneAfterAnother) {
    transport::testing::OpenCloseWatch watch(pty.slave_name());
    ASSERT_TRUE(connection->connect(0).has_value());
    ASSERT_TRUE(connection->connect(0).has_value());
    ASSERT_TRUE(connection->connect(0).has_value());
    pty.write({0x07, 0x00});
    EXPECT_EQ(bytes_of(receive(1)), (std::vector<Bytes>{{0x07, 0x00}}));

    connection->disconnect();
    ASSERT_TRUE(wait_until([&] { return running_task_finished(); }));
    // Each connect replaces the running task, and each old task closes the port before the next
    // one opens it.
    EXPECT_EQ(watch.events(), "OCOCOC");
}

TEST_F(SerialTaskTest, ConnectBeyondTheListCancelsTheRunningTaskAndStartsNone) {
    transport::testing::OpenCloseWatch watch(pty.slave_name());
    ASSERT_TRUE(connection->connect(0).has_value());
    ASSERT_TRUE(wait_until([&] { return watch.events() == "O"; }));

    // Index 1 is past the one-name list, so the connect fails and reports the index.
    auto failed = connection->connect(1);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().port_index, 1u);
    // The old task stays recorded in `running` even though it is being cancelled.
    ASSERT_TRUE(connection->running.has_value());
    ASSERT_TRUE(wait_until([&] { return running_task_finished(); }));
    EXPECT_EQ(watch.events(), "OC");
}

TEST_F(SerialTaskTest, VanishedPortIsLoggedAndEndsTheTask) {
    // The fixture's terminal is not used here; the only listed name does not exist.
    start_connection({"/dev/orvalet-no-such-port"});
    ASSERT_TRUE(connection->connect(0).has_value());
    ASSERT_TRUE(wait_until([&] { return running_task_finished(); }));
    EXPECT_TRUE(log.contains(std::string("E Failed to open serial port /dev/orvalet-no-such-port: ") +
                             std::strerror(ENOENT)))
        << ::testing::PrintToString(log.lines());
    // The window redraws once more, so its controls show the task ended.
    EXPECT_TRUE(wait_until([&] { return repaints->load() == 1; }));
}

TEST_F(SerialTaskTest, EndOfDataDeliversTheRestOnceAndThenWaitsQuietly) {
    ASSERT_TRUE(connection->connect(0).has_value());
    // Eleven frames and the start of a twelfth: the task queues ten and waits
    // to send the eleventh with the rest in its buffer, so no read of it waits
    // as the line hangs up (such a read may report an error instead), and its
    // next read reports the end of the data.
    std::vector<Bytes> expected;
    Bytes bytes;
    for (std::uint8_t i = 1; i <= 11; ++i) {
        expected.push_back({i, 0x00});
        bytes.insert(bytes.end(), {i, 0x00});
    }
    expected.push_back({0x0C, 0x0D});
    bytes.insert(bytes.end(), {0x0C, 0x0D});
    pty.write(bytes);
    // Every byte has been read off the terminal before the hang-up, so the trailing {0x0C, 0x0D}
    // lies in the task's buffer.
    ASSERT_TRUE(wait_until([&] { return repaints->load() == 10 && pty.unread_bytes() == 0; }));
    pty.close_master();

    // The bytes after the last 0x00 come as a frame of their own.
    EXPECT_EQ(bytes_of(receive(12)), expected);

    // From now on every read reports the end of data: no empty frames, no busy loop.
    const double cpu_before = process_cpu_seconds();
    std::this_thread::sleep_for(500ms);
    const double cpu_used = process_cpu_seconds() - cpu_before;
    EXPECT_FALSE(receiver->try_receive().has_value());
    EXPECT_EQ(*repaints, 12);
    EXPECT_LT(cpu_used, 0.25);
    // End of data does not end the task; only the disconnect below does.
    EXPECT_FALSE(running_task_finished());

    connection->disconnect();
    EXPECT_TRUE(wait_until([&] { return running_task_finished(); }));
}

TEST_F(SerialTaskTest, RuntimeShutdownReleasesAReadingTaskSilentlyAndClosesThePort) {
    transport::testing::OpenCloseWatch watch(pty.slave_name());
    ASSERT_TRUE(connection->connect(0).has_value());
    pty.write({0x01, 0x00, 0x02});
    ASSERT_EQ(receive(1).size(), 1u);
    // The window closes while the task waits for the rest of a frame; the
    // runtime goes before the task has anything to send.
    const transport::TaskHandle task = connection->running->task;
    // Connection, receiver, then runtime. Destroying the runtime destroys the waiting task, which
    // closes the port.
    connection.reset();
    receiver.reset();
    runtime.reset();
    EXPECT_TRUE(task.is_finished());
    EXPECT_EQ(watch.events(), "OC");
    // Releasing a task at shutdown must log no error.
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(line.starts_with("E ")) << line;
    }
}

TEST_F(SerialTaskTest, SendFailureOnceTheWindowIsGoneEndsTheTask) {
    ASSERT_TRUE(connection->connect(0).has_value());
    // With the receiver gone before any data, the first send fails and the task ends.
    receiver.reset();
    pty.write({0x01, 0x00});
    ASSERT_TRUE(wait_until([&] { return running_task_finished(); }));
    EXPECT_TRUE(log.contains("E Sending data failed with error: SendError { .. }"))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(wait_until([&] { return repaints->load() == 2; })) << "one for the frame, one for the end";
}

}  // namespace
