#pragma once

// One point of a plotted series: the measurement store builds its series of
// them and the plot widget draws them without a copy, so neither owns it.

namespace ranging_ui {

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
    friend constexpr bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

}  // namespace ranging_ui
