// One measurement (both directions of 84 tone steps) through each flow of
// the C interface, and the output and envelope round trips.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "vesk/rproc.h"

namespace {

// Each direction of a measurement has 84 tone steps.
constexpr int tones = 84;

struct Measurement {
    std::array<float, 2 * tones> samples{};
    std::vector<StepRecord> steps;  // forward direction, then reverse
};

// Built once, on the first call, and shared by every benchmark in this file.
const Measurement& measurement() {
    static const Measurement m = [] {
        Measurement out;
        for (int k = 0; k < tones; ++k) {
            // The phase that a delay of 5/3e8 s gives at tone k's offset of k MHz, e.g. for k = 1
            // it is -2π·1e6·5/3e8 ≈ -0.105 rad.
            const double phase = -2.0 * M_PI * k * 1.0e6 * 5.0 / 3.0e8;
            out.samples[2 * k] = static_cast<float>(std::cos(phase));
            out.samples[2 * k + 1] = static_cast<float>(std::sin(phase));
        }
        // Both directions point at the same samples; they differ only in the transceiver IDs.
        for (int half = 0; half < 2; ++half) {
            for (int k = 0; k < tones; ++k) {
                StepRecord r;
                // Every field that is not set below is zeroed.
                std::memset(&r, 0, sizeof r);
                r.mode = 3;
                // The first step is marked 0, the last one 2 and every step between them 1; e.g. k
                // = 83 gives 2.
                r.step_position = k == 0 ? 0 : (k == tones - 1 ? 2 : 1);
                r.measurement_id = 1;
                // In the first half transceiver 1 measures against 2, and in the second half the
                // roles are swapped.
                r.transceiver0_id = half == 0 ? 1 : 2;
                r.transceiver1_id = half == 0 ? 2 : 1;
                // The tones run from 2.402 GHz up in 1 MHz steps, e.g. k = 83 gives 2.485 GHz, and
                // 1 MHz is the step passed to the flows.
                r.tone_frequency = 2.402e9f + static_cast<float>(k) * 1.0e6f;
                r.frequency_a = r.tone_frequency;
                r.tone_index = static_cast<std::uint16_t>(k);
                r.tone_samples = &out.samples[2 * k];
                r.tone_sample_count = 1;
                out.steps.push_back(r);
            }
        }
        return out;
    }();
    return m;
}

void BM_SpectralMeasurement(benchmark::State& state) {
    SpectralRangingFlow* flow = rproc_sr_create(1.0e6f, 0.0f);
    const Measurement& m = measurement();
    for (auto _ : state) {
        float d = 0.0f;
        for (const StepRecord& r : m.steps)
            d = rproc_sr_consume_step(flow, &r);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_SpectralMeasurement);

void BM_TemporalDiversityMeasurement(benchmark::State& state) {
    TemporalDiversityRangingFlow* flow = rproc_tdr_create(1.0e6f, 0.0f, 1);
    const Measurement& m = measurement();
    for (auto _ : state) {
        float d = 0.0f;
        for (const StepRecord& r : m.steps)
            d = rproc_tdr_consume_step(flow, &r);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_TemporalDiversityMeasurement);

// The two-way spectrum as a framed envelope at the final step.
void BM_SpectralTwoWaySpectrumFramed(benchmark::State& state) {
    SpectralRangingFlow* flow = rproc_sr_create(1.0e6f, 0.0f);
    const Measurement& m = measurement();
    for (auto _ : state) {
        for (const StepRecord& r : m.steps) {
            // An output is asked for at every step, and each buffer is freed at once, so both the
            // allocation and the free are timed.
            ByteBuffer b = rproc_sr_consume_step_output(flow, &r, SrTwoWaySpectrum, true);
            benchmark::DoNotOptimize(b.data);
            rproc_free_byte_buffer(b);
        }
    }
}
BENCHMARK(BM_SpectralTwoWaySpectrumFramed);

// Each direction's one-way result as an envelope, given back to the flow.
void BM_TemporalDiversityThroughEnvelopes(benchmark::State& state) {
    TemporalDiversityRangingFlow* flow = rproc_tdr_create(1.0e6f, 0.0f, 1);
    const Measurement& m = measurement();
    for (auto _ : state) {
        float d = 0.0f;
        for (const StepRecord& r : m.steps) {
            ByteBuffer b = rproc_tdr_consume_step_output(flow, &r, TdrOneWayRangingResult, false);
            // An empty buffer means the step produced no one-way result, so only the non-empty
            // ones go back to the flow; d keeps the last value returned.
            if (b.length != 0)
                d = rproc_tdr_consume_transceiver_result(flow, b);
        }
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_TemporalDiversityThroughEnvelopes);

}  // namespace

BENCHMARK_MAIN();
