#pragma once

#include <imgui.h>

#include "ranging_ui/app/plots.hpp"

namespace ranging_ui::testing {

// A full-window panel split into two equal columns, as the central panel lays
// it out; `draw` runs inside with the region of one column.
template <class Draw>
void in_central_columns(Draw&& draw) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const app::ColumnRegion column{(avail.x - ImGui::GetStyle().ItemSpacing.x) / 2.0f, avail.y};
    ImGui::Columns(2);
    draw(column);
    ImGui::Columns(1);
    ImGui::End();
}

}  // namespace ranging_ui::testing
