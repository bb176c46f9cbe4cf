#pragma once

// The real application in the headless GUI, with its own runtime and a port
// listing that offers the names a test gives it as USB ports.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "harness/headless_gui.hpp"
#include "ranging_ui/app/app.hpp"
#include "test_support/named_port_lister.hpp"
#include "transport/port_listing.hpp"
#include "transport/runtime.hpp"

namespace ranging_ui::testing {

class AppHarness {
  public:
    explicit AppHarness(std::vector<std::string> ports = {}, ImVec2 display_size = ImVec2(1280, 800))
        : runtime_(std::move(*transport::build_runtime(2))),
          ports_(std::make_shared<std::vector<std::string>>(std::move(ports))),
          gui_(display_size) {
        app_ = app::App::create(
            gui_.creation_context(),
            app::AppServices{runtime_->executor(), std::make_unique<test_support::NamedPortLister>(ports_)});
        gui_.attach(*app_);
        gui_.frames(3);  // the panels settle their heights
    }

    app::App& app() { return *app_; }
    HeadlessGui& gui() { return gui_; }
    transport::Runtime& runtime() { return *runtime_; }
    // What the next "Scan" finds.
    void set_ports(std::vector<std::string> names) { *ports_ = std::move(names); }

    // Centre of the widget `label` in the window `window`, found by moving the
    // pointer over the window and asking Dear ImGui what it hovers. Layouts
    // are the same in every harness of one display size, so what was found
    // once is kept.
    ImVec2 locate(const std::string& window, const std::string& label);
    ImVec2 locate_id(const std::string& window, ImGuiID id, float step = 4.0f);
    // The id of entry `index` of a list drawn with PushID(index).
    static ImGuiID indexed_id(const std::string& window, int index, const std::string& label);
    void click(const std::string& label, const std::string& window = "##top_panel") {
        gui_.click(locate(window, label));
        gui_.mouse_away();
    }
    // Whether `label` takes the pointer: Dear ImGui marks a hovered disabled
    // widget as such.
    bool enabled(const std::string& label, const std::string& window = "##top_panel") {
        const ImVec2 at = locate(window, label);
        gui_.move_mouse_to(at);
        gui_.frame();
        const ImGuiID id = ImGui::FindWindowByName(window.c_str())->GetID(label.c_str());
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const bool hovered = g.HoveredId == id && !g.HoveredIdDisabled;
        gui_.mouse_away();
        return hovered;
    }
    void type(const std::string& text) {
        gui_.io().AddInputCharactersUTF8(text.c_str());
        gui_.frame();
    }
    void key(ImGuiKey key, bool shift = false) { gui_.key(key, shift); }
    // Tab from where the keyboard focus is until `label` has it; false when
    // it never does.
    bool tab_to(const std::string& label) {
        for (int i = 0; i < 32 && focused_id() != id_of(label); ++i) {
            key(ImGuiKey_Tab);
        }
        return focused_id() == id_of(label);
    }
    // The control that has the keyboard focus, 0 for none.
    static ImGuiID focused_id() { return ImGui::GetCurrentContext()->NavId; }
    static ImGuiID id_of(const std::string& label, const std::string& window = "##top_panel") {
        return ImGui::FindWindowByName(window.c_str())->GetID(label.c_str());
    }

  private:
    std::unique_ptr<transport::Runtime> runtime_;
    std::shared_ptr<std::vector<std::string>> ports_;
    HeadlessGui gui_;
    std::unique_ptr<app::App> app_;
    using LocationKey = std::tuple<float, float, std::string, ImGuiID>;
    LocationKey location_key(const std::string& window, ImGuiID id) {
        return {gui_.io().DisplaySize.x, gui_.io().DisplaySize.y, window, id};
    }
    static inline std::map<LocationKey, ImVec2> located_;
};

inline ImVec2 AppHarness::locate(const std::string& window_name, const std::string& label) {
    gui_.io();
    ImGuiWindow* window = ImGui::FindWindowByName(window_name.c_str());
    if (window == nullptr) {
        return ImVec2(-1.0f, -1.0f);
    }
    return locate_id(window_name, window->GetID(label.c_str()));
}

inline ImGuiID AppHarness::indexed_id(const std::string& window_name, int index, const std::string& label) {
    ImGuiWindow* window = ImGui::FindWindowByName(window_name.c_str());
    if (window == nullptr) {
        return 0;
    }
    return ImHashStr(label.c_str(), 0, ImHashData(&index, sizeof(index), window->ID));
}

inline ImVec2 AppHarness::locate_id(const std::string& window_name, ImGuiID id, float step) {
    const auto key = location_key(window_name, id);
    if (auto it = located_.find(key); it != located_.end()) {
        return it->second;
    }
    gui_.io();
    ImGuiWindow* window = ImGui::FindWindowByName(window_name.c_str());
    if (window == nullptr) {
        return ImVec2(-1.0f, -1.0f);
    }
    // Every id hovered on the way is noted, so that one pass serves all the
    // window's widgets.
    std::map<ImGuiID, std::pair<ImVec2, ImVec2>> seen;
    const ImVec2 pos = window->Pos;
    const ImVec2 size = window->Size;
    for (float y = pos.y + 2.0f; y < pos.y + size.y; y += step) {
        for (float x = pos.x + 2.0f; x < pos.x + size.x; x += step + 1.0f) {
            gui_.io().MousePos = ImVec2(x, y);
            gui_.frame();
            const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
            if (hovered == 0) {
                continue;
            }
            auto [it, fresh] = seen.try_emplace(hovered, ImVec2(x, y), ImVec2(x, y));
            if (!fresh) {
                it->second.first = ImVec2(std::min(it->second.first.x, x), std::min(it->second.first.y, y));
                it->second.second =
                    ImVec2(std::max(it->second.second.x, x), std::max(it->second.second.y, y));
            }
        }
    }
    gui_.io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    gui_.frame();
    for (const auto& [found, bounds] : seen) {
        located_[location_key(window_name, found)] =
            ImVec2(std::floor((bounds.first.x + bounds.second.x) * 0.5f),
                   std::floor((bounds.first.y + bounds.second.y) * 0.5f));
    }
    if (auto it = located_.find(key); it != located_.end()) {
        return it->second;
    }
    return ImVec2(-1.0f, -1.0f);
}

}  // namespace ranging_ui::testing
