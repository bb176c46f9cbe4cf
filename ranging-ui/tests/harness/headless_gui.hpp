#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ranging_ui/platform/frame_settling.hpp"
#include "ranging_ui/platform/gui_context.hpp"
#include "ranging_ui/platform/gui_shell.hpp"

namespace ranging_ui::testing {

// Keeps the pixels of every named texture in memory, so that tests can look
// at what would have been uploaded.
class MemoryTextureStore final : public TextureStore {
  public:
    struct Entry {
        std::uintptr_t id = 0;
        std::size_t width = 0;
        std::size_t height = 0;
        std::vector<std::uint8_t> rgba;
        std::size_t uploads = 0;
    };

    Texture load(const std::string& name, std::size_t width, std::size_t height,
                 std::span<const std::uint8_t> rgba) override;
    void free(const std::string& name) override;

    const Entry* find(const std::string& name) const;
    const std::map<std::string, Entry>& entries() const { return entries_; }

  private:
    std::map<std::string, Entry> entries_;
    std::uintptr_t next_id_ = 1000;
};

// An application made of a function, for small tests.
class FunctionApp final : public Application {
  public:
    explicit FunctionApp(std::function<void(GuiContext&)> frame) : frame_(std::move(frame)) {}
    void on_frame(GuiContext& ctx) override { frame_(ctx); }

  private:
    std::function<void(GuiContext&)> frame_;
};

// Runs an application frame by frame in its own Dear ImGui context with no
// window and no renderer; input goes in through ImGuiIO. Each input helper
// runs the frames that Dear ImGui needs to see it (hover, press, release).
// Every frame goes through the GUI shell's FrameSettling.
class HeadlessGui {
  public:
    static constexpr float frame_seconds = 1.0f / 60.0f;

    explicit HeadlessGui(ImVec2 display_size = ImVec2(1280, 800));
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;
    ~HeadlessGui();

    GuiContext& context() { return *ctx_; }
    CreationContext& creation_context() { return creation_; }
    MemoryTextureStore& textures() { return textures_; }
    ImGuiIO& io();
    std::uint64_t repaint_requests() const { return repaint_->requests(); }

    // The application that the frames run; not owned.
    void attach(Application& app) { app_ = &app; }
    // Builds the application through a creation callback and keeps it.
    void create(const AppCreator& create_app);
    Application* app() { return app_; }

    void frame();
    void frames(int count);
    // Draws frames as the GUI shell does after input, for as long as its rule
    // asks for the next one at once (here at most 100); returns how many.
    int settle();

    // What the last frame drew: all of it, as bytes to compare with another
    // frame's; in the window `window_name` in `colour`, its glyphs in order
    // (blanks draw none) and its vertices.
    std::string picture();
    std::string drawn_text(const std::string& window_name, ImU32 colour);
    std::size_t drawn_vertices(const std::string& window_name, ImU32 colour);

    void move_mouse_to(ImVec2 pos);
    void mouse_down(int button = 0);
    void mouse_up(int button = 0);
    void click(ImVec2 pos, int button = 0);
    void double_click(ImVec2 pos, int button = 0);
    void drag(ImVec2 from, ImVec2 to, int steps = 8, int button = 0);
    void scroll(ImVec2 pos, float wheel);
    // Moves the pointer off the display.
    void mouse_away();
    // A press of the toolkit's key `key` in one frame and the release in the
    // next, with Shift held when asked.
    void key(ImGuiKey key, bool shift = false);

  private:
    ImGuiContext* imgui_ = nullptr;
    MemoryTextureStore textures_;
    std::shared_ptr<RepaintTarget> repaint_;
    std::unique_ptr<GuiContext> ctx_;
    CreationContext creation_;
    std::unique_ptr<Application> owned_app_;
    Application* app_ = nullptr;
    FrameSettling settling_;
    bool draw_at_once_ = true;
};

}  // namespace ranging_ui::testing
