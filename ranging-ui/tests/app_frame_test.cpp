/*
 * Checks how the application turns device frames and recorded distances into what it shows. Frames
 * go in through the connection's frame handler on the harness runtime, as the serial task would
 * send them, but reach the store only when the GUI draws its next frame. One test expects ten
 * queued frames to request ten repaints, and then expects one frame to record them all in order. A
 * case table drives the status-text function over stores filled with analysis results. A last test
 * checks which refused frames print a decode error on standard output.
 */
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <vector>

#include "app_fixture.hpp"
#include "app_test_support.hpp"
#include "pseudo_terminal.hpp"
#include "test_support/wait_until.hpp"
#include "transport/frame_handler.hpp"
#include "vesk/envelope/writer.hpp"

namespace ranging_ui::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::wait_until;

// Queues the frames on the device channel the way the serial task does, and
// waits until every send has completed.
void queue_frames(AppHarness& h, std::vector<transport::DeviceFrame> frames) {
    auto handler = h.app().connection.frame_handler;
    // The coroutine takes the handler and frames by value, so it owns them while this thread only
    // waits for it to finish.
    auto task = [](transport::FrameHandler handler,
                   std::vector<transport::DeviceFrame> frames) -> boost::asio::awaitable<void> {
        for (auto& frame : frames) {
            // Each send is awaited before the next starts, so the frames queue in the order given.
            co_await handler(std::move(frame));
        }
    };
    auto handle = h.runtime().spawn(task(std::move(handler), std::move(frames)));
    ASSERT_TRUE(wait_until([&] { return handle.is_finished(); }));
}

TEST(AppFrame, StatusTexts) {
    struct Case {
        std::vector<double> distances;  // recorded: the status shows their running medians
        std::optional<std::size_t> cir_index;
        bool pinned;
        std::string distance;
        std::optional<ImColor> colour;
        std::string info;
    };
    const ImColor green(144, 238, 144, 255);
    const ImColor red(255, 128, 128, 255);
    // Distances 1.0 and -2.0 have the median -0.5, shown as "-0.50 m". A CIR index past the
    // recorded count (3 with one entry) gives "Not connected". In this table, green goes with the
    // latest distance and red with one chosen by a CIR index.
    const std::vector<Case> cases = {
        {{}, std::nullopt, false, "Not connected", std::nullopt, "Version 1.1.0"},
        {{1.0, -2.0}, std::nullopt, false, "Distance: -0.50 m", green, "Version 1.1.0"},
        {{1.234, -0.5}, 0, false, "Distance: 1.23 m", red, "Version 1.1.0"},
        {{1.0}, 3, false, "Not connected", std::nullopt, "Version 1.1.0"},
        {{0, 1, 2, 3, 7.005, 7.005, 7.005, 7.005},
         7,
         true,
         "Distance: 7.00 m",
         red,
         "Version 1.1.0 - Pinned CIR distance index 7"},
        {{2.0}, std::nullopt, true, "Distance: 2.00 m", green, "Version 1.1.0"},
    };
    for (const Case& c : cases) {
        store::MeasurementData data(-0.5f, -5.0f);
        for (const double d : c.distances) {
            // Only the distance matters here, so the CIR is 1024 default samples.
            data.record({}, {}, store::analysis_of(d, std::vector<vesk::Complex>(1024)));
        }
        const auto texts = app::status_texts(data, c.cir_index, c.pinned);
        EXPECT_EQ(texts.distance, c.distance);
        EXPECT_EQ(texts.info, c.info);
        ASSERT_EQ(texts.colour.has_value(), c.colour.has_value()) << c.distance;
        if (c.colour) {
            EXPECT_EQ(static_cast<ImU32>(*texts.colour), static_cast<ImU32>(*c.colour));
        }
    }
}

TEST(AppFrame, TenQueuedFramesAreProcessedInOneUpdateInOrder) {
    AppHarness h;
    std::vector<transport::DeviceFrame> frames;
    for (std::uint32_t k = 0; k < 10; ++k) {
        // Frame k carries the spectrum for 1.0 + 0.25k; for k = 2 that is 1.5, and the store
        // should hold about 1.0 after the -0.5.
        frames.push_back({{k, 250'000'000}, device_bytes(spectrum_message(1.0 + 0.25 * k, k + 1))});
    }
    const auto repaints_before = h.gui().repaint_requests();
    queue_frames(h, std::move(frames));
    // Every completed send asks for exactly one repaint.
    EXPECT_EQ(h.gui().repaint_requests() - repaints_before, 10u);

    // The store is still empty until this frame takes in what was queued.
    h.gui().frame();
    const store::MeasurementData& data = h.app().data;
    ASSERT_EQ(data.timestamps().size(), 10u);
    for (std::uint32_t k = 0; k < 10; ++k) {
        EXPECT_EQ(data.timestamps()[k], (transport::FrameTimestamp{k, 250'000'000}));
        EXPECT_NEAR(data.raw_distances()[k], 1.0 + 0.25 * k - 0.5, 0.05);
    }
}

TEST(AppFrame, RefusedFramesPrintADecodeErrorAndBadCobsIsSilent) {
    AppHarness h;
    vesk::OneWaySpectrum one_way;
    one_way.base_frequency = vesk::Frequency{2.402e9f};
    one_way.frequency_step = vesk::Frequency{1.0e6f};
    auto one_way_bytes = vesk::write_one_way_spectrum(one_way, true);
    ASSERT_TRUE(one_way_bytes.has_value());
    // The trailing zero delimits the frame, so it reaches the decoder, which refuses the message.
    one_way_bytes->push_back(0x00);

    std::vector<transport::DeviceFrame> frames;
    frames.push_back({{}, *one_way_bytes});
    frames.push_back({{}, Bytes{0x05, 0x11, 0x22, 0x00}});  // the block overruns the delimiter
    frames.push_back({{}, Bytes{}});
    frames.push_back({{}, Bytes{0x00}});  // an empty message
    queue_frames(h, std::move(frames));

    ::testing::internal::CaptureStdout();
    h.gui().frame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("Decode error: Err(VeskError { kind: InvalidData })\n")) << out;
    const auto second = out.find('\n') + 1;
    EXPECT_TRUE(out.substr(second).starts_with("Decode error: Err(VeskError { kind: Capnp(")) << out;
    // Four frames give only two lines, because the block that overruns its delimiter prints
    // nothing.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    // No refused frame adds a measurement.
    EXPECT_TRUE(h.app().data.timestamps().empty());
}

}  // namespace
}  // namespace ranging_ui::testing
