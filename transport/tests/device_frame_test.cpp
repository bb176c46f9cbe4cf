/*
 * Checks that elapsed_since splits a duration into whole seconds and leftover nanoseconds, clamps
 * a time before the start to zero, and that the frame header builds without Asio.
 */
#include "transport/device_frame.hpp"

#if defined(BOOST_ASIO_VERSION)
#error "the frame type must not pull in Asio"
#endif

#include <gtest/gtest.h>

namespace {

TEST(FrameTimestamp, IsTheElapsedTimeOrZeroBeforeTheStart) {
    using namespace std::chrono;
    const steady_clock::time_point start{seconds(100)};
    EXPECT_EQ(transport::elapsed_since(start, start + nanoseconds(3'000'000'007)),
              (transport::FrameTimestamp{3, 7}));
    EXPECT_EQ(transport::elapsed_since(start, start - seconds(1)), (transport::FrameTimestamp{0, 0}));
}

}  // namespace
