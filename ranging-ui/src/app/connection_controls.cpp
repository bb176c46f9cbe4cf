// The first row of the top panel: port choice, the device link, clearing,
// the three file buttons and the CIR view switch; in a narrow window the
// row goes on in a second line.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>

#include "panel_keyboard.hpp"
#include "ranging_ui/app/app.hpp"
#include "ranging_ui/app/file_action_report.hpp"
#include "ranging_ui/app/ui_log.hpp"

namespace ranging_ui::app {

namespace {

constexpr const char* no_devices = "No devices";
constexpr const char* show_time_varying = "Show time-varying CIR###cir_view";
constexpr const char* show_instantaneous = "Show instantaneous CIR###cir_view";

float button_width(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

float buttons_width(std::initializer_list<const char*> labels) {
    float width = ImGui::GetStyle().ItemSpacing.x * static_cast<float>(labels.size() - 1);
    for (const char* label : labels) {
        width += button_width(label);
    }
    return width;
}

// Between two groups of controls: a vertical separator, and the next group
// on the same line if it fits there; otherwise the group begins a new line
// (one line is too wide for the narrowest windows).
void next_group(float group_width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float separator = 1.0f + 2.0f * spacing;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + separator + group_width > right) {
        return;
    }
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
}

// Right after the picker's button: a click opens a new dialog (replacing
// the earlier one) at the file chosen last; a confirmed choice runs the
// action once, in the frame in which it is made.
void file_picker(const char* label, FilePicker& picker, widgets::FileDialogKind kind, PanelKeyboard& keyboard,
                 const std::function<void(const std::filesystem::path&)>& action) {
    const bool clicked = ImGui::Button(label);
    keyboard.add_control();
    if (clicked) {
        picker.dialog.emplace(kind, label, picker.path);
        picker.dialog->open();
    }
    if (!picker.dialog) {
        return;
    }
    picker.dialog->show();
    if (picker.dialog->state() == widgets::FileDialogState::Selected) {
        if (auto chosen = picker.dialog->selected_path()) {
            picker.path = *chosen;
            action(*chosen);
        }
    }
}

}  // namespace

void start(App& app) {
    app.cir_pinned = false;
    app.data = store::MeasurementData(app.offset_m, app.lower_boundary_m);
    if (!app.connection.connect(app.selected_port)) {
        ui_logger()->error("Connection error");
    }
    app.data.set_start_time(std::chrono::system_clock::now());
}

void clear(App& app) {
    app.cir_pinned = false;
    app.data = store::MeasurementData(app.offset_m, app.lower_boundary_m);
}

void port_combo_contents(App& app) {
    const auto& ports = app.connection.ports;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // Names can repeat: the index keeps the labels apart.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(ports[i].c_str(), i == app.selected_port)) {
            app.selected_port = i;
        }
        ImGui::PopID();
    }
}

void connection_controls(App& app, GuiContext&, PanelKeyboard& keyboard) {
    const auto& ports = app.connection.ports;
    const char* shown = app.selected_port < ports.size() ? ports[app.selected_port].c_str() : no_devices;
    ImGui::SetNextItemWidth(180.0f);
    if (ImGui::BeginCombo("Serial port", shown)) {
        port_combo_contents(app);
        ImGui::EndCombo();
    }
    keyboard.add_control();

    ImGui::SameLine();
    if (ImGui::Button("Scan")) {
        app.connection.list_ports();
    }
    keyboard.add_control();

    ImGui::SameLine();
    if (ImGui::Button("Start")) {
        start(app);
    }
    keyboard.add_control();

    ImGui::SameLine();
    const bool task_runs = app.connection.running && !app.connection.running->task.is_finished();
    ImGui::BeginDisabled(!task_runs);
    if (ImGui::Button("Stop")) {
        app.connection.disconnect();
    }
    keyboard.add_control();
    ImGui::EndDisabled();

    next_group(buttons_width({"Clear", "Store CSV", "Store binary", "Load binary"}));
    if (ImGui::Button("Clear")) {
        clear(app);
    }
    keyboard.add_control();

    ImGui::SameLine();
    file_picker("Store CSV", app.csv_picker, widgets::FileDialogKind::Save, keyboard,
                [&](const std::filesystem::path& p) { report_failure(store::store_csv(app.data, p)); });
    ImGui::SameLine();
    file_picker("Store binary", app.binary_picker, widgets::FileDialogKind::Save, keyboard,
                [&](const std::filesystem::path& p) { report_failure(store::store_binary(app.data, p)); });
    ImGui::SameLine();
    file_picker("Load binary", app.load_picker, widgets::FileDialogKind::Open, keyboard,
                [&](const std::filesystem::path& p) {
                    report_failure(store::load_binary(app.data, p, app.offset_m, app.lower_boundary_m));
                });

    // The wider of the two labels, so that switching does not move the row.
    next_group(std::max(button_width(show_time_varying), button_width(show_instantaneous)));
    if (ImGui::Button(app.show_time_varying_cir ? show_instantaneous : show_time_varying)) {
        app.show_time_varying_cir = !app.show_time_varying_cir;
    }
    keyboard.add_control();
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Toggle between instantaneous and time-varying CIR.");
    }
}

}  // namespace ranging_ui::app
