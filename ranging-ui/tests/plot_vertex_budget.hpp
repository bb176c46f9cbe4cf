#pragma once

// What one frame of a plot may cost, whatever its data: for the tests and the fuzzer.

#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <span>

#include "ranging_ui/widgets/plot.hpp"

namespace ranging_ui::widgets::testing {

// Vertices a plot may add in one frame with `items` items, the widest line `widest_line` points
// wide: 16 per point of the frame widened by that line's guard band, per item and once more for
// the axes and the legend. The costliest item is a line of 1-point dashes zigzagging over the
// full height in every pixel column: two points per column, so segments of at most the frame's
// height, dashes and gaps of 1.5 points in all, at most 8 vertices per piece: about
// 2 * 8 / 1.5 = 11 per point of the frame.
inline std::size_t plot_vertex_budget(const PlotTransform& t, std::size_t items, float widest_line) {
    const double guard = 2.0 * (widest_line > 0.0f ? widest_line * 0.5 + 2.0 : 2.0);
    const double w = static_cast<double>(t.frame_max().x - t.frame_min().x) + guard;
    const double h = static_cast<double>(t.frame_max().y - t.frame_min().y) + guard;
    return static_cast<std::size_t>(16.0 * static_cast<double>(items + 1) * w * h);
}

// Whether every vertex lies at a finite place near the plot's region: clipped geometry reaches
// out no further than a region's width and height (the guard band of a wide line), labels no
// further than the room a label that widened since the last frame can take.
inline bool vertices_near(std::span<const ImDrawVert> vertices, ImVec2 region_min, ImVec2 region_max) {
    const float reach = (region_max.x - region_min.x) + (region_max.y - region_min.y) + 256.0f;
    for (const ImDrawVert& v : vertices) {
        if (!(v.pos.x >= region_min.x - reach && v.pos.x <= region_max.x + reach &&
              v.pos.y >= region_min.y - reach && v.pos.y <= region_max.y + reach)) {
            return false;
        }
    }
    return true;
}

// The vertices that the last shown plot added to the current window's draw list.
inline std::span<const ImDrawVert> plot_vertices(const ImDrawList& list, const PlotFrameInfo& frame) {
    const std::span<const ImDrawVert> all(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size));
    return all.last(std::min(frame.vertices, all.size()));
}

}  // namespace ranging_ui::widgets::testing
