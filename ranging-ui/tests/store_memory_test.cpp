// Peak memory of the store's inputs that claim or carry much: it stays
// proportional to the bytes given.
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "../../vesk-processing/tests/support/allocation_peak.hpp"
#include "ranging_ui/ui/file_io.hpp"
#include "ranging_ui/ui/measurement_data.hpp"
#include "ranging_ui/ui/measurement_file.hpp"
#include "transport/device_channel.hpp"

namespace ranging_ui::ui {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t small_peak = 64 * 1024;

class StoreMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        spdlog::drop("ranging_ui::ui");
        spdlog::register_logger(std::make_shared<spdlog::logger>(
            "ranging_ui::ui", std::make_shared<spdlog::sinks::null_sink_mt>()));
        path_ = fs::temp_directory_path() /
                ("store_memory_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin");
    }
    void TearDown() override {
        spdlog::drop("ranging_ui::ui");
        fs::remove(path_);
    }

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

        const allocation_peak::Window window;
        {
            EXPECT_FALSE(decode_measurement_file(file).has_value()) << c.what;
            MeasurementData store(-0.5f, -5.0f);
            store.load_binary(path_, -0.5f, -5.0f);
            EXPECT_TRUE(store.timestamps.empty()) << c.what;
        }
        EXPECT_LT(window.peak_bytes(), small_peak) << c.what;
    }
}

TEST_F(StoreMemory, FrameOfSeveralMebibytesWithoutZeroByteCostsNoCopy) {
    constexpr std::size_t size = 6 * 1024 * 1024;
    // 0x05 blocks decode throughout; 0xFF blocks decode into 254-byte runs.
    for (const std::uint8_t fill : {std::uint8_t{0x05}, std::uint8_t{0xFF}, std::uint8_t{0x01}}) {
        MeasurementData store(-0.5f, -5.0f);
        Bytes frame(size, fill);
        const allocation_peak::Window window;
        EXPECT_FALSE(store.push_raw_frame(transport::DeviceFrame{{0, 1}, std::move(frame)}).has_value() &&
                     !store.timestamps.empty());
        EXPECT_TRUE(store.timestamps.empty());
        EXPECT_LT(window.peak_bytes(), small_peak) << int{fill};
    }
}

}  // namespace
}  // namespace ranging_ui::ui
