/*
 * Computes what the distance, CIR and SAR plots draw from the measurement store: finding the
 * measurement nearest a time, bundling the distance lines, normalising CIR magnitudes over range,
 * and choosing and tinting a window of SAR columns. It then puts lines, markers and images into a
 * PlotUi. The pure helpers feed the *_plot_contents functions. Apart from the plot itself,
 * follow_latest is the only argument any of them changes.
 */
#include "ranging_ui/app/plot_contents.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "vesk/math/magnitude.hpp"

namespace ranging_ui::app {

// Compile-time check that marker_green stays quarter(light_green), the same derivation
// sar_plot_contents uses for its marker from the tint.
static_assert(quarter(light_green) == marker_green);

namespace {

// Clamps at the largest size_t instead of wrapping, so in sar_window an index near the maximum
// still reaches past every column.
std::size_t saturating_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

}  // namespace

// Returns the index of the timestamp nearest x in seconds, or nullopt for an empty span.
// TimeOrder::Any scans all of them and keeps the first on a tie; any other order needs ascending
// times and searches.
std::optional<std::size_t> nearest_measurement(std::span<const transport::FrameTimestamp> timestamps,
                                               double x, TimeOrder order) {
    const auto distance = [&](const transport::FrameTimestamp& t) { return std::abs(x - t.as_seconds()); };
    std::optional<std::size_t> best_index;
    double best = std::numeric_limits<double>::infinity();
    if (order == TimeOrder::Any) {
        for (std::size_t k = 0; k < timestamps.size(); ++k) {
            const double d = distance(timestamps[k]);
            if (d < best) {
                best = d;
                best_index = k;
            }
        }
        return best_index;
    }
    // Rounded differences keep the order of the times: the distances of the
    // times up to x never grow, those of the later ones never shrink. So the
    // nearest lies on either side of x; on the earlier side rounding can make
    // earlier times just as near, and the earliest of those wins.
    const auto after = std::ranges::upper_bound(timestamps, x, {}, &transport::FrameTimestamp::as_seconds);
    // For example, with times 1, 2, 3 and x = 2.5, after points at 3. The earlier side has d = 0.5
    // at 2, and the partition point over [1, 2] stops at index 1, where the distance is no longer
    // above 0.5.
    if (after != timestamps.begin()) {
        const double d = distance(*(after - 1));
        if (d < best) {
            best = d;
            const auto first =
                std::partition_point(timestamps.begin(), after,
                                     [&](const transport::FrameTimestamp& t) { return distance(t) > d; });
            best_index = static_cast<std::size_t>(first - timestamps.begin());
        }
    }
    // This replaces the earlier side only when it is strictly nearer, so in the example, 3 at 0.5
    // loses to 2 and a tie keeps the earlier time.
    if (after != timestamps.end() && distance(*after) < best) {
        best_index = static_cast<std::size_t>(after - timestamps.begin());
    }
    return best_index;
}

// The newest time is 0 when there are no measurements; the revision and ascending flag let the
// plot reuse its picked points.
DistanceLines distance_lines(const store::MeasurementData& data) {
    const std::vector<transport::FrameTimestamp>& times = data.timestamps();
    return DistanceLines{
        data.distance_series(store::DistanceSeries::Raw), data.distance_series(store::DistanceSeries::Median),
        times.empty() ? 0.0 : times.back().as_seconds(), data.revision(), data.times_ascending()};
}

// Uses the selected CIR, or the newest one when nothing is selected. An index past the history, or
// an empty history, gives no points.
std::vector<PlotPoint> cir_points(const store::MeasurementData& data, std::optional<std::size_t> cir_index) {
    const store::CirValues* cir = nullptr;
    if (cir_index) {
        if (*cir_index < data.cir_history().size()) {
            cir = &data.cir_history()[*cir_index];
        }
    } else if (!data.cir_history().empty()) {
        cir = &data.cir_history().back();
    }
    if (cir == nullptr) {
        return {};
    }

    // Each magnitude is divided by this largest one, so the peak plots at 1.
    float peak = 0.0f;
    for (const vesk::Complex& z : *cir) {
        const float m = vesk::magnitude(z);
        if (m > peak) {
            peak = m;
        }
    }
    // Gives the range per bin as half of speed over frequency step, spread over cir_bins. For
    // example, 3e8 / 1e6 * 0.5 = 150 over 256 bins is about 0.586 per bin. It is computed in
    // float, then widened.
    const float step32 =
        ((data.cir_speed_of_light / data.cir_frequency_step_hz) * 0.5f) / static_cast<float>(data.cir_bins);
    const auto step = static_cast<double>(step32);
    // A CIR longer than cir_bins is cut to cir_bins points; the min is taken in 64 bits before
    // narrowing.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(cir->size(), data.cir_bins));
    std::vector<PlotPoint> points(n);
    for (std::size_t i = 0; i < n; ++i) {
        points[i] = {static_cast<double>(i) * step, static_cast<double>(vesk::magnitude((*cir)[i]) / peak)};
    }
    return points;
}

// With a selection i, this takes the columns from i - sar_row_offset up to, but not including, i +
// sar_row_offset, clamped to the image. The offset is how far that reach runs past the
// measurements. Taking sar_row_offset as 10, i = 45 and 50 columns and measurements gives first
// 35, 15 rows and offset 5. Without a selection, it takes the last sar_window_columns columns.
std::optional<SarWindow> sar_window(const store::SarImage& image, std::size_t measurement_count,
                                    std::optional<std::size_t> cir_index) {
    const std::size_t columns = image.pixels.columns();
    if (cir_index) {
        const std::size_t i = *cir_index;
        const std::size_t first = i > sar_row_offset ? i - sar_row_offset : 0;
        const std::size_t reach = saturating_add(i, sar_row_offset);
        const std::size_t end = std::min(reach, columns);
        // Empty when the selection starts at or past the image's end, or the image has no columns.
        if (first >= end) {
            return std::nullopt;
        }
        const std::size_t offset = reach > measurement_count ? reach - measurement_count : 0;
        return SarWindow{first, end - first, offset};
    }
    if (columns == 0) {
        return std::nullopt;
    }
    const std::size_t first = columns > sar_window_columns ? columns - sar_window_columns : 0;
    return SarWindow{first, columns - first, 0};
}

// Scales each channel by the tint's channel over 255 and rounds it. For example, 200 with tint 128
// gives 200 * 128 / 255 + 0.5 = 100.9, stored as 100.
std::vector<std::uint8_t> tinted_window(const store::SarImage& image, const SarWindow& window, Color tint) {
    // One table per channel: 256 entries instead of a float product per pixel.
    const auto table = [](std::uint8_t t) {
        std::array<std::uint8_t, 256> out{};
        for (int c = 0; c < 256; ++c) {
            const float v = static_cast<float>(c) * static_cast<float>(t) / 255.0f + 0.5f;
            out[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, v)));
        }
        return out;
    };
    const auto r = table(tint.r);
    const auto g = table(tint.g);
    const auto b = table(tint.b);
    const auto a = table(tint.a);

    const std::size_t columns = image.pixels.columns();
    // Both tests avoid forming first_column + rows before it is known to fit, so neither can
    // overflow.
    if (window.first_column > columns || window.rows > columns - window.first_column) {
        return {};  // not a window of this image
    }
    std::vector<std::uint8_t> rgba(window.rows * store::SarColumns::column_height * 4);
    std::uint8_t* dst = rgba.data();
    // Column after column, so in the buffer each image column is one run of column_height pixels.
    for (std::size_t c = window.first_column; c < window.first_column + window.rows; ++c) {
        for (const Color& p : image.pixels.column(c)) {
            dst[0] = r[p.r];
            dst[1] = g[p.g];
            dst[2] = b[p.b];
            dst[3] = a[p.a];
            dst += 4;
        }
    }
    return rgba;
}

// A double-click returns to following the newest data and a drag start leaves it. While following,
// x spans history_s seconds up to the newest time; 10 s at newest 125 s shows 115 to 125.
void distance_plot_contents(widgets::PlotUi& plot, const DistanceLines& lines,
                            const store::MeasurementData& data, double history_s, bool& follow_latest,
                            std::optional<std::size_t> cir_index) {
    const widgets::PlotResponse& response = plot.response();
    if (response.double_clicked) {
        follow_latest = true;
    } else if (response.drag_started) {
        follow_latest = false;
    }
    if (follow_latest) {
        plot.set_plot_bounds({lines.newest_time_s - history_s, lines.newest_time_s, 0.0, 0.0});
        plot.set_auto_bounds(false, true);
    }

    // The marker is drawn only for an index within the timestamps, at that measurement's time.
    if (cir_index && *cir_index < data.timestamps().size()) {
        plot.vline({.x = data.timestamps()[*cir_index].as_seconds(),
                    .name = "",
                    .color = marker_green,
                    .width = 10.0f});
    }
    // Keyed with the store's revision: the plot keeps what it picked to draw
    // while neither the store nor the visible range changes. The store knows
    // whether its times ascend, so a live frame does not look at them all.
    plot.line({.name = "VESK raw distance",
               .points = widgets::PlotPoints::borrowed(lines.raw),
               .color = grey,
               .width = 2.0f,
               .dash_length = 20.0f,
               .points_key = lines.revision,
               .x_ascending = lines.times_ascending});
    plot.line({.name = "VESK median distance",
               .points = widgets::PlotPoints::borrowed(lines.median),
               .color = light_green,
               .width = 3.0f,
               .points_key = lines.revision,
               .x_ascending = lines.times_ascending});
}

// Nothing is drawn when there are no points, such as when no CIR is stored or the index is past
// the history.
void cir_plot_contents(widgets::PlotUi& plot, std::vector<PlotPoint> points, Color color) {
    if (points.empty()) {
        return;
    }
    plot.line({.name = "Impulse response",
               .points = std::move(points),
               .color = color,
               .width = 3.0f,
               .fill_reference = -1.5f});
}

// The marker line is drawn even without a texture: half a row below row_offset with a selection
// (9.5 for 10), and at 0 without one. The image is width_m wide and rows high, centred so that it
// spans offset to offset + rows.
void sar_plot_contents(widgets::PlotUi& plot, std::optional<Texture> texture, double width_m, double offset,
                       std::size_t rows, std::optional<std::size_t> cir_index, Color tint,
                       std::size_t row_offset) {
    const double marker_y = cir_index ? static_cast<double>(row_offset) - 0.5 : 0.0;
    plot.hline({.y = marker_y, .name = "", .color = quarter(tint), .width = 10.0f});
    if (!texture) {
        return;
    }
    const double h = static_cast<double>(rows);
    plot.image({.texture = texture->id,
                .center = {width_m / 2.0, offset + h / 2.0},
                .size = ImVec2(static_cast<float>(width_m), static_cast<float>(rows)),
                .name = ""});
}

}  // namespace ranging_ui::app
