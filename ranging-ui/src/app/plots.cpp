/*
 * Draws two plots side by side in ImGui columns: distance over time, and next to it either a CIR
 * amplitude plot or a time-varying SAR image. Hovering the distance plot selects the measurement
 * nearest the pointer's time as cir_index, unless the selection is pinned. A secondary click or
 * long touch toggles the pin while an index is selected. The selected index decides which CIR
 * points are shown and the tint: light red with a selection, light green without one. The three
 * Plot descriptions are function-local statics, built on first use and shared by every later
 * frame.
 */
#include "ranging_ui/app/plots.hpp"

#include <imgui.h>

#include <utility>

#include "ranging_ui/app/plot_contents.hpp"

namespace ranging_ui::app {

namespace {

const widgets::Plot& distance_plot() {
    // Built on the first call and reused afterwards; every caller gets a reference to the same
    // object.
    static const widgets::Plot plot{
        .id = "distance_plot",
        .x_label = "Time / s",
        .y_label = "Distance / m",
        .legend = widgets::Legend{.corner = widgets::Corner::RightTop, .background_alpha = 0.0f},
        .show_background = false,
        .include_y = {0.0},
    };
    return plot;
}

const widgets::Plot& cir_plot() {
    static const widgets::Plot plot{
        .id = "ir_plot",
        .x_label = "Distance / m",
        .y_label = "CIR amplitude",
        .legend = std::nullopt,
        .show_background = false,
        .include_y = {0.0, 1.0},
    };
    return plot;
}

const widgets::Plot& sar_plot() {
    static const widgets::Plot plot{
        .id = "SAR Plot",
        .x_label = "Distance / m",
        .y_label = "Measurement index",
        .legend = std::nullopt,
        .show_background = false,
        .include_y = {0.0, 50.0},
    };
    return plot;
}

}  // namespace

PlotsOutput draw_plots(GuiContext& gui, ColumnRegion column, PlotFields fields, const DistanceLines& lines) {
    const ImVec2 size(column.width, column.height);
    const store::MeasurementData& data = fields.data;

    PlotsOutput out;
    // The contents receive cir_index before it is updated below, so what they draw follows the
    // previous frame's selection.
    out.distance = distance_plot().show(size, [&](widgets::PlotUi& plot) {
        distance_plot_contents(plot, lines, data, fields.history_s, fields.follow_latest, fields.cir_index);
    });

    const widgets::PlotResponse& response = out.distance.response;
    if (!fields.cir_pinned) {
        if (response.hovered && response.hover_pos) {
            // Maps the pointer's screen x back to a time on the x axis, using the transform this
            // frame's show returned.
            const double x = out.distance.transform.x_from_screen(response.hover_pos->x);
            // With ascending timestamps the nearest-measurement lookup may rely on their order;
            // otherwise no order is assumed.
            const TimeOrder order = lines.times_ascending ? TimeOrder::Ascending : TimeOrder::Any;
            fields.cir_index = nearest_measurement(data.timestamps(), x, order);
        } else {
            // Not pinned and not hovered: the selection clears, so the CIR view falls back to its
            // unselected green tint.
            fields.cir_index.reset();
        }
    }
    // A click with no selection does nothing. Because this runs after the hover update, a click
    // that selects also toggles the pin in the same frame.
    if (fields.cir_index && (response.secondary_clicked || response.long_touched)) {
        fields.cir_pinned = !fields.cir_pinned;
    }

    std::vector<PlotPoint> points = cir_points(data, fields.cir_index);
    const Color tint = fields.cir_index ? light_red : light_green;

    // Switches to the next ImGui column before the second plot is drawn.
    ImGui::NextColumn();

    if (!fields.show_time_varying_cir) {
        out.cir_view = cir_plot().show(
            size, [&](widgets::PlotUi& plot) { cir_plot_contents(plot, std::move(points), tint); });
        return out;
    }

    // If time-varying CIR is chosen but the data holds no SAR image, the second column stays
    // empty.
    if (!data.sar()) {
        return out;
    }
    const store::SarImage& image = *data.sar();
    // An empty window means nothing is loaded, and the default SarWindow supplies the offset and
    // rows passed to the contents.
    const std::optional<SarWindow> window = sar_window(image, data.timestamps().size(), fields.cir_index);
    std::optional<Texture> texture;
    if (window) {
        const std::vector<std::uint8_t> rgba = tinted_window(image, *window, tint);
        texture = gui.load_texture("sar_image", image.height, window->rows, rgba);
    }
    // Range width in metres is half of speed of light over frequency step, computed in float
    // before widening. Example: 3e8 / 1e6 gives 300, halved to 150 m.
    const double width_m = static_cast<double>((data.cir_speed_of_light / data.cir_frequency_step_hz) * 0.5f);
    const SarWindow placed = window.value_or(SarWindow{});
    out.cir_view = sar_plot().show(size, [&](widgets::PlotUi& plot) {
        sar_plot_contents(plot, texture, width_m, static_cast<double>(placed.offset), placed.rows,
                          fields.cir_index, tint, sar_row_offset);
    });
    return out;
}

}  // namespace ranging_ui::app
