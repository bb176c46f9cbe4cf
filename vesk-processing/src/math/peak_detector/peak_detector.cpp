#include "vesk/math/peak_detector/peak_detector.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "vesk/invariant.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VESK_PEAK_SSE2 1
#endif

namespace vesk {

namespace {

constexpr std::size_t last_bin = cir_bin_count - 1;
constexpr float largest_f32 = 3.4028235e38f;

struct Extremum {
    float value;
    std::size_t index;
};

// Strict comparisons: the first index wins a tie and a NaN never wins. So
// the index is that of the first bin holding the extreme value, or 0 when
// no bin beats the start value.
Extremum global_extremum(PeakValues values, PeakType peak_type) {
    const bool maximum = peak_type == PeakType::Maximum;
    const float start = maximum ? 0.0f : largest_f32;
    float m = start;
#ifdef VESK_PEAK_SSE2
    // maxps(a, acc) and minps(a, acc) keep acc unless a is beyond it, as the
    // strict test does, so a NaN never enters; |v| is never -0, so the
    // extreme value does not depend on the order, and four running values
    // (sixteen bins a round) give the same one.
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const auto beyond_of = [maximum](__m128 a, __m128 acc) {
        return maximum ? _mm_max_ps(a, acc) : _mm_min_ps(a, acc);
    };
    const auto abs_at = [&](std::size_t i) { return _mm_and_ps(_mm_loadu_ps(values.data() + i), abs_mask); };
    __m128 acc0 = _mm_set1_ps(start), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    static_assert(cir_bin_count % 16 == 0);
    for (std::size_t i = 0; i < cir_bin_count; i += 16) {
        acc0 = beyond_of(abs_at(i), acc0);
        acc1 = beyond_of(abs_at(i + 4), acc1);
        acc2 = beyond_of(abs_at(i + 8), acc2);
        acc3 = beyond_of(abs_at(i + 12), acc3);
    }
    alignas(16) float lanes[16];
    _mm_store_ps(lanes, acc0);
    _mm_store_ps(lanes + 4, acc1);
    _mm_store_ps(lanes + 8, acc2);
    _mm_store_ps(lanes + 12, acc3);
    for (const float a : lanes) {
        if (maximum ? a > m : a < m)
            m = a;
    }
    if (m == start)
        return Extremum{m, 0};
    // The first bin whose |v| equals m, sixteen bins a round.
    const __m128 target = _mm_set1_ps(m);
    for (std::size_t i = 0; i < cir_bin_count; i += 16) {
        const int found = _mm_movemask_ps(_mm_cmpeq_ps(abs_at(i), target)) |
                          _mm_movemask_ps(_mm_cmpeq_ps(abs_at(i + 4), target)) << 4 |
                          _mm_movemask_ps(_mm_cmpeq_ps(abs_at(i + 8), target)) << 8 |
                          _mm_movemask_ps(_mm_cmpeq_ps(abs_at(i + 12), target)) << 12;
        if (found != 0)
            return Extremum{m, i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)))};
    }
#else
    for (const float v : values) {
        const float a = std::fabs(v);
        if (maximum ? a > m : a < m)
            m = a;
    }
#endif
    if (m == start)
        return Extremum{m, 0};
    std::size_t i = 0;
    while (std::fabs(values[i]) != m)
        ++i;
    return Extremum{m, i};
}

bool beyond(PeakType peak_type, float v, float other) {
    return peak_type == PeakType::Maximum ? v > other : v < other;
}

// Bit k (word k / 64, bit k % 64) is set for the bins that pass the
// threshold h and their left neighbour, the two tests of a candidate that
// look at no other bin. Most bins fail here, so the plateau walk to the
// right neighbour runs for few.
using BinMask = std::array<std::uint64_t, cir_bin_count / 64>;

#ifdef VESK_PEAK_SSE2
// cmpgt and cmplt are ordered: false when either side is NaN, as the scalar
// comparisons. Each word of the mask is built in a register: or-ing into
// the mask in memory made every step wait for the one before.
template <bool Maximum>
BinMask threshold_and_left_sse2(PeakValues values, float h) {
    const auto beyond_of = [](__m128 v, __m128 other) {
        return Maximum ? _mm_cmpgt_ps(v, other) : _mm_cmplt_ps(v, other);
    };
    const __m128 threshold = _mm_set1_ps(h);
    const __m128 first_left = _mm_setr_ps(values[last_bin], values[0], values[1], values[2]);
    BinMask mask{};
    for (std::size_t word = 0; word < mask.size(); ++word) {
        std::uint64_t bits = 0;
        for (std::size_t b = 0; b < 64; b += 4) {
            const std::size_t k = word * 64 + b;
            const __m128 v = _mm_loadu_ps(values.data() + k);
            const __m128 left = k == 0 ? first_left : _mm_loadu_ps(values.data() + k - 1);
            const __m128 pass = _mm_and_ps(beyond_of(v, threshold), beyond_of(v, left));
            bits |= static_cast<std::uint64_t>(_mm_movemask_ps(pass)) << b;
        }
        mask[word] = bits;
    }
    return mask;
}
#endif

BinMask threshold_and_left(PeakValues values, PeakType peak_type, float h) {
#ifdef VESK_PEAK_SSE2
    return peak_type == PeakType::Maximum ? threshold_and_left_sse2<true>(values, h)
                                          : threshold_and_left_sse2<false>(values, h);
#else
    BinMask mask{};
    for (std::size_t k = 0; k < cir_bin_count; ++k) {
        const float v = values[k];
        const float left = values[k == 0 ? last_bin : k - 1];
        if (beyond(peak_type, v, h) && beyond(peak_type, v, left))
            mask[k / 64] |= std::uint64_t{1} << (k % 64);
    }
    return mask;
#endif
}

// The right neighbour of bin k is the first value after its plateau; the
// walk wraps from bin 1023 to bin 0 only when circular, and stops there.
bool beyond_right(PeakValues values, std::size_t k, const peak_method::Threshold& config) {
    const float v = values[k];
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

// The first bin of the mask in the circular order from `start` that passes
// its right neighbour too: a candidate.
std::optional<std::size_t> first_candidate(PeakValues values, const BinMask& mask, std::size_t start,
                                           const peak_method::Threshold& config) {
    const std::size_t first_word = start / 64;
    const std::uint64_t from_start = ~std::uint64_t{0} << (start % 64);
    // The start word twice: first its bins from `start` on, at the end its
    // bins before it.
    for (std::size_t n = 0; n <= mask.size(); ++n) {
        const std::size_t word = (first_word + n) % mask.size();
        std::uint64_t bits = mask[word];
        if (n == 0)
            bits &= from_start;
        else if (n == mask.size())
            bits &= ~from_start;
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t k = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            if (beyond_right(values, k, config))
                return k;
        }
    }
    return std::nullopt;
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

    // The chosen candidate is the first one in the circular window that
    // starts 512 bins before the reference, and the peak list has room for
    // it alone; so the scan in window order ends at the first candidate,
    // however many further bins would qualify.
    BinMask mask = threshold_and_left(values, config.peak_type, h);
    if (!config.circular) {
        mask[0] &= ~std::uint64_t{1};
        mask[last_bin / 64] &= ~(std::uint64_t{1} << (last_bin % 64));
    }
    const std::size_t window_start = (reference + cir_bin_count / 2) % cir_bin_count;
    const std::size_t k = first_candidate(values, mask, window_start, config).value_or(0);  // none: bin 0

    if (config.peak_count == 0)
        inequality_failed("0", "0");
    // The list has room for one peak: the chosen one, whatever peak_count asks.
    PeakList peaks;
    peaks.push_back(finish(values, BinPeak{config.peak_type, values[k], k}, config.interpolate));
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
