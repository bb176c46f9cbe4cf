/*
 * Builds a recording of two-way spectra for a target that moves back and forth between two
 * distances. make_synthetic_recording() sets the frame count from rate and duration, gives each
 * frame a timestamp, takes the target distance at that time, and turns a synthetic spectrum at
 * that distance into the writer's bytes. Each spectrum sums a direct path, a weaker echo that is
 * longer by a fixed extra length, and Gaussian I/Q noise. One random generator, seeded once, runs
 * through all frames in order, so the same options always give the same bytes.
 */
#include "synthetic_recording.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "vesk/envelope/writer.hpp"

namespace synthetic {

namespace {

// Kept as float because the spectrum stores its frequencies that way; the tone phases must follow
// the spacing a reader will see.
constexpr float base_frequency_hz = 2.402e9f;
constexpr float frequency_step_hz = 1.0e6f;
constexpr double speed_of_light = 3.0e8;

// The step the reader recovers from the written frequencies: they are f32
// sums, so the spacing is not exactly the step given.
double effective_step_hz() {
    // Floats near 2.4e9 lie 256 Hz apart, and 1e6 Hz is not a multiple of 256, so f1 rounds to f0
    // + 999,936 Hz; the subtraction in double keeps that difference exact.
    const float f0 = base_frequency_hz;
    const float f1 = f0 + frequency_step_hz;
    return static_cast<double>(f1) - static_cast<double>(f0);
}

}  // namespace

std::size_t frame_count(const RecordingOptions& options) {
    // For example, 60 s at 60 Hz gives 3600 frames; a zero or negative product gives none.
    const double n = std::floor(options.duration_s * options.rate_hz);
    return n > 0.0 ? static_cast<std::size_t>(n) : 0;
}

transport::FrameTimestamp timestamp_of(std::size_t k, const RecordingOptions& options) {
    // Frame k lies at k / rate seconds, rounded to whole nanoseconds: k = 61 at 60 Hz gives
    // 1,016,666,667 ns, split into 1 s and 16,666,667 ns.
    const auto nanos_total =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(k) * 1e9 / options.rate_hz));
    return {nanos_total / 1'000'000'000, static_cast<std::uint32_t>(nanos_total % 1'000'000'000)};
}

double target_distance(double t_s, const RecordingOptions& options) {
    // A triangle wave: phase 0 is near, phase 0.5 is far, then back. With near 1, far 5, period 20
    // and t = 5 s, the phase is 0.25, the triangle 0.5, and the distance 3 m.
    const double phase = std::fmod(t_s / options.period_s, 1.0);
    const double triangle = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
    return options.near_m + (options.far_m - options.near_m) * triangle;
}

vesk::TwoWaySpectrum synthetic_spectrum(double distance_m, std::uint32_t measurement_id,
                                        const RecordingOptions& options, std::mt19937& rng) {
    vesk::TwoWaySpectrum spectrum;
    spectrum.meta.measurement_id = measurement_id;
    spectrum.meta.transceivers[0].id = 1;
    spectrum.meta.transceivers[0].antenna.id = 0;
    spectrum.meta.transceivers[1].id = 2;
    spectrum.meta.transceivers[1].antenna.id = 0;
    spectrum.base_frequency = vesk::Frequency(base_frequency_hz);
    spectrum.frequency_step = vesk::Frequency(frequency_step_hz);
    spectrum.state = vesk::TwoWaySpectrumState::Full;

    std::normal_distribution<double> noise(0.0, options.noise);
    const double df = effective_step_hz();
    // Phase per tone of a two-way path: 2π × df × (2 d / c).
    const double direct = 2.0 * std::numbers::pi * df * 2.0 * distance_m / speed_of_light;
    const double echo =
        2.0 * std::numbers::pi * df * 2.0 * (distance_m + options.echo_extra_m) / speed_of_light;
    for (std::size_t k = 0; k < vesk::tone_count; ++k) {
        const double kd = static_cast<double>(k);
        // Each tone k turns by minus the path phase times k, as a delay does. The real part draws
        // its noise before the imaginary part, and the shared generator keeps that order across
        // frames.
        const double re = std::cos(-direct * kd) + options.echo_amplitude * std::cos(-echo * kd) + noise(rng);
        const double im = std::sin(-direct * kd) + options.echo_amplitude * std::sin(-echo * kd) + noise(rng);
        spectrum.samples[k] = {static_cast<float>(re), static_cast<float>(im)};
    }
    return spectrum;
}

std::vector<std::uint8_t> spectrum_frame(const vesk::TwoWaySpectrum& spectrum) {
    auto bytes = vesk::write_two_way_spectrum(spectrum, false);
    // Every synthetic spectrum has its base frequency, the writer's only refusal.
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

ranging_ui::store::MeasurementFile make_synthetic_recording(const RecordingOptions& options) {
    ranging_ui::store::MeasurementFile file;
    const std::size_t n = frame_count(options);
    file.timestamps.reserve(n);
    file.frames.reserve(n);
    // Seeded once for the whole recording, so a frame's noise depends on every frame before it.
    std::mt19937 rng(options.seed);
    for (std::size_t k = 0; k < n; ++k) {
        const auto t = timestamp_of(k, options);
        // The distance is taken at the rounded timestamp, so the stored time and the target's
        // position agree.
        const double d = target_distance(t.as_seconds(), options);
        file.timestamps.push_back(t);
        file.frames.push_back(
            spectrum_frame(synthetic_spectrum(d, static_cast<std::uint32_t>(k), options, rng)));
    }
    return file;
}

}  // namespace synthetic
