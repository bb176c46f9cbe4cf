#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ranging_ui/platform/fonts.hpp"
#include "ranging_ui/platform/image_loaders.hpp"
#include "ranging_ui/platform/repaint.hpp"
#include "ranging_ui/platform/texture.hpp"

namespace ranging_ui {

// An image as the GUI has it: its texture, or why it could not be loaded.
struct ImageError {
    std::string message;
};
using ImageState = std::variant<Texture, ImageError>;

// What the application sees of the GUI besides Dear ImGui itself: textures,
// image loading, fonts, the theme and repaint requests. Used on the GUI
// thread; only `repaint_handle()` may be handed to other threads.
class GuiContext {
  public:
    GuiContext(TextureStore& textures, std::shared_ptr<RepaintTarget> repaint, Fonts fonts);
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    TextureStore& textures() { return textures_; }

    // Loads or refreshes the named colour texture (see TextureStore).
    Texture load_texture(const std::string& name, std::size_t width, std::size_t height,
                         std::span<const std::uint8_t> rgba) {
        return textures_.load(name, width, height, rgba);
    }

    RepaintHandle repaint_handle() const { return RepaintHandle(repaint_); }
    void request_repaint() const { repaint_->request(); }

    const Fonts& fonts() const { return fonts_; }

    // The dark visuals, whatever the system prefers.
    void set_dark_theme();
    // Arrow keys, Space and Enter reach and activate the controls.
    void enable_keyboard_navigation();

    bool has_image_loader(std::string_view id) const;
    void add_image_loader(std::unique_ptr<ImageLoader> loader);

    // The image `uri` with the given bytes at `size` points, loaded by the
    // first loader that accepts it and kept for later frames.
    ImageState image(std::string_view uri, std::span<const std::uint8_t> bytes, ImVec2 size);

  private:
    TextureStore& textures_;
    std::shared_ptr<RepaintTarget> repaint_;
    Fonts fonts_;
    std::vector<std::unique_ptr<ImageLoader>> loaders_;
    std::map<std::string, ImageState, std::less<>> images_;
};

// Paints the image into the screen rectangle [min, max] of the draw list
// without taking layout space; an image that cannot be loaded shows an error
// mark instead.
void paint_image(GuiContext& ctx, ImDrawList& draw_list, std::string_view uri,
                 std::span<const std::uint8_t> bytes, ImVec2 size, ImVec2 min, ImVec2 max);

}  // namespace ranging_ui
