// Memory that runs out on the way, at every point of a load and of a live
// frame's record: the failure is reported, the store stays whole and goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "ranging_ui/store/file_io.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"
#include "ranging_ui/store/store_file_actions.hpp"
#include "synthetic/synthetic_recording.hpp"
#include "test_support/allocation_counter.hpp"
#include "vesk/cobs.hpp"

namespace ranging_ui::store {
namespace {

namespace fs = std::filesystem;
using test_support::FailingAllocation;

// Every series as long as the times, and the image with them.
void expect_whole(const MeasurementData& d) {
    const std::size_t n = d.timestamps().size();
    EXPECT_EQ(d.raw_frames().size(), n);
    EXPECT_EQ(d.raw_distances().size(), n);
    EXPECT_EQ(d.median_distances().size(), n);
    EXPECT_EQ(d.cir_history().size(), n);
    EXPECT_EQ(d.distance_series(DistanceSeries::Raw).size(), n);
    EXPECT_EQ(d.distance_series(DistanceSeries::Median).size(), n);
    EXPECT_EQ(d.sar() != nullptr, n > 0);
    if (d.sar()) {
        EXPECT_EQ(d.sar()->pixels.columns(), n);
    }
}

// A hang cannot be stopped from here: it ends the program, with the reason.
template <class Work>
void within_a_minute(Work work, const std::string& what) {
    auto done = std::async(std::launch::async, std::move(work));
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::fprintf(stderr, "hung: %s\n", what.c_str());
        std::abort();
    }
    done.get();
}

// A file of this run alone: ctest runs the tests of this program side by
// side, each in a process of its own.
fs::path temporary_file(const std::string& name) {
    static const std::string run = std::to_string(std::random_device{}());
    return fs::temp_directory_path() / (name + "_" + run + ".bin");
}

std::vector<std::uint8_t> device_bytes(const std::vector<std::uint8_t>& message) {
    auto bytes = vesk::cobs_encode(message);
    bytes.push_back(0x00);
    return bytes;
}

class StoreOutOfMemory : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        synthetic::RecordingOptions options;
        options.duration_s = 25.0;  // 1500 frames: tasks for every worker
        recording_ = new MeasurementFile(synthetic::make_synthetic_recording(options));
        ASSERT_TRUE(
            write_whole_file(file(), encode_measurement_file(recording_->timestamps, recording_->frames)));
    }
    static void TearDownTestSuite() {
        fs::remove(file());
        delete recording_;
    }
    static const fs::path& file() {
        static const fs::path path = temporary_file("store_out_of_memory");
        return path;
    }

    // A store with a recording of its own before the load.
    static MeasurementData recorded(std::size_t n) {
        MeasurementData d(-0.5f, -5.0f);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_TRUE(d.process_measurement(recording_->timestamps[k], recording_->frames[k]));
        }
        return d;
    }

    // It takes another measurement, and it stores and loads again.
    static void expect_usable(MeasurementData& d) {
        const std::size_t n = d.timestamps().size();
        ASSERT_TRUE(d.process_measurement({100, 0}, recording_->frames[0]));
        expect_whole(d);
        ASSERT_EQ(d.timestamps().size(), n + 1);
        const fs::path stored = temporary_file("store_out_of_memory_stored");
        ASSERT_TRUE(store_binary(d, stored));
        MeasurementData again(-0.5f, -5.0f);
        ASSERT_TRUE(load_binary(again, stored, -0.5f, -5.0f, 1));
        EXPECT_EQ(again.raw_distances(), d.raw_distances());
        fs::remove(stored);
    }

    static MeasurementFile* recording_;
};

MeasurementFile* StoreOutOfMemory::recording_ = nullptr;

// The k-th allocation of a load fails, for k spread over all a load takes,
// with one worker and with several: reported, and the store is the
// recording from before (the file not yet read) or empty, never half a
// recording.
TEST_F(StoreOutOfMemory, LoadThatRunsOutIsReportedAndLeavesAWholeStore) {
    for (const std::size_t workers : {1u, 4u}) {
        std::size_t total = 0;
        {
            MeasurementData d(-0.5f, -5.0f);
            const FailingAllocation count(0);
            ASSERT_TRUE(load_binary(d, file(), -0.5f, -5.0f, workers));
            total = count.allocations();
        }
        ASSERT_GT(total, 10u);
        constexpr std::size_t points = 40;
        std::size_t reported = 0;
        for (std::size_t i = 0; i < points; ++i) {
            const std::size_t k = 1 + (total - 1) * i / (points - 1);
            SCOPED_TRACE("workers " + std::to_string(workers) + ", allocation " + std::to_string(k) + " of " +
                         std::to_string(total));
            MeasurementData d = recorded(3);
            const fs::path path = file();
            std::optional<FileActionResult> result;
            within_a_minute(
                [&] {
                    const FailingAllocation fail(k);
                    result = load_binary(d, path, -0.5f, -5.0f, workers);
                },
                "a load whose allocation failed");
            expect_whole(d);
            if (!*result) {
                ++reported;
                EXPECT_EQ(std::get<FileError>(result->error().cause), FileError::Memory);
                EXPECT_TRUE(d.timestamps().size() == 3 || d.timestamps().empty()) << d.timestamps().size();
            } else {
                // A failure with a way round it (a sort's spare buffer), or
                // past the end of a load that took fewer allocations this time.
                EXPECT_EQ(d.timestamps().size(), recording_->frames.size());
            }
            expect_usable(d);
        }
        EXPECT_GT(reported, points / 2);
    }
}

// The k-th allocation of a live frame fails, for every k it takes: as the
// first frame, the fifth (the recording's memory takes a block), the 65th
// (every series grows) and an ordinary one. The frame is not recorded, and
// every series stays as it was; the store goes on.
TEST_F(StoreOutOfMemory, LiveFrameThatRunsOutChangesNothing) {
    for (const std::size_t before : {0u, 4u, 64u, 10u}) {
        SCOPED_TRACE("frames before " + std::to_string(before));
        const auto frame = device_bytes(recording_->frames[before]);
        std::size_t total = 0;
        {
            MeasurementData d = recorded(before);
            const FailingAllocation count(0);
            ASSERT_TRUE(d.push_raw_frame({{1, 0}, frame}));
            total = count.allocations();
        }
        for (std::size_t k = 1; k <= total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
            MeasurementData d = recorded(before);
            const std::vector<double> distances = d.raw_distances();
            transport::DeviceFrame device_frame{{1, 0}, frame};
            bool ran_out = false;
            {
                const FailingAllocation fail(k);
                try {
                    (void)d.push_raw_frame(std::move(device_frame));
                } catch (const std::bad_alloc&) {
                    ran_out = true;
                }
            }
            expect_whole(d);
            if (ran_out) {
                EXPECT_EQ(d.raw_distances(), distances);
            } else {
                // A failure that has a way round it (a sort's spare buffer) is no failure.
                EXPECT_EQ(d.timestamps().size(), before + 1);
            }
            expect_usable(d);
        }
    }
}

}  // namespace
}  // namespace ranging_ui::store
