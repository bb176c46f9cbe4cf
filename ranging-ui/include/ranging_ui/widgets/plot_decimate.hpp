#pragma once

// The points of a line that a plot draws: at most two per pixel column, whatever the number
// and the values of the points. Pure and free of the GUI, so that it can be tested, measured
// and kept from one frame to the next on its own.

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "ranging_ui/common/plot_point.hpp"

namespace ranging_ui::widgets {

// The smallest and largest of the finite values added; empty while none was.
struct ValueRange {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void add(double v);
    void add(const ValueRange& r);
    bool empty() const { return !(min <= max); }
};

// A line's points and their order, looked at once per frame: a line whose x never decreases is
// cut to its visible part by binary search; any other (NaN x included) is drawn as its points
// sorted by x.
struct LinePoints {
    std::span<const PlotPoint> points;
    bool ascending = true;

    explicit LinePoints(std::span<const PlotPoint> points);
    // Points whose order was looked at before.
    LinePoints(std::span<const PlotPoint> points, bool ascending) : points(points), ascending(ascending) {}
};

// The x range of the line's points with finite x and y.
ValueRange x_extent(const LinePoints& line);

// Appends to `out` the points to draw of the visible x range [x_min, x_max] (finite, x_min <
// x_max) over `columns` pixel columns, in x order: an ascending line with no more points in view
// than columns keeps them all, any other line the lowest and the highest point of each column;
// and the nearest point beyond each edge, so that the line runs into the frame's border. Points
// with a non-finite coordinate are left out. At most 2 * columns + 2 points; the work is one
// pass over the points in view (over all of them when not ascending). Returns the y range of
// the visible points.
ValueRange decimate(const LinePoints& line, double x_min, double x_max, int columns,
                    std::vector<PlotPoint>& out);

}  // namespace ranging_ui::widgets
