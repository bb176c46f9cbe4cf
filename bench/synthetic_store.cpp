/*
 * Builds 200 normalised CIR analyses once, then records `count` measurements into the store, each
 * taking the next shape in turn with a fresh distance and timestamp. The distance noise comes from
 * a fixed-seed linear congruential generator, so every run records the same values.
 */
#include "synthetic_store.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

namespace {

// A direct path and a weaker one three bins behind it, the peak moving
// from bin 40 to bin 239 over the shapes, normalised to the peak.
std::vector<ranging_ui::store::FrameAnalysis> cir_shapes() {
    std::vector<ranging_ui::store::FrameAnalysis> shapes;
    for (std::size_t k = 0; k < 200; ++k) {
        std::vector<vesk::Complex> cir(ranging_ui::store::MeasurementData::cir_bins);
        const double peak = 40.0 + static_cast<double>(k);
        float largest = 0.0f;
        for (std::size_t b = 0; b < cir.size(); ++b) {
            const double d = (static_cast<double>(b) - peak) / 6.0;
            // Two Gaussians six bins wide: the second peaks where d is 3, 18 bins after the first,
            // at 0.4 of its height. The 0.01 floor means `largest` is never zero.
            const double a = std::exp(-d * d) + 0.4 * std::exp(-(d - 3.0) * (d - 3.0)) + 0.01;
            // The phase turns 0.3 rad per bin.
            cir[b] = {static_cast<float>(a * std::cos(b * 0.3)), static_cast<float>(a * std::sin(b * 0.3))};
            largest = std::max(largest, static_cast<float>(a));
        }
        for (vesk::Complex& z : cir) {
            z = {z.re / largest, z.im / largest};
        }
        shapes.push_back(ranging_ui::store::analysis_of(0.0, cir));
    }
    return shapes;
}

}  // namespace

void record_synthetic(ranging_ui::store::MeasurementData& data, std::size_t count) {
    const std::vector<ranging_ui::store::FrameAnalysis> shapes = cir_shapes();
    data.reserve(count);
    std::uint32_t s = 12345;
    for (std::size_t k = 0; k < count; ++k) {
        s = s * 1664525u + 1013904223u;
        // Multiplying before dividing keeps the sub-second part: k = 61 gives 1'016'666'666 ns,
        // that is 1 s and 16'666'666 ns.
        const std::uint64_t ns = static_cast<std::uint64_t>(k) * 1'000'000'000ull / 60ull;
        const transport::FrameTimestamp timestamp{ns / 1'000'000'000ull,
                                                  static_cast<std::uint32_t>(ns % 1'000'000'000ull)};
        const double t = static_cast<double>(ns) / 1e9;
        ranging_ui::store::FrameAnalysis analysis = shapes[k % shapes.size()];
        // `s >> 8` keeps 24 bits, so the noise lies in [0, 0.4) m. The sine drifts with a period
        // of about 628 s.
        analysis.distance = 3.0 + std::sin(t * 0.01) + static_cast<double>(s >> 8) / 16777216.0 * 0.4;
        data.record(timestamp, {}, std::move(analysis));
    }
}

}  // namespace bench
