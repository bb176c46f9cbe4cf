#include "ranging_ui/widgets/plot_decimate.hpp"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace ranging_ui::widgets {

namespace {

bool finite(const PlotPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Lines with more visible points than pixel columns keep the minimum and the maximum of each
// column, in their order, and one point beyond each edge so that the line runs into the frame's
// border. Appends the points to draw to `out`; returns the y range of the visible ones.
ValueRange decimate_ascending(std::span<const PlotPoint> pts, double x_min, double x_max, int columns,
                              std::vector<PlotPoint>& out) {
    ValueRange yr;
    const double col_scale = columns / (x_max - x_min);
    const auto by_x_lower = [](const PlotPoint& p, double x) { return p.x < x; };
    const auto by_x_upper = [](double x, const PlotPoint& p) { return x < p.x; };
    const std::size_t a = std::lower_bound(pts.begin(), pts.end(), x_min, by_x_lower) - pts.begin();
    const std::size_t b = std::upper_bound(pts.begin() + a, pts.end(), x_max, by_x_upper) - pts.begin();
    const std::size_t d0 = a > 0 ? a - 1 : 0;
    const std::size_t d1 = b < pts.size() ? b + 1 : b;
    if (d1 - d0 <= static_cast<std::size_t>(columns)) {
        for (std::size_t i = d0; i < d1; ++i) {
            if (finite(pts[i])) {
                out.push_back(pts[i]);
                if (i >= a && i < b) {
                    yr.add(pts[i].y);
                }
            }
        }
        return yr;
    }
    if (d0 < a && finite(pts[d0])) {
        out.push_back(pts[d0]);
    }
    // The hot loop of long recordings: a point left of `boundary` belongs to the current
    // column for sure, so the column is computed only near a column's edge.
    constexpr double big = std::numeric_limits<double>::max();
    const double eps = (x_max - x_min) * 1e-9;
    double boundary = -std::numeric_limits<double>::infinity();
    int col = -1;
    std::size_t lo = 0;
    std::size_t hi = 0;
    double lo_y = 0.0;
    double hi_y = 0.0;
    const auto flush = [&] {
        if (col < 0) {
            return;
        }
        out.push_back(pts[std::min(lo, hi)]);
        if (lo != hi) {
            out.push_back(pts[std::max(lo, hi)]);
        }
        yr.add(lo_y);
        yr.add(hi_y);
    };
    for (std::size_t i = a; i < b; ++i) {
        const PlotPoint& p = pts[i];
        if (p.x < boundary) {
            // Comparisons with NaN fail; the bounds keep infinities out.
            if (p.y < lo_y && p.y >= -big) {
                lo = i;
                lo_y = p.y;
            }
            if (p.y > hi_y && p.y <= big) {
                hi = i;
                hi_y = p.y;
            }
            continue;
        }
        if (!finite(p)) {
            continue;
        }
        const int c = std::clamp(static_cast<int>(std::floor((p.x - x_min) * col_scale)), 0, columns - 1);
        if (c != col) {
            flush();
            col = c;
            lo = i;
            hi = i;
            lo_y = p.y;
            hi_y = p.y;
        } else {
            if (p.y < lo_y) {
                lo = i;
                lo_y = p.y;
            }
            if (p.y > hi_y) {
                hi = i;
                hi_y = p.y;
            }
        }
        boundary = x_min + (c + 1) / col_scale - eps;
    }
    flush();
    if (b < d1 && finite(pts[b])) {
        out.push_back(pts[b]);
    }
    return yr;
}

// Points in any order, NaN x included: the same picture as of the points sorted by x (each
// column's minimum and maximum, the nearest point beyond each edge), found without sorting.
ValueRange decimate_unordered(std::span<const PlotPoint> pts, double x_min, double x_max, int columns,
                              std::vector<PlotPoint>& out) {
    ValueRange yr;
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    const double col_scale = columns / (x_max - x_min);
    // The values beside the indices: the points come in any order, the columns stay in cache.
    struct Column {
        std::size_t lo = none;
        std::size_t hi = none;
        double lo_y = 0.0;
        double hi_y = 0.0;
    };
    std::vector<Column> cols(static_cast<std::size_t>(columns));
    std::size_t left = none;
    std::size_t right = none;
    double left_x = 0.0;
    double right_x = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const PlotPoint& p = pts[i];
        if (!finite(p)) {
            continue;
        }
        if (p.x < x_min) {
            if (left == none || p.x > left_x) {
                left = i;
                left_x = p.x;
            }
            continue;
        }
        if (p.x > x_max) {
            if (right == none || p.x < right_x) {
                right = i;
                right_x = p.x;
            }
            continue;
        }
        const auto c = static_cast<std::size_t>(
            std::clamp(static_cast<int>(std::floor((p.x - x_min) * col_scale)), 0, columns - 1));
        Column& col = cols[c];
        if (col.lo == none) {
            col = {i, i, p.y, p.y};
        } else if (p.y < col.lo_y) {
            col.lo = i;
            col.lo_y = p.y;
        } else if (p.y > col.hi_y) {
            col.hi = i;
            col.hi_y = p.y;
        }
        yr.add(p.y);
    }
    if (left != none) {
        out.push_back(pts[left]);
    }
    const auto before = [&](std::size_t i, std::size_t j) {
        return pts[i].x < pts[j].x || (pts[i].x == pts[j].x && i < j);
    };
    for (const Column& col : cols) {
        if (col.lo == none) {
            continue;
        }
        const std::size_t first = before(col.lo, col.hi) ? col.lo : col.hi;
        const std::size_t second = first == col.lo ? col.hi : col.lo;
        out.push_back(pts[first]);
        if (second != first) {
            out.push_back(pts[second]);
        }
    }
    if (right != none) {
        out.push_back(pts[right]);
    }
    return yr;
}

// Whether x never decreases; NaN is out of order. Then the visible part of a line is found by
// binary search. A pass over every point of every line in every frame: two comparisons at a
// time where the processor has them.
bool ascending_x(std::span<const PlotPoint> pts) {
    std::size_t i = 1;
#if defined(__SSE2__) || defined(_M_X64)
    static_assert(sizeof(PlotPoint) == 2 * sizeof(double));
    const auto* v = reinterpret_cast<const double*>(pts.data());  // x of point k at v[2k]
    const auto xs = [&](std::size_t k) {
        return _mm_unpacklo_pd(_mm_loadu_pd(v + 2 * k), _mm_loadu_pd(v + 2 * k + 2));
    };
    constexpr std::size_t block = 32;
    for (; i + block <= pts.size(); i += block) {
        __m128d ok = _mm_cmple_pd(xs(i - 1), xs(i));
        for (std::size_t k = i + 2; k < i + block; k += 2) {
            ok = _mm_and_pd(ok, _mm_cmple_pd(xs(k - 1), xs(k)));
        }
        if (_mm_movemask_pd(ok) != 3) {
            return false;
        }
    }
#endif
    for (; i < pts.size(); ++i) {
        if (!(pts[i - 1].x <= pts[i].x)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void ValueRange::add(double v) {
    if (std::isfinite(v)) {
        min = std::min(min, v);
        max = std::max(max, v);
    }
}

void ValueRange::add(const ValueRange& r) {
    add(r.min);
    add(r.max);
}

LinePoints::LinePoints(std::span<const PlotPoint> pts) : points(pts), ascending(ascending_x(pts)) {}

ValueRange x_extent(const LinePoints& line) {
    const std::span<const PlotPoint> pts = line.points;
    ValueRange xr;
    if (line.ascending) {
        const auto first = std::find_if(pts.begin(), pts.end(), finite);
        const auto last = std::find_if(pts.rbegin(), pts.rend(), finite);
        if (first != pts.end()) {
            xr.add(first->x);
            xr.add(last->x);
        }
        return xr;
    }
    for (const PlotPoint& p : pts) {
        if (finite(p)) {
            xr.add(p.x);
        }
    }
    return xr;
}

ValueRange decimate(const LinePoints& line, double x_min, double x_max, int columns,
                    std::vector<PlotPoint>& out) {
    return line.ascending ? decimate_ascending(line.points, x_min, x_max, columns, out)
                          : decimate_unordered(line.points, x_min, x_max, columns, out);
}

}  // namespace ranging_ui::widgets
