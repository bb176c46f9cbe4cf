#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "ranging_ui/platform/gui_context.hpp"
#include "ranging_ui/ui/measurement_data.hpp"

namespace ranging_ui::ui {

// The App fields that the plots read and change.
struct PlotFields {
    const MeasurementData& data;
    double history_s;
    bool show_time_varying_cir;
    bool& follow_latest;
    std::optional<std::size_t>& cir_index;
    bool& cir_pinned;
};

// Made anew by every frame update and moved into the plots.
struct DistanceLines {
    std::vector<PlotPoint> raw;
    std::vector<PlotPoint> median;
    double newest_time_s = 0.0;  // time of the last measurement, 0.0 when there is none
};

// The size of each of the two equal columns that central_panel lays out.
struct ColumnRegion {
    float width = 0.0f;
    float height = 0.0f;
};

}  // namespace ranging_ui::ui
