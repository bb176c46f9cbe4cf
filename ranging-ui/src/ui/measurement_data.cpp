#include "ranging_ui/ui/measurement_data.hpp"

#include <capnp/common.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "transport/device_channel.hpp"
#include "vesk/cobs.hpp"
#include "vesk/envelope/reader.hpp"
#include "vesk/invariant.hpp"
#include "vesk/math/samples.hpp"
#include "vesk/ranging/blocks/result_finder_config.hpp"

namespace ranging_ui::ui {

namespace {

constexpr float flow_frequency_step_hz = 1.0e6f;

// Steps 1 to 4 of processing one frame: the spectrum it holds.
vesk::Result<vesk::TwoWaySpectrum> read_spectrum(std::span<const std::uint8_t> frame) {
    // The reader works in place and needs its buffer on an 8-byte boundary;
    // only a caller's unaligned slice is copied.
    std::vector<capnp::word> aligned;
    if (reinterpret_cast<std::uintptr_t>(frame.data()) % sizeof(capnp::word) != 0) {
        // Built whole: capnp::word cannot be moved, so resize() is not available.
        aligned = std::vector<capnp::word>((frame.size() + sizeof(capnp::word) - 1) / sizeof(capnp::word));
        std::memcpy(aligned.data(), frame.data(), frame.size());
        frame = std::span(reinterpret_cast<const std::uint8_t*>(aligned.data()), frame.size());
    }
    vesk::EnvelopeReaderStorage storage;
    const auto root = vesk::read_envelope_root(frame, storage);
    if (!root) {
        return std::unexpected(root.error());
    }
    const auto member = vesk::envelope_which(*root);
    if (!member) {
        return std::unexpected(vesk::to_vesk_error(member.error()));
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

// Steps 1 to 5: nothing is recorded here, and the flow's slot pool is empty
// again afterwards. The store takes the CIR from the flow's array of
// intermediate CIRs; both returns are built in the caller's object, so its
// 8 KiB of bins are never copied.
vesk::SpectralRangingWithIntermediates analyse(StoreFlow& flow, std::span<const std::uint8_t> frame) {
    const auto spectrum = read_spectrum(frame);
    if (!spectrum) {
        return {std::unexpected(spectrum.error()), {}, {}};
    }
    return flow.consume_with_intermediates(*spectrum);
}

// The two-way distance of a successful analysis.
double distance_of(const vesk::SpectralRangingWithIntermediates& out) {
    const auto* two_way = std::get_if<vesk::TwoWayRangingResult>(&*out.result);
    VESK_ASSERT(two_way != nullptr && out.cirs.size() == 1, "a two-way spectrum gives one two-way result");
    return static_cast<double>(two_way->distance.value);
}
}  // namespace

MeasurementData::MeasurementData(float distance_offset_m, float lower_boundary_m)
    : flow(vesk::make_result_finder_config(distance_offset_m, lower_boundary_m), flow_frequency_step_hz) {}

vesk::Result<void> MeasurementData::process_measurement(Duration timestamp,
                                                        std::span<const std::uint8_t> frame) {
    auto analysed = analyse(flow, frame);
    if (!analysed.result) {
        return std::unexpected(std::move(analysed.result.error()));
    }
    record(timestamp, std::vector<std::uint8_t>(frame.begin(), frame.end()), analysed.cirs.front().bins,
           distance_of(analysed));
    return {};
}

vesk::Result<void> MeasurementData::process_owned(Duration timestamp, std::vector<std::uint8_t>&& frame) {
    auto analysed = analyse(flow, frame);
    if (!analysed.result) {
        return std::unexpected(std::move(analysed.result.error()));
    }
    record(timestamp, std::move(frame), analysed.cirs.front().bins, distance_of(analysed));
    return {};
}

void MeasurementData::record(Duration timestamp, std::vector<std::uint8_t>&& frame, vesk::CirBins& bins,
                             double distance) {
    timestamps.push_back(timestamp);
    raw_frames.push_back(std::move(frame));
    vesk::normalise_to_peak(bins);
    const vesk::CirBins& normalised = bins;
    if (!sar) {
        sar.emplace();
    }
    sar_column(*sar, normalised);
    cir_history.emplace_back(normalised.begin(), normalised.end());
    median_window.push(distance);
    median_distances.push_back(median_window.median());
    raw_distances.push_back(distance);
}

// Reserving for the whole replay spares the reallocation copies of the large
// arrays (1024 pixels and 1024 CIR values per measurement). A frame counts
// only when its spectrum reads: the flow refuses none of those, so exactly
// what the replay records is reserved, whatever the file's frames claim.
void MeasurementData::reserve_for_replay(std::span<const std::vector<std::uint8_t>> frames) {
    std::size_t accepted = 0;
    for (const auto& f : frames) {
        accepted += read_spectrum(f).has_value() ? 1 : 0;
    }
    if (accepted == 0) {
        return;
    }
    timestamps.reserve(accepted);
    raw_frames.reserve(accepted);
    raw_distances.reserve(accepted);
    median_distances.reserve(accepted);
    cir_history.reserve(accepted);
    if (!sar) {
        sar.emplace();
    }
    sar->pixels.reserve(accepted * sar->height);
}

vesk::Result<void> MeasurementData::push_raw_frame(Duration timestamp, std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {};
    }
    const auto length = vesk::cobs_decode_in_place(bytes);
    if (!length) {
        return {};
    }
    return process_measurement(timestamp, std::span(bytes).first(*length));
}

vesk::Result<void> MeasurementData::push_raw_frame(transport::DeviceFrame frame) {
    return push_raw_frame(Duration{frame.timestamp.seconds, frame.timestamp.nanoseconds},
                          std::move(frame.bytes));
}

std::vector<PlotPoint> MeasurementData::distance_series(DistanceSeries series) const {
    const auto& values = series == DistanceSeries::Raw ? raw_distances : median_distances;
    const std::size_t n = std::min(timestamps.size(), values.size());
    std::vector<PlotPoint> points;
    points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        points.push_back({timestamps[i].as_seconds(), values[i]});
    }
    return points;
}

}  // namespace ranging_ui::ui
