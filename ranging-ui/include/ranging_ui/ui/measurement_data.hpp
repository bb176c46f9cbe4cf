#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "ranging_ui/ui/duration.hpp"
#include "ranging_ui/ui/running_median.hpp"
#include "ranging_ui/ui/sar_image.hpp"
#include "ranging_ui/ui/stored_file_name.hpp"
#include "vesk/error.hpp"
#include "vesk/ranging/flows/spectral_ranging.hpp"
#include "vesk/ranging/types/channel_impulse_response.hpp"
#include "vesk/ranging/types/meta.hpp"

namespace transport {
struct DeviceFrame;
}

namespace ranging_ui::ui {

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;

    friend constexpr bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

enum class DistanceSeries : std::uint8_t { Raw, Median };

// The store feeds its flow complete two-way spectra only: no tone steps, so
// no preprocessor slots.
using StoreFlow = vesk::SpectralRangingFlow<0>;

// The whole recording: every decoded device frame that was processed, with
// its distance, median, normalised CIR and one block of the SAR image.
// Used on the GUI thread only.
struct MeasurementData {
    std::vector<Duration> timestamps;
    std::vector<std::vector<std::uint8_t>> raw_frames;  // decoded: one Cap'n Proto message each
    std::vector<double> raw_distances;
    std::vector<double> median_distances;
    std::vector<std::vector<vesk::Complex>> cir_history;  // 1024 bins each
    std::optional<SarImage> sar;                          // empty exactly while nothing is recorded
    StoreFlow flow;
    std::uint64_t cir_bins = 1024;
    float cir_frequency_step_hz = 1.0e6f;  // only for the CIR plot's distance axis
    float cir_speed_of_light = 3.0e8f;     // only for the CIR plot's distance axis
    RunningMedian median_window;
    std::optional<StartTime> start_time;  // set by "Start"; names the stored files

    MeasurementData(float distance_offset_m, float lower_boundary_m);

    // Reads one decoded frame as an envelope holding a two-way spectrum and
    // records it. On failure nothing changes.
    vesk::Result<void> process_measurement(Duration timestamp, std::span<const std::uint8_t> frame);

    // One frame as received (COBS, delimiter included), decoded over its own
    // buffer. A frame that is empty or not valid COBS is dropped and counts
    // as success.
    vesk::Result<void> push_raw_frame(transport::DeviceFrame frame);

    std::vector<PlotPoint> distance_series(DistanceSeries series) const;

    // The file actions. Failures are reported on standard error or the log
    // and leave the recording unchanged.
    void store_csv(const std::filesystem::path& chosen) const;
    void store_binary(const std::filesystem::path& chosen) const;
    // Replaces the recording with the file's, replayed through a new store
    // made with these settings.
    void load_binary(const std::filesystem::path& chosen, float distance_offset_m, float lower_boundary_m);

  private:
    vesk::Result<void> push_raw_frame(Duration timestamp, std::vector<std::uint8_t> bytes);
    void reserve_for_replay(std::span<const std::vector<std::uint8_t>> frames);
    vesk::Result<void> process_owned(Duration timestamp, std::vector<std::uint8_t>&& frame);
    // Normalises `bins` in place.
    void record(Duration timestamp, std::vector<std::uint8_t>&& frame, vesk::CirBins& bins, double distance);
};

}  // namespace ranging_ui::ui
