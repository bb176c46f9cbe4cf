/*
 * Exercises the store's file actions against real files. store_csv and store_binary write a
 * MeasurementData under a name that gains the start time, and load_binary replays a measurement
 * file back into a store through the current settings. Each test gets its own temporary folder and
 * a ui logger redirected into a string, so the tests can assert that the actions log nothing and
 * report failures only through their FileActionResult, naming the cause and the file. After a
 * failure the store is either untouched, when the file could not be opened or read, or emptied,
 * when its bytes were invalid.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ranging_ui/store/file_io.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/measurement_file_codec.hpp"
#include "ranging_ui/store/store_file_actions.hpp"
#include "synthetic/synthetic_recording.hpp"

namespace ranging_ui::store {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A temporary folder, and the ui log captured as text: the actions report
// nothing themselves.
class StoreFiles : public ::testing::Test {
  protected:
    // The folder name joins the test name and a random number so tests do not share files; any
    // leftover copy is removed before the folder is recreated.
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() /
            ("store_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A logger of this name may still be registered, and spdlog refuses to register a second
        // one under a taken name, so it is dropped first; the replacement writes level and message
        // into log_, which the tests read back.
        spdlog::drop("ranging_ui::ui");
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        sink->set_pattern("[%l] %v");
        spdlog::register_logger(std::make_shared<spdlog::logger>("ranging_ui::ui", sink));
    }
    void TearDown() override {
        // Dropping the logger here keeps later code from writing through a sink bound to this
        // fixture's stream after the fixture is gone.
        spdlog::drop("ranging_ui::ui");
        fs::remove_all(dir_);
    }

    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // Reads the whole file as raw bytes; a missing file gives an empty string because the
        // stream just fails.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // An ASSERT inside a void helper ends only this helper, not the calling test.
    static void write(const fs::path& p, const Bytes& bytes) { ASSERT_TRUE(write_whole_file(p, bytes)); }

    // At 10 Hz the frame count is ten times the duration, e.g. 0.3 s gives the three frames the
    // replay test asserts.
    static synthetic::RecordingOptions short_recording(double seconds) {
        synthetic::RecordingOptions options;
        options.rate_hz = 10.0;
        options.duration_s = seconds;
        return options;
    }

    // A store holding a short synthetic recording.
    static MeasurementData recorded(std::size_t frames) {
        // Every synthetic frame must be accepted, so the store holds exactly the requested count;
        // no start time is set here, so stored names stay as chosen unless a test sets one.
        MeasurementData d(-0.5f, -5.0f);
        const auto file =
            synthetic::make_synthetic_recording(short_recording(static_cast<double>(frames) / 10.0));
        for (std::size_t k = 0; k < file.frames.size(); ++k) {
            EXPECT_TRUE(d.process_measurement(file.timestamps[k], file.frames[k]));
        }
        return d;
    }

    // The cause and the file of a failed action.
    static void expect_failure(const FileActionResult& result, FileError cause, const fs::path& name) {
        ASSERT_FALSE(result) << name;
        // The error cause is a variant of file and codec errors, so the expected FileError is
        // wrapped in the same variant before comparing.
        EXPECT_EQ(result.error().cause, (std::variant<FileError, MeasurementFileError>(cause))) << name;
        EXPECT_EQ(result.error().name, name);
    }

    // Unique to each test and removed in TearDown.
    fs::path dir_;
    // Receives everything the ui logger writes during the test.
    std::ostringstream log_;
};

TEST_F(StoreFiles, StoreCsvWritesRawDistancesUnderTheStoredName) {
    MeasurementData d = recorded(3);
    using namespace std::chrono;
    // A start at 14:07:09.123456 UTC gives the suffix _2025-03-25T14-07-09_123UTC before .csv,
    // with the digits past the millisecond dropped.
    d.set_start_time(sys_days{year{2025} / 3 / 25} + 14h + 7min + 9s + microseconds{123456});
    ASSERT_TRUE(store_csv(d, dir_ / "run.csv"));
    const std::string csv = contents(dir_ / "run_2025-03-25T14-07-09_123UTC.csv");
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    // One header line, then one line per frame pairing the timestamp in seconds with the raw
    // distance.
    EXPECT_EQ(line, "timestamp_s,vesk_distance_m");
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        const auto comma = line.find(',');
        EXPECT_EQ(std::stod(line.substr(0, comma)), d.timestamps()[i].as_seconds());
        // Exact equality after parsing means the values are written with enough digits to read
        // back unchanged.
        EXPECT_EQ(std::stod(line.substr(comma + 1)), d.raw_distances()[i]);
    }
    // Three frames give exactly three data lines, and the file ends with a newline after the last
    // one.
    EXPECT_FALSE(std::getline(lines, line));
    EXPECT_EQ(csv.back(), '\n');
}

TEST_F(StoreFiles, StoreCsvOfAnEmptyStoreIsEmpty) {
    // An empty store still creates the file but writes no header at all.
    ASSERT_TRUE(store_csv(MeasurementData(-0.5f, -5.0f), dir_ / "empty.csv"));
    ASSERT_TRUE(fs::exists(dir_ / "empty.csv"));
    EXPECT_EQ(fs::file_size(dir_ / "empty.csv"), 0u);
}

TEST_F(StoreFiles, OpenFailureNamesTheStoredFile) {
    MeasurementData d = recorded(1);
    d.set_start_time(std::chrono::sys_days{std::chrono::year{2025} / 1 / 2});
    // The parent folder does not exist, so opening fails before anything is written.
    const fs::path chosen = dir_ / "missing" / "run.csv";
    ::testing::internal::CaptureStderr();
    const auto csv = store_csv(d, chosen);
    const auto binary = store_binary(d, dir_ / "missing" / "run.bin");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The error names the file that would have been written, start time included, not the chosen
    // path.
    const fs::path csv_name = dir_ / "missing" / "run_2025-01-02T00-00-00_000UTC.csv";
    const fs::path bin_name = dir_ / "missing" / "run_2025-01-02T00-00-00_000UTC.bin";
    expect_failure(csv, FileError::Open, csv_name);
    expect_failure(binary, FileError::Open, bin_name);
    // Nothing reaches stderr or the log, and the store keeps its frame.
    EXPECT_EQ(err, "");
    EXPECT_EQ(log_.str(), "");
    EXPECT_EQ(d.timestamps().size(), 1u);
}

#ifdef __linux__
// /dev/full opens but fails on write, which reaches the write error path; with no start time set,
// the name stays /dev/full.
TEST_F(StoreFiles, WriteFailuresNameTheFile) {
    const MeasurementData d = recorded(1);
    expect_failure(store_csv(d, "/dev/full"), FileError::Write, "/dev/full");
    expect_failure(store_binary(d, "/dev/full"), FileError::Write, "/dev/full");
    EXPECT_EQ(log_.str(), "");
}
#endif

TEST_F(StoreFiles, EmptyRecordingStoresAndLoadsAsTwoZeroBytes) {
    MeasurementData d(-0.5f, -5.0f);
    ASSERT_TRUE(store_binary(d, dir_ / "empty.bin"));
    // The two bytes are the timestamp count and the frame count, both zero.
    EXPECT_EQ(contents(dir_ / "empty.bin"), std::string("\0\0", 2));
    // Loading the empty file into a store holding two frames replaces them, leaving no frames and
    // no SAR image.
    MeasurementData loaded = recorded(2);
    EXPECT_TRUE(load_binary(loaded, dir_ / "empty.bin", -0.5f, -5.0f));
    EXPECT_TRUE(loaded.timestamps().empty());
    EXPECT_FALSE(loaded.sar());
    EXPECT_EQ(log_.str(), "");
}

TEST_F(StoreFiles, RecordingRoundTripsThroughTheBinaryFile) {
    MeasurementData original = recorded(12);
    original.set_start_time(std::chrono::sys_days{std::chrono::year{2026} / 12 / 15});
    ASSERT_TRUE(store_binary(original, dir_ / "rec.bin"));
    const fs::path stored = dir_ / "rec_2026-12-15T00-00-00_000UTC.bin";
    ASSERT_TRUE(fs::exists(stored));

    MeasurementData loaded(-0.5f, -5.0f);
    // The start time set here before loading is cleared by load_binary, as the check further down
    // shows.
    loaded.set_start_time(*original.start_time());
    ASSERT_TRUE(load_binary(loaded, stored, -0.5f, -5.0f));
    EXPECT_EQ(loaded.timestamps(), original.timestamps());
    EXPECT_EQ(loaded.raw_frames(), original.raw_frames());
    EXPECT_EQ(loaded.raw_distances(), original.raw_distances());
    EXPECT_EQ(loaded.median_distances(), original.median_distances());
    EXPECT_EQ(loaded.sar()->pixels, original.sar()->pixels);
    EXPECT_FALSE(loaded.start_time());

    // The current settings apply to the replay.
    MeasurementData shifted(-0.5f, -5.0f);
    // Loading with -1.5 instead of -0.5 as the first setting lowers each raw distance by 1.0, so
    // the stored frames are reprocessed rather than their distances read back.
    ASSERT_TRUE(load_binary(shifted, stored, -1.5f, -5.0f));
    ASSERT_EQ(shifted.raw_distances().size(), 12u);
    EXPECT_NEAR(shifted.raw_distances()[0], original.raw_distances()[0] - 1.0, 1e-5);
}

TEST_F(StoreFiles, InvalidFileEmptiesTheStore) {
    // Timestamp count 0, a frame count of 2^60, then a single three-byte frame: the file promises
    // far more frames than it holds.
    Bytes huge_count = {0x00};
    write_varint(huge_count, std::uint64_t{1} << 60);
    huge_count.insert(huge_count.end(), {0x03, 0x01, 0x02, 0x03});
    write(dir_ / "huge.bin", huge_count);
    MeasurementData d = recorded(2);
    const auto loaded = load_binary(d, dir_ / "huge.bin", -0.5f, -5.0f);
    // The decoder fails with UnexpectedEnd, and the store that held two frames is emptied rather
    // than left half replaced.
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().cause,
              (std::variant<FileError, MeasurementFileError>(MeasurementFileError::UnexpectedEnd)));
    EXPECT_EQ(log_.str(), "");
    EXPECT_TRUE(d.timestamps().empty());
    EXPECT_FALSE(d.sar());
}

TEST_F(StoreFiles, UnreadableFileKeepsTheRecording) {
    MeasurementData d = recorded(2);
    ::testing::internal::CaptureStderr();
    // A missing file fails at open and leaves the two recorded frames in place.
    const auto absent = load_binary(d, dir_ / "absent.bin", -0.5f, -5.0f);
    const std::string err = ::testing::internal::GetCapturedStderr();
    expect_failure(absent, FileError::Open, dir_ / "absent.bin");
    EXPECT_EQ(err, "");
    EXPECT_EQ(d.timestamps().size(), 2u);
    // A folder opens on some systems but cannot be read.
    const auto folder = load_binary(d, dir_, -0.5f, -5.0f);
    // Whether opening the folder fails or reading it does, the error is named after the folder and
    // the store is kept.
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().name, dir_);
    EXPECT_EQ(d.timestamps().size(), 2u);
}

TEST_F(StoreFiles, ReplaySkipsRefusedFramesAndPairsUpToTheShorterList) {
    const auto file = synthetic::make_synthetic_recording(short_recording(0.3));
    ASSERT_EQ(file.frames.size(), 3u);
    // Four timestamps, three frames of which the middle one is no envelope,
    // then trailing bytes.
    std::vector<transport::FrameTimestamp> timestamps = file.timestamps;
    // A fourth timestamp has no frame to pair with.
    timestamps.push_back({9, 0});
    // The middle frame is 40 bytes of 0xAB, which the store refuses.
    std::vector<Bytes> frames = {file.frames[0], Bytes(40, 0xAB), file.frames[2]};
    Bytes bytes = encode_measurement_file(timestamps, frames);
    // Bytes after the encoded frames are ignored by the decoder.
    bytes.insert(bytes.end(), {0x05, 0x06, 0x07});
    write(dir_ / "mixed.bin", bytes);

    MeasurementData d(-0.5f, -5.0f);
    EXPECT_TRUE(load_binary(d, dir_ / "mixed.bin", -0.5f, -5.0f));
    EXPECT_EQ(log_.str(), "");
    // Only the three frames are paired, and the refused middle pair is skipped; that leaves
    // timestamps 0 and 2, with the third frame at index 1.
    ASSERT_EQ(d.timestamps().size(), 2u);
    EXPECT_EQ(d.timestamps()[0], timestamps[0]);
    EXPECT_EQ(d.timestamps()[1], timestamps[2]);
    EXPECT_TRUE(std::ranges::equal(d.raw_frames()[1], file.frames[2]));
    EXPECT_EQ(d.sar()->pixels.size(), 2048u);
}

// The same bytes, bit for bit, whatever the value (NaN distances included).
template <class Vector>
bool same_bits(const Vector& a, const Vector& b) {
    // memcmp compares stored bits, so two NaNs count as equal where operator== would differ; empty
    // vectors are equal without reading data().
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(typename Vector::value_type)) == 0);
}

TEST_F(StoreFiles, ParallelReplayRecordsWhatTheReplayInTurnRecords) {
    // Long enough for each of eight workers to take many batches; refused
    // frames among the others, one timestamp more than
    // frames, and a spectrum whose CIR is all zero (NaN once normalised).
    auto file = synthetic::make_synthetic_recording(short_recording(70.0));
    // 70 s at 10 Hz gives about 700 frames; every eleventh frame from index 3 becomes 100 bytes of
    // 0xAB, which the store refuses.
    for (std::size_t k = 3; k < file.frames.size(); k += 11) {
        file.frames[k] = Bytes(100, 0xAB);
    }
    // A spectrum with only its frequencies set has an all-zero CIR, which normalises to NaN.
    vesk::TwoWaySpectrum silent;
    silent.base_frequency = vesk::Frequency{2.402e9f};
    silent.frequency_step = vesk::Frequency{1.0e6f};
    file.frames[5] = synthetic::spectrum_frame(silent);
    // One timestamp more than frames, so pairing has to stop at the end of the frame list.
    file.timestamps.push_back({999, 0});
    write(dir_ / "mixed.bin", encode_measurement_file(file.timestamps, file.frames));

    MeasurementData in_turn(-0.5f, -5.0f);
    // The trailing 1 makes this the one-worker replay that the parallel runs are compared against.
    ASSERT_TRUE(load_binary(in_turn, dir_ / "mixed.bin", -0.5f, -5.0f, 1));
    ASSERT_GT(in_turn.timestamps().size(), 600u);
    // With frame 3 refused, the silent frame 5 lands at index 4 of the history.
    ASSERT_TRUE(std::isnan(in_turn.cir_history()[4][0].re));  // frame 3 was refused
    // Worker counts of 2, 3 and 8 split the frames differently, and each must reproduce the
    // in-turn store bit for bit, NaNs included.
    for (const std::size_t workers : {2u, 3u, 8u}) {
        MeasurementData parallel(-0.5f, -5.0f);
        ASSERT_TRUE(load_binary(parallel, dir_ / "mixed.bin", -0.5f, -5.0f, workers));
        EXPECT_EQ(parallel.timestamps(), in_turn.timestamps()) << workers;
        EXPECT_EQ(parallel.raw_frames(), in_turn.raw_frames()) << workers;
        EXPECT_TRUE(same_bits(parallel.raw_distances(), in_turn.raw_distances())) << workers;
        EXPECT_TRUE(same_bits(parallel.median_distances(), in_turn.median_distances())) << workers;
        ASSERT_EQ(parallel.cir_history().size(), in_turn.cir_history().size()) << workers;
        for (std::size_t i = 0; i < in_turn.cir_history().size(); ++i) {
            ASSERT_TRUE(same_bits(parallel.cir_history()[i], in_turn.cir_history()[i])) << workers << " " << i;
        }
        EXPECT_EQ(parallel.sar()->pixels, in_turn.sar()->pixels) << workers;
    }
}

// Each truncated two-frame file must either fail to load and leave the store empty, or load fewer
// than two frames.
TEST_F(StoreFiles, EveryPrefixLoadsFewerFramesOrIsInvalid) {
    const auto file = synthetic::make_synthetic_recording(short_recording(0.2));
    ASSERT_EQ(file.frames.size(), 2u);
    const Bytes full = encode_measurement_file(file.timestamps, file.frames);
    // len runs from an empty file up to one byte short of the full encoding.
    for (std::size_t len = 0; len < full.size(); ++len) {
        write(dir_ / "prefix.bin", Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len)));
        MeasurementData d(-0.5f, -5.0f);
        const bool invalid = !load_binary(d, dir_ / "prefix.bin", -0.5f, -5.0f);
        ASSERT_TRUE(invalid || d.timestamps().size() < 2) << len;
        if (invalid) {
            ASSERT_TRUE(d.timestamps().empty());
        }
    }
}

}  // namespace
}  // namespace ranging_ui::store
