/*
 * Decodes an in-memory raster image with gdk-pixbuf into a tightly packed RGBA buffer with
 * premultiplied alpha. The loader is fed all the bytes and then closed, and any GError becomes the
 * returned error message. Only 8-bit RGB pixbufs, with or without alpha, are converted.
 */
#include "ranging_ui/platform/raster_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace ranging_ui {

namespace {

// Deleter that unrefs the loader on every return path.
struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};

// Copies the message before freeing the GError; a null error yields "unknown error".
std::string take_message(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) {
        g_error_free(error);
    }
    return message;
}

}  // namespace

std::expected<ColorImage, std::string> decode_raster_image(std::span<const std::uint8_t> bytes) {
    GError* error = nullptr;
    std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new());
    const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    if (!written) {
        // After a failed write, the loader is still closed, and its close error is discarded.
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return std::unexpected("image could not be decoded: " + take_message(error));
    }
    if (!gdk_pixbuf_loader_close(loader.get(), &error)) {
        return std::unexpected("image could not be decoded: " + take_message(error));
    }
    // No reference is taken; the pixbuf dies with the loader on return, after its pixels have been
    // copied.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (pixbuf == nullptr || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        return std::unexpected("image has an unsupported pixel format");
    }
    const auto width = static_cast<std::size_t>(gdk_pixbuf_get_width(pixbuf));
    const auto height = static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf));
    // Rows may be padded, so each row starts at y * stride rather than at y * width * channels.
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const std::size_t channels = static_cast<std::size_t>(gdk_pixbuf_get_n_channels(pixbuf));
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);

    ColorImage image{width, height, std::vector<std::uint8_t>(width * height * 4)};
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const guchar* in = pixels + y * stride + x * channels;
            std::uint8_t* out = &image.rgba[(y * width + x) * 4];
            // Without alpha every pixel is opaque, and (c*255+127)/255 leaves each colour
            // unchanged.
            const unsigned alpha = has_alpha ? in[3] : 255u;
            // Straight alpha in, premultiplied out, rounded to nearest.
            for (int c = 0; c < 3; ++c) {
                // Example: value 200 at alpha 128 gives (25600+127)/255 = 100.
                out[c] = static_cast<std::uint8_t>((in[c] * alpha + 127u) / 255u);
            }
            out[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return image;
}

}  // namespace ranging_ui
