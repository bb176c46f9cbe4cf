#pragma once

// Drawing the items of a plot, each clipped to the frame before it is cut into pieces: the
// vertices of an item are bounded by the frame's area, whatever the values of its points.

#include <imgui.h>

#include <span>
#include <vector>

#include "ranging_ui/widgets/plot.hpp"

namespace ranging_ui::widgets {

// A line through the points to draw (already decimated), its fill first. `dash` is scratch.
void draw_line(ImDrawList* dl, const PlotTransform& transform, std::span<const PlotPoint> points,
               const Line& line, std::vector<ImVec2>& dash);
void draw_vline(ImDrawList* dl, const PlotTransform& transform, const VLine& line);
void draw_hline(ImDrawList* dl, const PlotTransform& transform, const HLine& line);
void draw_image(ImDrawList* dl, const PlotTransform& transform, const PlotImage& image);

}  // namespace ranging_ui::widgets
