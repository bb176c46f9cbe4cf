#pragma once

// One point of a plotted series. Kept free of the GUI so that the measurement
// store can build series that move into a plot without a copy.

namespace ranging_ui::widgets {

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
    friend constexpr bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

}  // namespace ranging_ui::widgets
