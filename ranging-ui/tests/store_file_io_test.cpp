/*
 * Tests the store's file helpers, each in a fresh temporary folder of its own. The CSV writer is
 * checked on row format, on empty input and on long output. The whole-file writer and reader are
 * checked by round trips of several sizes, and all three helpers are checked on the error each
 * reports when a file cannot be opened or written. Each test calls a helper and then reads the
 * file back with contents() to compare bytes exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ranging_ui/store/file_io.hpp"

namespace ranging_ui::store {
namespace {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name joins the running test's name with a random number, so two runs of the
        // same test get different folders.
        dir_ =
            fs::temp_directory_path() /
            ("store_file_io_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "_" + std::to_string(std::random_device{}()));
        // Clears anything left under the same name before creating the folder, so every test
        // starts from an empty folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string contents(const fs::path& p) {
        // Binary mode keeps the bytes as written; a file that fails to open yields an empty
        // string.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
};

TEST_F(FileIo, CsvRowsUseTheShortestForm) {
    // The second member counts nanoseconds: {0, 500'000'000} must print as 0.5 and {1,
    // 250'000'000} as 1.25.
    const std::vector<transport::FrameTimestamp> timestamps = {{0, 500'000'000}, {1, 250'000'000}};
    const std::vector<double> distances = {1.0, 2.345};
    ASSERT_TRUE(write_csv_file(dir_ / "a.csv", timestamps, distances));
    // A header line, then one row per pair; 1.0 keeps its ".0" while 2.345 gets no extra digits.
    EXPECT_EQ(contents(dir_ / "a.csv"), "timestamp_s,vesk_distance_m\n0.5,1.0\n1.25,2.345\n");
}

TEST_F(FileIo, EmptyRecordingGivesAnEmptyCsvFile) {
    // Content written beforehand proves the file is truncated; with no rows not even the header is
    // written.
    std::ofstream(dir_ / "old.csv") << "previous content";
    ASSERT_TRUE(write_csv_file(dir_ / "old.csv", {}, {}));
    EXPECT_EQ(fs::file_size(dir_ / "old.csv"), 0u);
}

TEST_F(FileIo, LongCsvCrossesTheWriteBuffer) {
    std::vector<transport::FrameTimestamp> timestamps;
    std::vector<double> distances;
    std::string expected = "timestamp_s,vesk_distance_m\n";
    // Rows run "0.0,-0.5\n" to "2999.0,-0.5\n", about 35 kB in all; whole seconds with zero
    // nanoseconds print with ".0".
    for (unsigned i = 0; i < 3000; ++i) {
        timestamps.push_back({i, 0});
        distances.push_back(-0.5);
        expected += std::to_string(i) + ".0,-0.5\n";
    }
    ASSERT_TRUE(write_csv_file(dir_ / "long.csv", timestamps, distances));
    EXPECT_EQ(contents(dir_ / "long.csv"), expected);
}

TEST_F(FileIo, FailuresAreReported) {
    // A missing parent folder makes opening fail for both writers; reading a missing file also
    // gives Open.
    EXPECT_EQ(write_csv_file(dir_ / "missing" / "a.csv", {}, {}).error(), FileError::Open);
    EXPECT_EQ(write_whole_file(dir_ / "missing" / "a.bin", {}).error(), FileError::Open);
    EXPECT_EQ(read_whole_file(dir_ / "missing.bin").error(), FileError::Open);
    // A folder opens but cannot be read as a file.
    EXPECT_FALSE(read_whole_file(dir_));
#ifdef __linux__
    // On Linux, /dev/full opens but every write fails for lack of space, so the writers must
    // report Write rather than Open.
    const std::vector<transport::FrameTimestamp> timestamps = {{1, 0}};
    const std::vector<double> distances = {1.0};
    EXPECT_EQ(write_csv_file("/dev/full", timestamps, distances).error(), FileError::Write);
    const std::vector<std::uint8_t> bytes(10, 0);
    EXPECT_EQ(write_whole_file("/dev/full", bytes).error(), FileError::Write);
#endif
}

// Empty, shorter and longer than the reader's chunks, and not a whole
// number of them.
TEST_F(FileIo, WholeFileRoundTrips) {
    // The sizes run from 0 bytes up to 13 MiB plus 5, so some are not whole multiples of a
    // power-of-two chunk.
    constexpr std::size_t mib = std::size_t{1} << 20;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{200'000}, 8 * mib - 1, 13 * mib + 5}) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern every 251
            // bytes, so a dropped or repeated block reads back different.
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        ASSERT_TRUE(write_whole_file(dir_ / "b.bin", bytes));
        const auto read = read_whole_file(dir_ / "b.bin");
        // The size is streamed into the failure message to tell which round failed.
        ASSERT_TRUE(read) << size;
        EXPECT_TRUE(std::ranges::equal(*read, bytes)) << size;
    }
}

}  // namespace
}  // namespace ranging_ui::store
