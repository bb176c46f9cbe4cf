#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ranging_ui/platform/color_image.hpp"

namespace ranging_ui {

class GuiContext;

// Turns the bytes of an image into pixels. `width` × `height` is the size the
// image is wanted at; a raster loader may ignore it.
class ImageLoader {
  public:
    virtual ~ImageLoader() = default;
    virtual std::string_view id() const = 0;
    virtual bool accepts(std::string_view uri, std::span<const std::uint8_t> bytes) const = 0;
    virtual std::expected<ColorImage, std::string> load(std::span<const std::uint8_t> bytes,
                                                        std::size_t width, std::size_t height) const = 0;
};

inline constexpr std::string_view raster_loader_id = "raster";
inline constexpr std::string_view svg_loader_id = "svg";

std::unique_ptr<ImageLoader> make_raster_loader();
std::unique_ptr<ImageLoader> make_svg_loader();

// Installs the raster and the SVG loader, each only if the context has no
// loader of that kind yet.
void install_image_loaders(GuiContext& ctx);

}  // namespace ranging_ui
