#include "ranging_ui/store/measurement_data.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "huge_pages.hpp"
#include "vesk/cobs.hpp"
#include "vesk/envelope/reader.hpp"
#include "vesk/invariant.hpp"
#include "vesk/math/samples.hpp"
#include "vesk/ranging/blocks/result_finder_config.hpp"

namespace ranging_ui::store {

namespace {

constexpr float flow_frequency_step_hz = 1.0e6f;

// One count for all stores, so that a replaced store never shows the
// revision of the one before.
std::uint64_t next_revision() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Steps 1 to 4 of processing one frame: the spectrum it holds.
vesk::Result<vesk::TwoWaySpectrum> read_spectrum(std::span<const std::uint8_t> frame) {
    // The reader works in place; only a caller's unaligned slice is copied.
    const vesk::AlignedBytes aligned(frame);
    vesk::EnvelopeReaderStorage storage;
    const auto root = vesk::read_envelope_root(aligned.bytes(), storage);
    if (!root) {
        return std::unexpected(root.error());
    }
    const auto member = vesk::envelope_which(*root);
    if (!member) {
        return std::unexpected(member.error());
    }
    if (member->number != vesk::member::two_way_spectrum_data) {
        return vesk::fail(vesk::kind::InvalidData{});
    }
    const auto payload = vesk::payload_as<vesk::schema::SpectrumData>(*member);
    if (!payload) {
        return std::unexpected(payload.error());
    }
    return vesk::read_two_way_spectrum(*payload);
}

}  // namespace

FrameAnalysis analysis_of(double distance, std::span<const vesk::Complex> normalised_cir) {
    VESK_ASSERT(normalised_cir.size() == vesk::cir_bin_count, "a CIR has 1024 bins");
    return FrameAnalysis{distance, CirValues(normalised_cir.begin(), normalised_cir.end()), {}};
}

vesk::Result<FrameAnalysis> analyse_frame(StoreFlow& flow, std::span<const std::uint8_t> frame,
                                          std::pmr::memory_resource& memory) {
    const auto spectrum = read_spectrum(frame);
    if (!spectrum) {
        return std::unexpected(spectrum.error());
    }
    // Step 5. The flow builds its CIR in `ranged` itself: its 8 KiB of bins
    // are not copied on return.
    auto ranged = flow.consume_with_intermediates(*spectrum);
    if (!ranged.result) {
        return std::unexpected(std::move(ranged.result.error()));
    }
    const auto* two_way = std::get_if<vesk::TwoWayRangingResult>(&*ranged.result);
    VESK_ASSERT(two_way != nullptr && ranged.cirs.size() == 1, "a two-way spectrum gives one two-way result");
    // Normalised straight into the memory it is kept in, written once.
    CirValues cir = for_overwrite<vesk::Complex>(vesk::cir_bin_count, memory);
    vesk::normalise_to_peak(ranged.cirs.front().bins, ranged.magnitudes.front(),
                            std::span<vesk::Complex, vesk::cir_bin_count>(cir));
    const Color* column = sar_column(memory, cir);
    return FrameAnalysis{static_cast<double>(two_way->distance.value), std::move(cir), column};
}

bool holds_spectrum(std::span<const std::uint8_t> frame) {
    // The flow refuses no spectrum that reads.
    return read_spectrum(frame).has_value();
}

MeasurementData::MeasurementData(float distance_offset_m, float lower_boundary_m)
    : flow_(vesk::make_result_finder_config(distance_offset_m, lower_boundary_m), flow_frequency_step_hz),
      revision_(next_revision()) {}

MeasurementData::~MeasurementData() {
    // Their contents live in the memory, which would go first.
    raw_frames_.clear();
    cir_history_.clear();
}

std::pmr::memory_resource& MeasurementData::memory() {
    if (memories_.empty()) {
        memories_.push_back(std::make_unique<RecordingMemory>());
    }
    return *memories_.front();
}

void MeasurementData::keep(std::unique_ptr<RecordingMemory>&& memory) {
    this->memory();  // the live recording's stays first
    memories_.reserve(memories_.size() + 1);
    memories_.push_back(std::move(memory));
}

vesk::Result<void> MeasurementData::process_measurement(transport::FrameTimestamp timestamp,
                                                        std::span<const std::uint8_t> frame) {
    auto analysis = analyse_frame(flow_, frame, memory());
    if (!analysis) {
        return std::unexpected(std::move(analysis.error()));
    }
    record(timestamp, copy_in(frame, memory()), std::move(*analysis));
    return {};
}

void MeasurementData::record(transport::FrameTimestamp timestamp, FrameBytes frame,
                             FrameAnalysis&& analysis) {
    // What can fail comes first, so that a failure leaves every series as
    // it was: the room of each series, and the column.
    if (timestamps_.size() == timestamps_.capacity()) {
        // Twice the room, in huge pages: moved into ordinary pages, the
        // series of a long recording would fault page by page, a pause of
        // the live window.
        reserve_series(std::max<std::size_t>(2 * timestamps_.size(), 64));
    }
    const Color* column = analysis.column != nullptr ? analysis.column : sar_column(memory(), analysis.cir);
    const double seconds = timestamp.as_seconds();
    median_window_.push(analysis.distance);
    const double median = median_window_.median();

    times_ascending_ = times_ascending_ && (raw_line_.empty() || raw_line_.back().x <= seconds);
    timestamps_.push_back(timestamp);
    raw_frames_.push_back(std::move(frame));
    sar_.pixels.append(column);
    cir_history_.push_back(std::move(analysis.cir));
    median_distances_.push_back(median);
    raw_distances_.push_back(analysis.distance);
    raw_line_.push_back({seconds, analysis.distance});
    median_line_.push_back({seconds, median});
    revision_ = next_revision();
}

void MeasurementData::reserve(std::size_t measurements) {
    reserve_series(timestamps_.size() + measurements);
}

void MeasurementData::reserve_series(std::size_t n) {
    // The times last: their room says that every series has as much.
    reserve_in_huge_pages(raw_frames_, n);
    reserve_in_huge_pages(raw_distances_, n);
    reserve_in_huge_pages(median_distances_, n);
    reserve_in_huge_pages(cir_history_, n);
    sar_.pixels.reserve(n);
    reserve_in_huge_pages(raw_line_, n);
    reserve_in_huge_pages(median_line_, n);
    reserve_in_huge_pages(timestamps_, n);
}

vesk::Result<void> MeasurementData::push_raw_frame(transport::DeviceFrame frame) {
    if (frame.bytes.empty()) {
        return {};
    }
    const auto length = vesk::cobs_decode_in_place(frame.bytes);
    if (!length) {
        return {};
    }
    return process_measurement(frame.timestamp, std::span(frame.bytes).first(*length));
}

}  // namespace ranging_ui::store
