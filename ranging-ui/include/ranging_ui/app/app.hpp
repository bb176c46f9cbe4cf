#pragma once

#include <imgui.h>

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ranging_ui/app/plot_contents.hpp"
#include "ranging_ui/app/plots.hpp"
#include "ranging_ui/platform/gui_shell.hpp"
#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/widgets/file_dialog.hpp"
#include "transport/device_channel.hpp"
#include "transport/port_listing.hpp"
#include "transport/serial.hpp"

namespace ranging_ui::app {

inline constexpr float initial_offset_m = -0.5f;
inline constexpr float initial_lower_boundary_m = -5.0f;

// The state of one file button: the dialog it opened last and the file
// chosen last with it.
struct FilePicker {
    std::optional<widgets::FileDialog> dialog;
    std::optional<std::filesystem::path> path;
};

// What the application needs besides the GUI context.
struct AppServices {
    // Where "Start" spawns the serial task; also carries the device channel.
    boost::asio::any_io_executor runtime;
    // The system's serial-port listing unless a test hands in another.
    std::unique_ptr<transport::PortLister> port_lister;
};

// The application object. Owned by the GUI shell and used on the GUI thread
// only.
class App final : public Application {
  public:
    // Dark theme, the device channel, the serial connection (with one port
    // listing), an empty store; opens no port and spawns no task.
    static std::unique_ptr<App> create(CreationContext& cc, AppServices services);

    void on_frame(GuiContext& ctx) override;
    void add_frame_state(FrameState& state) const override;

    std::optional<std::size_t> cir_index;
    FilePicker csv_picker;
    FilePicker binary_picker;
    FilePicker load_picker;
    transport::SerialConnection connection;
    store::MeasurementData data;
    transport::DeviceReceiver device_receiver;
    double history_s = 30.0;
    std::size_t selected_port = 0;
    float offset_m = initial_offset_m;
    float lower_boundary_m = initial_lower_boundary_m;
    bool follow_latest = true;
    bool show_time_varying_cir = false;
    bool cir_pinned = false;

  private:
    App(transport::SerialConnection connection, store::MeasurementData data,
        transport::DeviceReceiver receiver);

    // The left margins the plots lay themselves out with in the next frame;
    // none while the right column is empty.
    float distance_plot_margin_ = 0.0f;
    std::optional<float> cir_view_margin_;
};

// Moves every queued device frame into the store; a frame the store refuses
// prints a "Decode error: " line on standard output. When memory runs out
// for a frame, the link is stopped and the frames queued are dropped.
void drain_device_channel(App& app);

// The two lines of the status panel.
struct StatusTexts {
    std::string distance;           // "Distance: d m", or "Not connected"
    std::optional<ImColor> colour;  // none: the default text colour
    std::string info;               // "Version 1.1.0", maybe with the pinned index
};
StatusTexts status_texts(const store::MeasurementData& data, std::optional<std::size_t> cir_index,
                         bool cir_pinned);

// The panels and rows of one frame. The rows of the top panel register
// their controls with the panel's keyboard order.
class PanelKeyboard;
void controls_panel(App& app, GuiContext& ctx);
void slider_controls(App& app, PanelKeyboard& keyboard);
void status_panel(const App& app, GuiContext& ctx);
PlotsOutput central_panel(App& app, GuiContext& ctx, const DistanceLines& lines);
void connection_controls(App& app, GuiContext& ctx, PanelKeyboard& keyboard);
void port_combo_contents(App& app);

// The actions of the controls, as the buttons run them.
void start(App& app);
void clear(App& app);

}  // namespace ranging_ui::app
