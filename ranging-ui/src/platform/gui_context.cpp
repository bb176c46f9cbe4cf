/*
 * Gives the application the theme, keyboard navigation and images. image() has the first
 * registered loader that accepts a uri decode or render it at the framebuffer's resolution. The
 * pixels go into the texture store under a key built from the uri and pixel size, and the outcome
 * is cached. paint_image draws the texture, or a red crossed box when the outcome is an error.
 * Errors are cached too, so a failed image is not retried at the same size.
 */
#include "ranging_ui/platform/gui_context.hpp"

#include <fmt/format.h>

#include <cmath>

namespace ranging_ui {

GuiContext::GuiContext(TextureStore& textures, std::shared_ptr<RepaintTarget> repaint, Fonts fonts)
    : textures_(textures), repaint_(std::move(repaint)), fonts_(fonts) {}

void GuiContext::set_dark_theme() {
    ImGui::StyleColorsDark();
}

void GuiContext::enable_keyboard_navigation() {
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

// Linear search by id; install_image_loaders uses it to add each kind of loader at most once.
bool GuiContext::has_image_loader(std::string_view id) const {
    for (const auto& loader : loaders_) {
        if (loader->id() == id) {
            return true;
        }
    }
    return false;
}

void GuiContext::add_image_loader(std::unique_ptr<ImageLoader> loader) {
    loaders_.push_back(std::move(loader));
}

ImageState GuiContext::image(std::string_view uri, std::span<const std::uint8_t> bytes, ImVec2 size) {
    // Rendered at the framebuffer's resolution so that it stays sharp on
    // scaled displays.
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    // Example: 300×100 at scale 2 gives 600×200. A scale below 1 counts as 1, and each side is at
    // least one pixel.
    const auto width =
        static_cast<std::size_t>(std::lround(std::max(1.0f, size.x * std::max(1.0f, scale.x))));
    const auto height =
        static_cast<std::size_t>(std::lround(std::max(1.0f, size.y * std::max(1.0f, scale.y))));
    // The key looks like "uri@600x200" and also names the texture, so a new size creates another
    // texture while earlier ones remain.
    const std::string key = fmt::format("{}@{}x{}", uri, width, height);
    if (auto it = images_.find(key); it != images_.end()) {
        return it->second;
    }

    // Remains this error when no loader accepts the uri and bytes.
    ImageState state = ImageError{fmt::format("no image loader for '{}'", uri)};
    for (const auto& loader : loaders_) {
        if (!loader->accepts(uri, bytes)) {
            continue;
        }
        auto pixels = loader->load(bytes, width, height);
        if (pixels) {
            state = textures_.load(key, pixels->width, pixels->height, pixels->rgba);
        } else {
            state = ImageError{std::move(pixels.error())};
        }
        // Only the first accepting loader is tried; if it fails, its error is cached and no other
        // loader gets a chance.
        break;
    }
    images_.emplace(key, state);
    return state;
}

void paint_image(GuiContext& ctx, ImDrawList& draw_list, std::string_view uri,
                 std::span<const std::uint8_t> bytes, ImVec2 size, ImVec2 min, ImVec2 max) {
    const ImageState state = ctx.image(uri, bytes, size);
    if (const auto* texture = std::get_if<Texture>(&state)) {
        draw_list.AddImage(texture->id, min, max);
        return;
    }
    const ImU32 red = IM_COL32(255, 64, 64, 255);
    // Error placeholder: a red outline crossed by both diagonals.
    draw_list.AddRect(min, max, red);
    draw_list.AddLine(min, max, red, 2.0f);
    draw_list.AddLine(ImVec2(min.x, max.y), ImVec2(max.x, min.y), red, 2.0f);
}

}  // namespace ranging_ui
