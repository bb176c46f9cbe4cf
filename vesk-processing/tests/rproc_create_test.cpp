// Concurrent first creates of the static flows. A program of its own: in any
// other the instances may already exist, and the race would not be run.
// CI runs it under ThreadSanitizer.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "rproc_support.hpp"
#include "vesk/rproc.h"

namespace {

using namespace rproc_test;

constexpr std::size_t callers = 8;

TEST(RprocCreate, ConcurrentCallersGetTheFullyBuiltInstanceAndRangeWithIt) {
    const std::vector<StepRecord> forward = direction(1, 2);
    const std::vector<StepRecord> reverse = direction(2, 1);
    std::array<SpectralRangingFlow*, callers> sr{};
    std::array<TemporalDiversityRangingFlow*, callers> tdr{};
    std::array<float, callers> sr_distance{};
    std::array<float, callers> tdr_distance{};

    std::latch start(callers);
    std::mutex calls;  // the callers serialise their calls on the instances, as they must
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < callers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            sr[i] = rproc_sr_create(step_hz, offset_m);
            tdr[i] = rproc_tdr_create(step_hz, offset_m, distance_count);
            const std::lock_guard lock(calls);
            rproc_sr_reset(sr[i]);
            rproc_tdr_reset(tdr[i]);
            for (const StepRecord& r : forward) {
                rproc_sr_consume_step(sr[i], &r);
                rproc_tdr_consume_step(tdr[i], &r);
            }
            for (const StepRecord& r : reverse) {
                sr_distance[i] = rproc_sr_consume_step(sr[i], &r);
                tdr_distance[i] = rproc_tdr_consume_step(tdr[i], &r);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();

    for (std::size_t i = 0; i < callers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sr[i], sr[0]);
        EXPECT_EQ(tdr[i], tdr[0]);
        EXPECT_NEAR(sr_distance[i], path_m, 0.01f);
        EXPECT_NEAR(tdr_distance[i], path_m, 0.01f);
    }
}

}  // namespace
