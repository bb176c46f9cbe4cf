#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "ranging_ui/store/measurement_file_codec.hpp"
#include "transport/device_frame.hpp"
#include "vesk/ranging/types/spectrum.hpp"

namespace synthetic {

// A target that moves back and forth between two distances, seen through a
// direct path, a weaker later path and a little noise.
struct RecordingOptions {
    double rate_hz = 60.0;        // measurements per second
    double duration_s = 60.0;     // length of the recording
    double near_m = 1.0;          // closest distance of the target
    double far_m = 5.0;           // farthest distance of the target
    double period_s = 20.0;       // time for near -> far -> near
    double echo_amplitude = 0.4;  // second path, relative to the direct one
    double echo_extra_m = 3.0;    // how much longer the second path is
    double noise = 0.02;          // standard deviation of each I and Q value
    std::uint32_t seed = 1;
};

std::size_t frame_count(const RecordingOptions& options);

transport::FrameTimestamp timestamp_of(std::size_t k, const RecordingOptions& options);

// Target distance at time t (triangle wave).
double target_distance(double t_s, const RecordingOptions& options);

// The complete two-way spectrum of one measurement at distance_m. The
// processing reports distance_m plus its distance offset.
vesk::TwoWaySpectrum synthetic_spectrum(double distance_m, std::uint32_t measurement_id,
                                        const RecordingOptions& options, std::mt19937& rng);

// The decoded device frame (one envelope holding member 27) of a spectrum.
std::vector<std::uint8_t> spectrum_frame(const vesk::TwoWaySpectrum& spectrum);

// The whole recording, as a binary measurement file holds it.
ranging_ui::store::MeasurementFile make_synthetic_recording(const RecordingOptions& options);

}  // namespace synthetic
