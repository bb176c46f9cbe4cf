// Peak memory of the store's inputs that claim or carry much: it stays
// proportional to the bytes given.
#include <capnp/message.h>
#include <capnp/serialize.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "ranging_ui/store/file_io.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"
#include "ranging_ui/store/store_file_actions.hpp"
#include "synthetic/synthetic_recording.hpp"
#include "test_support/allocation_counter.hpp"
#include "transport/device_frame.hpp"
#include "vesk/schema/envelope.capnp.h"

namespace ranging_ui::store {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t small_peak = 64 * 1024;

class StoreMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() /
                ("store_memory_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin");
    }
    void TearDown() override { fs::remove(path_); }

    fs::path path_;
};

TEST_F(StoreMemory, CountsOfTwoToTheSixtyReserveNothing) {
    struct Case {
        const char* what;
        std::uint64_t timestamps;
        std::uint64_t frames;
    };
    for (const Case c :
         {Case{"timestamps", std::uint64_t{1} << 60, 0}, Case{"frames", 0, std::uint64_t{1} << 60},
          Case{"both", std::uint64_t{1} << 60, std::uint64_t{1} << 60}}) {
        Bytes file;
        write_varint(file, c.timestamps);
        for (std::uint64_t k = 0; k < std::min<std::uint64_t>(c.timestamps, 3); ++k) {
            write_varint(file, 1);
            write_varint(file, 2);
        }
        write_varint(file, c.frames);
        write_varint(file, 4);
        file.insert(file.end(), {1, 2, 3, 4});
        ASSERT_TRUE(write_whole_file(path_, file));

        const test_support::AllocationWindow window;
        {
            EXPECT_FALSE(decode_measurement_file(file).has_value()) << c.what;
            MeasurementData store(-0.5f, -5.0f);
            EXPECT_FALSE(load_binary(store, path_, -0.5f, -5.0f)) << c.what;
            EXPECT_TRUE(store.timestamps().empty()) << c.what;
        }
        EXPECT_LT(window.peak_bytes(), small_peak) << c.what;
    }
}

// Frames long enough to hold a spectrum, none of which the store records:
// the load costs what the file holds, not the image memory its frame count
// could claim.
TEST_F(StoreMemory, JunkFramesReserveNothingForTheReplay) {
    constexpr std::size_t file_size = 1024 * 1024;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes random_frame(64);
    // Member 27 with a single tone frequency: it reads as far as the
    // frequency step, then is refused.
    const Bytes one_frequency = [] {
        capnp::MallocMessageBuilder message;
        auto spectrum = message.initRoot<vesk::schema::Envelope>().initTwoWaySpectrumData();
        spectrum.initTransceiver0().setId(1);
        spectrum.initTransceiver1().setId(2);
        spectrum.initToneFrequencies(1).set(0, std::int64_t{2'402'000'000} << 24);
        spectrum.initIqSamples(168);
        const auto words = capnp::messageToFlatArray(message);
        return Bytes(words.asBytes().begin(), words.asBytes().end());
    }();
    struct Case {
        const char* what;
        std::function<Bytes()> frame;
    };
    const Case cases[] = {
        {"random bytes",
         [&] {
             for (auto& b : random_frame) {
                 b = static_cast<std::uint8_t>(byte(rng));
             }
             return random_frame;
         }},
        {"refused spectra", [&] { return one_frequency; }},
    };
    for (const Case& c : cases) {
        std::vector<transport::FrameTimestamp> timestamps;
        std::vector<Bytes> frames;
        std::size_t bytes = 0;
        while (bytes < file_size) {
            frames.push_back(c.frame());
            timestamps.push_back({frames.size(), 0});
            bytes += frames.back().size() + 4;
        }
        const Bytes file = encode_measurement_file(timestamps, frames);
        ASSERT_TRUE(write_whole_file(path_, file));
        timestamps = {};
        frames = {};

        const test_support::AllocationWindow window;
        {
            MeasurementData store(-0.5f, -5.0f);
            EXPECT_TRUE(load_binary(store, path_, -0.5f, -5.0f)) << c.what;
            EXPECT_TRUE(store.timestamps().empty()) << c.what;
        }
        EXPECT_LT(window.peak_bytes(), 4 * file.size()) << c.what;
    }
}

// What the store holds after a load, by capacity: the bytes the load is
// allowed about one tenth more than.
std::size_t store_bytes(const MeasurementData& d) {
    std::size_t bytes = d.timestamps().capacity() * sizeof(transport::FrameTimestamp) +
                        d.raw_frames().capacity() * sizeof(FrameBytes) +
                        (d.raw_distances().capacity() + d.median_distances().capacity()) * sizeof(double) +
                        d.cir_history().capacity() * sizeof(CirValues);
    for (const auto& f : d.raw_frames()) {
        bytes += f.capacity();
    }
    for (const auto& c : d.cir_history()) {
        bytes += c.capacity() * sizeof(vesk::Complex);
    }
    if (d.sar()) {
        bytes += d.sar()->pixels.size() * sizeof(Color);
    }
    return bytes;
}

// The file's bytes go before the store has taken most of its memory, with
// one worker and with several.
TEST_F(StoreMemory, LoadPeaksNearTheBytesTheStoreHolds) {
    synthetic::RecordingOptions options;
    options.duration_s = 40.0;
    const auto recording = synthetic::make_synthetic_recording(options);
    ASSERT_TRUE(write_whole_file(path_, encode_measurement_file(recording.timestamps, recording.frames)));
    for (const std::size_t workers : {1u, 8u}) {
        const test_support::AllocationWindow window;
        MeasurementData store(-0.5f, -5.0f);
        ASSERT_TRUE(load_binary(store, path_, -0.5f, -5.0f, workers));
        ASSERT_EQ(store.timestamps().size(), recording.frames.size());
        // Against what the store holds, counted as the peak is: with the C
        // library's own rounding of each block.
        EXPECT_LE(static_cast<double>(window.peak_bytes()), 1.1 * static_cast<double>(window.held_bytes()))
            << workers << " workers; the store's own bytes: " << store_bytes(store);
    }
}

TEST_F(StoreMemory, FrameOfSeveralMebibytesWithoutZeroByteCostsNoCopy) {
    constexpr std::size_t size = 6 * 1024 * 1024;
    // 0x05 blocks decode throughout; 0xFF blocks decode into 254-byte runs.
    for (const std::uint8_t fill : {std::uint8_t{0x05}, std::uint8_t{0xFF}, std::uint8_t{0x01}}) {
        MeasurementData store(-0.5f, -5.0f);
        Bytes frame(size, fill);
        const test_support::AllocationWindow window;
        EXPECT_FALSE(store.push_raw_frame(transport::DeviceFrame{{0, 1}, std::move(frame)}).has_value() &&
                     !store.timestamps().empty());
        EXPECT_TRUE(store.timestamps().empty());
        EXPECT_LT(window.peak_bytes(), small_peak) << int{fill};
    }
}

}  // namespace
}  // namespace ranging_ui::store
