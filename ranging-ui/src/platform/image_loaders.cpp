/*
 * Provides two image loaders, chosen by uri suffix and content. SVG goes to render_svg at the
 * requested pixel size; everything else goes to decode_raster_image at its own size. The accept
 * tests are exact complements, so for any uri and bytes exactly one of the two accepts.
 * install_image_loaders adds each loader only when no loader with its id is registered, so a
 * second call adds nothing.
 */
#include "ranging_ui/platform/image_loaders.hpp"

#include "ranging_ui/platform/gui_context.hpp"
#include "ranging_ui/platform/raster_image.hpp"
#include "ranging_ui/platform/svg.hpp"

namespace ranging_ui {

namespace {

// Folds only ASCII letters in text; suffix must already be lower case. Example: "logo.SVG" against
// ".svg" is true.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

// Searches only the first 512 bytes, so an SVG whose tag comes later counts as raster unless its
// uri ends in .svg.
bool looks_like_svg(std::span<const std::uint8_t> bytes) {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()),
                                std::min<std::size_t>(bytes.size(), 512));
    return head.find("<svg") != std::string_view::npos;
}

class SvgLoader final : public ImageLoader {
  public:
    std::string_view id() const override { return svg_loader_id; }
    bool accepts(std::string_view uri, std::span<const std::uint8_t> bytes) const override {
        return ends_with_ignoring_case(uri, ".svg") || looks_like_svg(bytes);
    }
    std::expected<ColorImage, std::string> load(std::span<const std::uint8_t> bytes, std::size_t width,
                                                std::size_t height) const override {
        return render_svg(bytes, width, height);
    }
};

class RasterLoader final : public ImageLoader {
  public:
    std::string_view id() const override { return raster_loader_id; }
    bool accepts(std::string_view uri, std::span<const std::uint8_t> bytes) const override {
        return !ends_with_ignoring_case(uri, ".svg") && !looks_like_svg(bytes);
    }
    // The requested size is ignored; the image keeps the size it decodes to.
    std::expected<ColorImage, std::string> load(std::span<const std::uint8_t> bytes, std::size_t,
                                                std::size_t) const override {
        return decode_raster_image(bytes);
    }
};

}  // namespace

std::unique_ptr<ImageLoader> make_raster_loader() {
    return std::make_unique<RasterLoader>();
}

std::unique_ptr<ImageLoader> make_svg_loader() {
    return std::make_unique<SvgLoader>();
}

void install_image_loaders(GuiContext& ctx) {
    if (!ctx.has_image_loader(raster_loader_id)) {
        ctx.add_image_loader(make_raster_loader());
    }
    if (!ctx.has_image_loader(svg_loader_id)) {
        ctx.add_image_loader(make_svg_loader());
    }
}

}  // namespace ranging_ui
