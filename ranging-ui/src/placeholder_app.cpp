// Stands in for the real application until it is plugged in: an empty dark
// window showing the logo.
#include <imgui.h>

#include "ranging_ui/app_factory.hpp"
#include "ranging_ui/platform/logo.hpp"

namespace ranging_ui {

namespace {

// Draws one borderless window covering the main viewport's work area, with the logo painted at a
// fixed offset.
class PlaceholderApp final : public Application {
  public:
    // Switches to the dark style once, at construction, not on every frame.
    explicit PlaceholderApp(GuiContext& ctx) { ctx.set_dark_theme(); }

    void on_frame(GuiContext& ctx) override {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->WorkPos);
        ImGui::SetNextWindowSize(viewport->WorkSize);
        // Pushed before Begin so this window has no border, and popped after End.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("##central", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        const ImVec2 origin = viewport->Pos;
        // The logo is requested at 300×100 and drawn from (50,50) to (350,150), offset from
        // viewport->Pos rather than from WorkPos.
        paint_image(ctx, *ImGui::GetWindowDrawList(), kLogoUri, logo_svg(), ImVec2(300, 100),
                    ImVec2(origin.x + 50, origin.y + 50), ImVec2(origin.x + 350, origin.y + 150));
        ImGui::End();
        ImGui::PopStyleVar();
    }
};

}  // namespace

// Hands the shell the placeholder in place of an application; no error value is returned.
AppResult new_app(CreationContext& cc) {
    return std::make_unique<PlaceholderApp>(cc.gui);
}

}  // namespace ranging_ui
