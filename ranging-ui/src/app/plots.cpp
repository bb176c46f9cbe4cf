#include "ranging_ui/ui/plots.hpp"

#include <imgui.h>

namespace ranging_ui::ui {

void show_plots(GuiContext&, ColumnRegion, PlotFields, DistanceLines) {
    ImGui::NextColumn();
}

}  // namespace ranging_ui::ui
