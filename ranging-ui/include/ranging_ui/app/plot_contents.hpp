#pragma once

// The pieces of the plots section: what each plot holds, and the rules that
// pick the measurement, the CIR and the SAR window from the store.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ranging_ui/app/plots.hpp"
#include "ranging_ui/platform/gui_context.hpp"
#include "ranging_ui/platform/texture.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/sar_image.hpp"
#include "ranging_ui/widgets/plot.hpp"
#include "transport/device_frame.hpp"

namespace ranging_ui::app {

inline constexpr Color grey{160, 160, 160, 255};

// Each channel at a quarter, rounded: the markers' colours.
constexpr Color quarter(Color c) {
    const auto q = [](std::uint8_t v) {
        const float x = static_cast<float>(v) * 0.25f + 0.5f;
        return static_cast<std::uint8_t>(x < 0.0f ? 0.0f : x > 255.0f ? 255.0f : x);
    };
    return Color{q(c.r), q(c.g), q(c.b), q(c.a)};
}

inline constexpr Color marker_green{36, 60, 36, 64};
inline constexpr Color marker_red = quarter(light_red);

// Columns of the SAR window before the selected one; the selected row lies at
// y 24 to 25.
inline constexpr std::size_t sar_row_offset = 25;
inline constexpr std::size_t sar_window_columns = 50;

// Whether times are known never to decrease, as the bisection needs.
enum class TimeOrder : std::uint8_t { Ascending, Any };

// The stored measurement nearest to time x (seconds); the earliest of equally
// near ones. None when nothing is stored. By bisection when the times (in
// seconds) are ascending, else by a pass over all.
std::optional<std::size_t> nearest_measurement(std::span<const transport::FrameTimestamp> timestamps,
                                               double x, TimeOrder order);

// The CIR of the selected measurement (or of the newest one when nothing is
// selected), scaled to its peak, against distance in metres. Empty when there
// is no such CIR.
std::vector<PlotPoint> cir_points(const store::MeasurementData& data, std::optional<std::size_t> cir_index);

// Whole image columns [first_column, first_column + rows) of the SAR image,
// drawn lifted by `offset` rows.
struct SarWindow {
    std::size_t first_column = 0;
    std::size_t rows = 0;
    std::size_t offset = 0;
    friend constexpr bool operator==(const SarWindow&, const SarWindow&) = default;
};

// Up to 25 columns before and 24 after the selected one, or the newest 50.
// None when the window holds no recorded column (a pinned index far beyond a
// shorter recording).
std::optional<SarWindow> sar_window(const store::SarImage& image, std::size_t measurement_count,
                                    std::optional<std::size_t> cir_index);

// The window's pixels, each channel multiplied by the tint, as RGBA bytes:
// one image row per column, the oldest on top.
std::vector<std::uint8_t> tinted_window(const store::SarImage& image, const SarWindow& window, Color tint);

void distance_plot_contents(widgets::PlotUi& plot, const DistanceLines& lines,
                            const store::MeasurementData& data, double history_s, bool& follow_latest,
                            std::optional<std::size_t> cir_index);

void cir_plot_contents(widgets::PlotUi& plot, std::vector<PlotPoint> points, Color color);

// `texture` is none when the window holds no column: the plot stays empty but
// for the marker.
void sar_plot_contents(widgets::PlotUi& plot, std::optional<Texture> texture, double width_m, double offset,
                       std::size_t rows, std::optional<std::size_t> cir_index, Color tint,
                       std::size_t row_offset);

// What draw_plots laid out in this frame.
struct PlotsOutput {
    widgets::PlotOutput distance;
    std::optional<widgets::PlotOutput> cir_view;  // none when the right column stayed empty
};

// Draws the distance plot in the current column, moves to the next column
// (the caller has begun a two-column layout) and draws the CIR view there.
PlotsOutput draw_plots(GuiContext& gui, ColumnRegion column, PlotFields fields, const DistanceLines& lines);

}  // namespace ranging_ui::app
