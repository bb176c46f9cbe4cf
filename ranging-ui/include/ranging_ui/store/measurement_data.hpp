#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

#include "ranging_ui/common/plot_point.hpp"
#include "ranging_ui/store/recording_memory.hpp"
#include "ranging_ui/store/running_median.hpp"
#include "ranging_ui/store/sar_image.hpp"
#include "ranging_ui/store/stored_file_name.hpp"
#include "transport/device_frame.hpp"
#include "vesk/error.hpp"
#include "vesk/ranging/flows/spectral_ranging.hpp"
#include "vesk/ranging/types/meta.hpp"

namespace ranging_ui::store {

enum class DistanceSeries : std::uint8_t { Raw, Median };

// The store feeds its flow complete two-way spectra only: no tone steps, so
// no preprocessor slots.
using StoreFlow = vesk::SpectralRangingFlow<0>;

// One decoded frame and one normalised CIR as the store keeps them, in the
// memory of the recording (see RecordingMemory).
using FrameBytes = RecordedArray<std::uint8_t>;
using CirValues = RecordedArray<vesk::Complex>;

// What one frame adds to the recording, its running median aside: it
// depends only on the frame and the flow's settings.
struct FrameAnalysis {
    double distance = 0.0;
    CirValues cir;  // normalised to its peak, 1024 bins
    // The CIR's column of the SAR image, written already in the memory of
    // the recording; null when `record` is to write it.
    const Color* column = nullptr;
};

// The analysis of a CIR of 1024 bins that is normalised already, kept in
// the heap.
FrameAnalysis analysis_of(double distance, std::span<const vesk::Complex> normalised_cir);

// Reads one decoded frame as an envelope holding a two-way spectrum and
// analyses it with `flow`, whose slot pool is empty again afterwards; the
// CIR and its image column are kept in `memory`. Any number of flows with
// the same settings give the same analyses.
vesk::Result<FrameAnalysis> analyse_frame(StoreFlow& flow, std::span<const std::uint8_t> frame,
                                          std::pmr::memory_resource& memory);

// Whether the store would record the frame; cheaper than analysing it.
bool holds_spectrum(std::span<const std::uint8_t> frame);

// The whole recording: every decoded device frame that was processed, with
// its distance, median, normalised CIR and one column of the SAR image.
// Everything is appended by `record`, one measurement to every series at
// once. Used on the GUI thread only; a file replay analyses on other
// threads into memory of their own, which the store then keeps.
class MeasurementData {
  public:
    static constexpr std::uint64_t cir_bins = 1024;
    static constexpr float cir_frequency_step_hz = 1.0e6f;  // only for the CIR plot's distance axis
    static constexpr float cir_speed_of_light = 3.0e8f;     // only for the CIR plot's distance axis

    MeasurementData(float distance_offset_m, float lower_boundary_m);
    MeasurementData(MeasurementData&&) noexcept = default;
    // Member by member in order, so that the memory given up goes last.
    MeasurementData& operator=(MeasurementData&&) noexcept = default;
    ~MeasurementData();

    const std::vector<transport::FrameTimestamp>& timestamps() const { return timestamps_; }
    // Decoded: one Cap'n Proto message each.
    const std::vector<FrameBytes>& raw_frames() const { return raw_frames_; }
    const std::vector<double>& raw_distances() const { return raw_distances_; }
    const std::vector<double>& median_distances() const { return median_distances_; }
    const std::vector<CirValues>& cir_history() const { return cir_history_; }
    // Null exactly while nothing is recorded.
    const SarImage* sar() const { return timestamps_.empty() ? nullptr : &sar_; }
    const StoreFlow& flow() const { return flow_; }
    // Set by "Start"; names the stored files.
    const std::optional<StartTime>& start_time() const { return start_time_; }
    void set_start_time(StartTime time) { start_time_ = time; }
    // New with every measurement recorded and in every new store, never 0:
    // two stores with the same revision hold the same recording, so what is
    // drawn from one can be kept until it changes.
    std::uint64_t revision() const { return revision_; }

    // Analyses one decoded frame and records it with a copy of its bytes. On
    // failure, a failed allocation (std::bad_alloc) included, nothing changes.
    vesk::Result<void> process_measurement(transport::FrameTimestamp timestamp,
                                           std::span<const std::uint8_t> frame);

    // One frame as received (COBS, delimiter included), decoded over its own
    // bytes. A frame that is empty or not valid COBS is dropped and counts
    // as success.
    vesk::Result<void> push_raw_frame(transport::DeviceFrame frame);

    // Appends one measurement: its time, its frame and its analysis, and the
    // running median after its distance. Throws std::bad_alloc when memory
    // runs out, and then changes nothing.
    void record(transport::FrameTimestamp timestamp, FrameBytes frame, FrameAnalysis&& analysis);

    // Room in every series for this many more measurements.
    void reserve(std::size_t measurements);

    // The memory in which the measurements' frames, CIRs and columns are
    // kept, as `record` writes them.
    // Made when first needed, so that an empty store takes no memory.
    std::pmr::memory_resource& memory();
    // Memory filled elsewhere (a replay's threads), kept with the recording
    // from now on.
    // Taken over only once nothing can fail any more.
    void keep(std::unique_ptr<RecordingMemory>&& memory);

    // Each point (time in seconds, distance), in recording order; appended
    // as the store records, so borrowing them costs nothing.
    const std::vector<PlotPoint>& distance_series(DistanceSeries series) const {
        return series == DistanceSeries::Raw ? raw_line_ : median_line_;
    }
    // Whether the times recorded never decrease.
    bool times_ascending() const { return times_ascending_; }

  private:
    // Room for n measurements in every series.
    void reserve_series(std::size_t n);

    std::vector<transport::FrameTimestamp> timestamps_;
    std::vector<FrameBytes> raw_frames_;
    std::vector<double> raw_distances_;
    std::vector<double> median_distances_;
    std::vector<CirValues> cir_history_;
    SarImage sar_;
    std::vector<PlotPoint> raw_line_;
    std::vector<PlotPoint> median_line_;
    bool times_ascending_ = true;
    StoreFlow flow_;
    RunningMedian median_window_;
    std::optional<StartTime> start_time_;
    std::uint64_t revision_;
    // Where the arrays above keep their contents; the first is the live
    // recording's. Declared last, so that a move-assignment gives the old
    // arrays up before their memory, and emptied after them by the
    // destructor.
    std::vector<std::unique_ptr<RecordingMemory>> memories_;
};

}  // namespace ranging_ui::store
