#pragma once

// The axes of a plot: tick positions and labels, the grid and the axis labels.

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ranging_ui/widgets/plot.hpp"

namespace ranging_ui::widgets {

struct Ticks {
    double step = 0.0;
    int decimals = 0;  // digits after the point; in exponent form, of the mantissa
    bool exponent = false;
    double first = 0.0;
    int count = 0;  // at most 200
};

// Ticks on [lo, hi] at least min_px apart over `pixels` points, on steps of 1, 2 or 5 times a
// power of ten.
Ticks make_ticks(double lo, double hi, float pixels, float min_px);

// The label of tick i: at most about 30 characters.
std::string tick_label(const Ticks& t, int i);

// The axes' texts and spacing within the plot's region.
struct AxesText {
    const std::string& x_label;
    const std::string& y_label;
    float pad = 4.0f;
};

// Draws the grid, the tick labels and the axis labels of the frame's transform inside the plot's
// region `outer`; returns the width of the widest y tick label, for the next frame's margin.
float draw_axes(ImDrawList* dl, const PlotTransform& transform, const ImRect& outer, const AxesText& text);

}  // namespace ranging_ui::widgets
