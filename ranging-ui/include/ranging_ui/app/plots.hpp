#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ranging_ui/platform/gui_context.hpp"
#include "ranging_ui/store/measurement_data.hpp"

namespace ranging_ui::app {

// The App fields that the plots read and change.
struct PlotFields {
    const store::MeasurementData& data;
    double history_s;
    bool show_time_varying_cir;
    bool& follow_latest;
    std::optional<std::size_t>& cir_index;
    bool& cir_pinned;
};

// The distance lines of one frame, borrowed from the store, which appends
// to them as it records.
struct DistanceLines {
    std::span<const PlotPoint> raw;
    std::span<const PlotPoint> median;
    double newest_time_s = 0.0;   // time of the last measurement, 0.0 when there is none
    std::uint64_t revision = 0;   // of the store they are borrowed from
    bool times_ascending = true;  // whether the store's times never decrease
};

// The lines of the store as it is now; valid while it does not change.
DistanceLines distance_lines(const store::MeasurementData& data);

// The size of each of the two equal columns that central_panel lays out.
struct ColumnRegion {
    float width = 0.0f;
    float height = 0.0f;
};

}  // namespace ranging_ui::app
