#include "vesk/math/peak_detector/peak_detector.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "vesk/invariant.hpp"

namespace vesk {

namespace {

constexpr std::size_t last_bin = cir_bin_count - 1;

struct Extremum {
    float value;
    std::size_t index;
};

// Strict comparisons: the first index wins a tie and a NaN never wins.
Extremum global_extremum(PeakValues values, PeakType peak_type) {
    Extremum e{peak_type == PeakType::Maximum ? 0.0f : 3.4028235e38f, 0};
    for (std::size_t i = 0; i < cir_bin_count; ++i) {
        const float a = std::fabs(values[i]);
        if (peak_type == PeakType::Maximum ? a > e.value : a < e.value)
            e = Extremum{a, i};
    }
    return e;
}

bool beyond(PeakType peak_type, float v, float other) {
    return peak_type == PeakType::Maximum ? v > other : v < other;
}

// A local extremum beyond the threshold h. An equal left neighbour rules the
// bin out, so a plateau counts once, at its first bin; the right neighbour is
// the first value after the plateau.
bool is_candidate(PeakValues values, std::size_t k, const peak_method::Threshold& config, float h) {
    const float v = values[k];
    // Tested first (all tests are side-effect free) since most bins fail it.
    if (!beyond(config.peak_type, v, h))
        return false;
    const float left = values[k == 0 ? last_bin : k - 1];
    if (!beyond(config.peak_type, v, left))
        return false;
    std::size_t j = k == last_bin ? 0 : k + 1;
    while (values[j] == v) {
        if (j == last_bin) {
            if (config.circular)
                j = 0;
            break;
        }
        ++j;
    }
    return beyond(config.peak_type, v, values[j]);
}

FractionalPeak finish(PeakValues values, const BinPeak& peak, bool interpolate) {
    if (interpolate)
        return interpolate_peak(values, peak);
    return FractionalPeak{peak.peak_type, peak.value, static_cast<float>(peak.index)};
}

PeakList detect_threshold(PeakValues values, const peak_method::Threshold& config) {
    const Extremum max = global_extremum(values, PeakType::Maximum);
    VESK_ASSERT(config.threshold_relative_to_max >= 0.0f, "self.config.threshold_relative_to_max >= 0.0");
    VESK_ASSERT(config.threshold_relative_to_max <= 1.0f, "self.config.threshold_relative_to_max <= 1.0");
    const float h = config.threshold_relative_to_max * max.value;
    const std::size_t reference =
        config.peak_type == PeakType::Maximum ? max.index : global_extremum(values, PeakType::Minimum).index;

    // The chosen candidate is the first one in the circular window that starts
    // 512 bins before the reference. Scanning in that window's order puts it
    // first in the list, so it is kept however many further bins qualify; the
    // list then runs on in the order the peaks are returned in.
    PeakCandidates candidates;
    const std::size_t window_start = (reference + cir_bin_count / 2) % cir_bin_count;
    for (std::size_t d = 0; d < cir_bin_count && candidates.size() < candidates.capacity(); ++d) {
        const std::size_t k = (window_start + d) % cir_bin_count;
        if (!config.circular && (k == 0 || k == last_bin))
            continue;
        if (is_candidate(values, k, config, h))
            candidates.push_back(BinPeak{config.peak_type, values[k], k});
    }
    if (candidates.empty())
        candidates.push_back(BinPeak{config.peak_type, values[0], 0});

    if (config.peak_count == 0)
        inequality_failed("0", "0");
    // The list has room for one peak: the chosen one, whatever peak_count asks.
    PeakList peaks;
    peaks.push_back(finish(values, candidates.front(), config.interpolate));
    return peaks;
}

}  // namespace

void find_peak(PeakType peak_type, bool interpolate, PeakValues values, PeakList& peaks) {
    const Extremum e = global_extremum(values, peak_type);
    peaks.push_back(finish(values, BinPeak{peak_type, e.value, e.index}, interpolate));
}

FractionalPeak interpolate_peak(PeakValues values, const BinPeak& peak) {
    const std::size_t k = peak.index;
    const float l = values[k == 0 ? last_bin : k - 1];
    const float r = values[k == last_bin ? 0 : k + 1];
    const float p = peak.value;
    const float whole = static_cast<float>(k);
    const float numerator = (l - r) * 0.5f;
    const float denominator = (l - (p + p)) + r;
    float index = whole + numerator / denominator;
    if (std::isnan(index))
        index = whole;  // 0/0 on a flat stretch; an infinity stays
    return FractionalPeak{peak.peak_type, peak.value, index};
}

PeakList PeakDetector::detect(PeakValues values) const {
    if (const auto* threshold = std::get_if<peak_method::Threshold>(&config)) {
        return detect_threshold(values, *threshold);
    }
    const auto& global = std::get<peak_method::GlobalExtremum>(config);
    PeakList peaks;
    find_peak(global.peak_type, global.interpolate, values, peaks);
    return peaks;
}

}  // namespace vesk
