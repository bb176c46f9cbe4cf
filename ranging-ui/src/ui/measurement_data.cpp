#include "ranging_ui/ui/measurement_data.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "vesk/cobs.hpp"
#include "vesk/envelope/reader.hpp"
#include "vesk/invariant.hpp"
#include "vesk/math/samples.hpp"
#include "vesk/ranging/blocks/result_finder_config.hpp"

namespace ranging_ui::ui {

namespace {

constexpr float flow_frequency_step_hz = 1.0e6f;

// A device's message takes about 1.5 KB.
constexpr std::size_t longest_frame_decoded_into_arena = std::size_t{64} << 10;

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
    // Normalised straight into the memory it is kept in.
    CirValues cir(vesk::cir_bin_count, RecordingAllocator<vesk::Complex>(&memory));
    vesk::normalise_to_peak(ranged.cirs.front().bins, ranged.magnitudes.front(),
                            std::span<vesk::Complex, vesk::cir_bin_count>(cir));
    return FrameAnalysis{static_cast<double>(two_way->distance.value), std::move(cir)};
}

bool holds_spectrum(std::span<const std::uint8_t> frame) {
    // The flow refuses no spectrum that reads.
    return read_spectrum(frame).has_value();
}

MeasurementData::MeasurementData(float distance_offset_m, float lower_boundary_m)
    : flow_(vesk::make_result_finder_config(distance_offset_m, lower_boundary_m), flow_frequency_step_hz),
      revision_(next_revision()) {}

MeasurementData::~MeasurementData() {
    // Their contents live in the arena, which would go first.
    raw_frames_.clear();
    cir_history_.clear();
}

RecordingArena& MeasurementData::arena() {
    if (!arena_) {
        arena_ = std::make_unique<RecordingArena>();
    }
    return *arena_;
}

vesk::Result<void> MeasurementData::process_measurement(transport::FrameTimestamp timestamp,
                                                        std::span<const std::uint8_t> frame) {
    auto analysis = analyse_frame(flow_, frame, arena());
    if (!analysis) {
        return std::unexpected(std::move(analysis.error()));
    }
    record(timestamp, copy_in(frame, arena()), std::move(*analysis));
    return {};
}

vesk::Result<void> MeasurementData::process_decoded(transport::FrameTimestamp timestamp, FrameBytes frame) {
    auto analysis = analyse_frame(flow_, frame, arena());
    if (!analysis) {
        return std::unexpected(std::move(analysis.error()));
    }
    record(timestamp, std::move(frame), std::move(*analysis));
    return {};
}

void MeasurementData::record(transport::FrameTimestamp timestamp, FrameBytes frame,
                             FrameAnalysis&& analysis) {
    if (timestamps_.size() == timestamps_.capacity()) {
        // Twice the room, in huge pages: moved into ordinary pages, the
        // series of a long recording would fault page by page, a pause of
        // the live window.
        reserve_series(std::max<std::size_t>(2 * timestamps_.size(), 64));
    }
    timestamps_.push_back(timestamp);
    raw_frames_.push_back(std::move(frame));
    if (!sar_) {
        sar_.emplace();
        sar_->pixels = std::move(sar_room_);
    }
    const SarColumns::Room column = sar_->pixels.append();
    if (analysis.column == nullptr) {
        sar_column(column, analysis.cir);
    } else if (analysis.column != column.data()) {
        // Written where it would be had a frame before it not been refused.
        std::memcpy(column.data(), analysis.column, column.size_bytes());
    }
    cir_history_.push_back(std::move(analysis.cir));
    median_window_.push(analysis.distance);
    median_distances_.push_back(median_window_.median());
    raw_distances_.push_back(analysis.distance);
    revision_ = next_revision();
}

void MeasurementData::reserve(std::size_t measurements, std::size_t threads) {
    reserve_series(timestamps_.size() + measurements);
    (sar_ ? sar_->pixels : sar_room_).reserve(measurements, threads);
}

void MeasurementData::reserve_series(std::size_t n) {
    reserve_in_huge_pages(timestamps_, n);
    reserve_in_huge_pages(raw_frames_, n);
    reserve_in_huge_pages(raw_distances_, n);
    reserve_in_huge_pages(median_distances_, n);
    reserve_in_huge_pages(cir_history_, n);
}

vesk::Result<void> MeasurementData::push_raw_frame(transport::DeviceFrame frame) {
    std::vector<std::uint8_t>& bytes = frame.bytes;
    if (bytes.empty()) {
        return {};
    }
    if (bytes.size() > longest_frame_decoded_into_arena) {
        // Far longer than a device's message: decoded over its own bytes,
        // so that it takes no second buffer of its size and the recording
        // keeps no room for it when it is refused.
        const auto length = vesk::cobs_decode_in_place(bytes);
        if (!length) {
            return {};
        }
        return process_measurement(frame.timestamp, std::span(bytes).first(*length));
    }
    // The frame, its CIR and its image column go to memory new to the
    // cache: asked for now, it comes while the frame is decoded and analysed.
    arena().warm_ahead(RecordingArena::room_for(bytes.size()) +
                       RecordingArena::room_for(vesk::cir_bin_count * sizeof(vesk::Complex)));
    if (sar_) {
        sar_->pixels.warm_next();
    }
    // Straight into the memory of the recording, which takes the room back
    // when the frame is not recorded after all.
    FrameBytes decoded(bytes.size(), RecordingAllocator<std::uint8_t>(&arena()));
    const auto length = vesk::cobs_decode_into(bytes, decoded);
    if (!length) {
        return {};
    }
    decoded.resize(*length);
    return process_decoded(frame.timestamp, std::move(decoded));
}

std::vector<PlotPoint> MeasurementData::distance_series(DistanceSeries series) const {
    const auto& values = series == DistanceSeries::Raw ? raw_distances_ : median_distances_;
    const std::size_t n = std::min(timestamps_.size(), values.size());
    std::vector<PlotPoint> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        points.push_back({timestamps_[i].as_seconds(), values[i]});
    }
    return points;
}

}  // namespace ranging_ui::ui
