// The application object and its frame update: the device channel is
// drained first, then the top, bottom and central panels are laid out.
#include "ranging_ui/app/app.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cstdio>
#include <new>
#include <utility>

#include "panel_keyboard.hpp"
#include "ranging_ui/app/plot_contents.hpp"
#include "ranging_ui/app/ui_log.hpp"
#include "ranging_ui/app/version.hpp"
#include "ranging_ui/platform/logo.hpp"
#include "transport/frame_handler.hpp"
#include "vesk/debug_format.hpp"

namespace ranging_ui::app {

namespace {

constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;
// The status line and the plots have nothing to reach with the keyboard.
constexpr ImGuiWindowFlags keyless_panel_flags = panel_flags | ImGuiWindowFlags_NoNav;

}  // namespace

App::App(transport::SerialConnection connection_, store::MeasurementData data_,
         transport::DeviceReceiver receiver)
    : connection(std::move(connection_)), data(std::move(data_)), device_receiver(std::move(receiver)) {}

std::unique_ptr<App> App::create(CreationContext& cc, AppServices services) {
    cc.gui.set_dark_theme();
    cc.gui.enable_keyboard_navigation();
    auto [sender, receiver] = transport::make_device_channel(services.runtime);

    // The serial task asks for a redraw after every frame it delivers.
    const RepaintHandle repaint = cc.gui.repaint_handle();
    transport::FrameHandler handler(std::move(sender), [repaint] { repaint.request_repaint(); });
    auto lister =
        services.port_lister ? std::move(services.port_lister) : transport::make_system_port_lister();
    transport::SerialConnection connection(services.runtime, std::move(handler), std::move(lister));
    connection.list_ports();

    store::MeasurementData data(initial_offset_m, initial_lower_boundary_m);
    return std::unique_ptr<App>(new App(std::move(connection), std::move(data), std::move(receiver)));
}

void drain_device_channel(App& app) {
    while (auto frame = app.device_receiver.try_receive()) {
        vesk::Result<void> result;
        try {
            result = app.data.push_raw_frame(std::move(*frame));
        } catch (const std::bad_alloc&) {
            // As "Stop" would; what is recorded stays, and can be stored.
            app.connection.disconnect();
            while (app.device_receiver.try_receive()) {
            }
            ui_logger()->error("Out of memory: recording stopped, {} measurements kept",
                               app.data.timestamps().size());
            return;
        }
        if (!result) {
            std::fputs(fmt::format("Decode error: {}\n", vesk::debug_string_err(result.error())).c_str(),
                       stdout);
            std::fflush(stdout);
        }
    }
}

void App::on_frame(GuiContext& ctx) {
    drain_device_channel(*this);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const ImVec2 size = viewport->WorkSize;

    // Top and bottom panels fit their contents' height; the central panel
    // takes what is left between them.
    keep_keys_out_of_the_plots();
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize(ImVec2(size.x, 0.0f));
    ImGui::Begin("##top_panel", nullptr, panel_flags);
    const float top_height = ImGui::GetWindowHeight();
    controls_panel(*this, ctx);
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(origin.x, origin.y + size.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(size.x, 0.0f));
    ImGui::Begin("##bottom_panel", nullptr, keyless_panel_flags);
    const float bottom_height = ImGui::GetWindowHeight();
    status_panel(*this, ctx);
    ImGui::End();

    const float central_height = size.y - top_height - bottom_height;
    ImGui::SetNextWindowPos(ImVec2(origin.x, origin.y + top_height));
    ImGui::SetNextWindowSize(ImVec2(size.x, central_height > 1.0f ? central_height : 1.0f));
    ImGui::Begin("##central_panel", nullptr, keyless_panel_flags | ImGuiWindowFlags_NoScrollWithMouse);
    // After the controls: a store replaced by a button in this frame shows
    // in its plots.
    const PlotsOutput plots = central_panel(*this, ctx, distance_lines(data));
    ImGui::End();
    distance_plot_margin_ = plots.distance.frame->left_margin;
    cir_view_margin_.reset();
    if (plots.cir_view) {
        cir_view_margin_ = plots.cir_view->frame->left_margin;
    }
}

void App::add_frame_state(FrameState& state) const {
    // What changes from frame to frame without input: the selection, which
    // the plots take anew from their layout and the newest data after the
    // status line and the distance marker have shown the old one, and the
    // margins of that layout. What input changes (the pin, the switches, the
    // store, the controls) shows in the frame the shell draws after input.
    state.add(cir_index, distance_plot_margin_, cir_view_margin_);
}

void controls_panel(App& app, GuiContext& ctx) {
    PanelKeyboard keyboard;
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    connection_controls(app, ctx, keyboard);
    ImGui::Separator();
    slider_controls(app, keyboard);
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    keyboard.finish();
}

void slider_controls(App& app, PanelKeyboard& keyboard) {
    constexpr float width = 220.0f;
    // Clamped also when a value is typed in (Ctrl+click or Enter).
    constexpr ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp;
    ImGui::SetNextItemWidth(width);
    const double history_min = 5.0;
    const double history_max = 3600.0;
    ImGui::SliderScalar("##history", ImGuiDataType_Double, &app.history_s, &history_min, &history_max,
                        "History: %.1f s", flags | ImGuiSliderFlags_Logarithmic);
    keyboard.add_control(false);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("The length of the visible rolling history of distance measurements.");
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    ImGui::SliderFloat("##offset", &app.offset_m, -5.0f, 0.0f, "Offset: %.2f m", flags);
    keyboard.add_control(false);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip(
            "A static distance offset that depends on the hardware properties, e.g. antenna group delay.");
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width);
    ImGui::SliderFloat("##lower_boundary", &app.lower_boundary_m, -5.0f, 50.0f, "Lower boundary: %.1f m",
                       flags);
    keyboard.add_control(false);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("The lower distance boundary. Measured distances below this will be wrapped.");
    }
}

StatusTexts status_texts(const store::MeasurementData& data, std::optional<std::size_t> cir_index,
                         bool cir_pinned) {
    StatusTexts texts;
    const auto& medians = data.median_distances();
    std::optional<double> distance;
    if (cir_index) {
        if (*cir_index < medians.size()) {
            distance = medians[*cir_index];
        }
    } else if (!medians.empty()) {
        distance = medians.back();
    }
    if (distance) {
        texts.distance = fmt::format("Distance: {:.2f} m", *distance);
        texts.colour = ImColor(widgets::to_imgui_color(cir_index ? light_red : light_green));
    } else {
        texts.distance = "Not connected";
    }
    texts.info = version_text;
    if (cir_pinned && cir_index) {
        texts.info += fmt::format(" - Pinned CIR distance index {}", *cir_index);
    }
    return texts;
}

void status_panel(const App& app, GuiContext& ctx) {
    const StatusTexts texts = status_texts(app.data, app.cir_index, app.cir_pinned);
    ImFont* large = ctx.fonts().proportional_30;
    if (large != nullptr) {
        ImGui::PushFont(large);
    }
    if (texts.colour) {
        ImGui::PushStyleColor(ImGuiCol_Text, static_cast<ImVec4>(*texts.colour));
    }
    ImGui::TextUnformatted(texts.distance.c_str());
    if (texts.colour) {
        ImGui::PopStyleColor();
    }
    if (large != nullptr) {
        ImGui::PopFont();
    }
    ImGui::TextUnformatted(texts.info.c_str());
}

PlotsOutput central_panel(App& app, GuiContext& ctx, const DistanceLines& lines) {
    // The logo sits at a fixed place in the window and takes no layout space:
    // the plots are drawn over it.
    const ImVec2 window_origin = ImGui::GetMainViewport()->Pos;
    paint_image(ctx, *ImGui::GetWindowDrawList(), logo_uri, logo_svg(), ImVec2(300.0f, 100.0f),
                ImVec2(window_origin.x + 50.0f, window_origin.y + 50.0f),
                ImVec2(window_origin.x + 350.0f, window_origin.y + 150.0f));

    const ImVec2 available = ImGui::GetContentRegionAvail();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ColumnRegion column{(available.x - spacing) / 2.0f, available.y};
    ImGui::Columns(2, "##plot_columns", false);
    // The second column starts one item spacing after the first one's width.
    ImGui::SetColumnWidth(0, column.width + spacing);
    PlotsOutput plots = draw_plots(ctx, column,
                                   PlotFields{app.data, app.history_s, app.show_time_varying_cir,
                                              app.follow_latest, app.cir_index, app.cir_pinned},
                                   lines);
    ImGui::Columns(1);
    return plots;
}

}  // namespace ranging_ui::app
