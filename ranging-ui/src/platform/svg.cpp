/*
 * Renders an SVG document with librsvg onto a Cairo ARGB32 surface of the requested size, then
 * repacks the pixels into a ColorImage as RGBA bytes, still premultiplied. The three deleters let
 * unique_ptr release the handle, the surface and the context on every return path, including the
 * early error returns. Failures to parse, to create the surface or to render come back as text.
 */
#include "ranging_ui/platform/svg.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <bit>
#include <cstring>
#include <memory>

namespace ranging_ui {

namespace {

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

}  // namespace

std::expected<ColorImage, std::string> render_svg(std::span<const std::uint8_t> svg, std::size_t width,
                                                  std::size_t height) {
    // The cap of 16384 a side keeps the casts to int below in range and bounds the pixel buffer.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        return std::unexpected("SVG target size out of range");
    }
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) {
        // The message is copied into a string before the GError that holds it is freed.
        std::string message = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) {
            g_error_free(error);
        }
        return std::unexpected("SVG could not be read: " + message);
    }

    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return std::unexpected("SVG surface could not be created");
    }
    std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
    // The viewport covers the whole surface, so the document is drawn to fill the target size.
    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(w), static_cast<double>(h)};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
        std::string message = error != nullptr ? error->message : "unknown error";
        if (error != nullptr) {
            g_error_free(error);
        }
        return std::unexpected("SVG could not be rendered: " + message);
    }
    // Cairo may still hold drawing that has not reached the pixel memory read directly below.
    cairo_surface_flush(surface.get());

    // Cairo's ARGB32 is one native-endian 32-bit word per pixel, already
    // premultiplied: only the byte order changes.
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    ColorImage image{width, height, std::vector<std::uint8_t>(width * height * 4)};
    for (std::size_t y = 0; y < height; ++y) {
        // Rows lie stride bytes apart, which may be more than width * 4.
        const unsigned char* row = data + y * static_cast<std::size_t>(stride);
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t argb;
            // Copied out so that the word is read as a native-endian number without assuming
            // alignment.
            std::memcpy(&argb, row + x * 4, 4);
            std::uint8_t* out = &image.rgba[(y * width + x) * 4];
            // Shifting the number makes the channel order independent of byte order: the word
            // 0x80800000 gives RGBA 128, 0, 0, 128.
            out[0] = static_cast<std::uint8_t>(argb >> 16);
            out[1] = static_cast<std::uint8_t>(argb >> 8);
            out[2] = static_cast<std::uint8_t>(argb);
            out[3] = static_cast<std::uint8_t>(argb >> 24);
        }
    }
    return image;
}

}  // namespace ranging_ui
