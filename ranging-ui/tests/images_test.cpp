/*
 * Tests the rendering of SVG documents and raster files into RGBA images with premultiplied alpha,
 * and the image loaders that GuiContext::image picks by kind and caches as textures. It also tests
 * the fonts added to a Dear ImGui atlas. Helpers view text as bytes, read single pixels, and build
 * a small PNG through cairo, so the raster decoder gets known input without a file on disk.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "harness/headless_gui.hpp"
#include "ranging_ui/platform/fonts.hpp"
#include "ranging_ui/platform/image_loaders.hpp"
#include "ranging_ui/platform/logo.hpp"
#include "ranging_ui/platform/raster_image.hpp"
#include "ranging_ui/platform/svg.hpp"

namespace ranging_ui {
namespace {

// A view over the text's own bytes, with no copy, so it is valid only while the text lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Pixels are stored row by row, four bytes each. On an 8-wide image, (1, 1) starts at byte (1 * 8
// + 1) * 4 = 36. Callers keep x and y inside the image.
std::array<std::uint8_t, 4> pixel(const ColorImage& image, std::size_t x, std::size_t y) {
    const std::uint8_t* p = &image.rgba[(y * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// A 4 by 2 document: the left half is red at half opacity, the top right quarter is blue, and the
// bottom right quarter is empty.
constexpr std::string_view half_red_svg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2" viewBox="0 0 4 2">)"
    R"(<rect x="0" y="0" width="2" height="2" fill="#ff0000" fill-opacity="0.5"/>)"
    R"(<rect x="2" y="0" width="2" height="1" fill="#0000ff"/></svg>)";

TEST(RenderSvg, GivesRgbaWithPremultipliedAlphaScaledToTheSize) {
    // Rendered at 8 by 4, twice the document's size. Pixel (1, 1) is in the red half, (6, 0) in
    // the blue quarter and (6, 3) in the empty one. Premultiplied half-opaque red is about 128 in
    // both red and alpha.
    auto image = render_svg(bytes_of(half_red_svg), 8, 4);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 8u);
    EXPECT_EQ(image->height, 4u);
    const auto red = pixel(*image, 1, 1);
    EXPECT_NEAR(red[0], 128, 1);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    EXPECT_NEAR(red[3], 128, 1);
    EXPECT_EQ(pixel(*image, 6, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*image, 6, 3), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(RenderSvg, RefusesBrokenDocumentsAndSizes) {
    // In order: a document cut short, empty input, and a zero width.
    EXPECT_FALSE(render_svg(bytes_of("<svg"), 10, 10).has_value());
    EXPECT_FALSE(render_svg(bytes_of(""), 10, 10).has_value());
    EXPECT_FALSE(render_svg(bytes_of(half_red_svg), 0, 10).has_value());
}

TEST(RenderSvg, LogoIsAThreeHundredByHundredDocument) {
    auto image = render_svg(logo_svg(), 300, 100);
    ASSERT_TRUE(image.has_value()) << image.error();
    std::size_t visible = 0;
    // Starting at byte 3 and stepping by 4 visits only the alpha channel of each pixel.
    for (std::size_t i = 3; i < image->rgba.size(); i += 4) {
        visible += image->rgba[i] > 0 ? 1 : 0;
    }
    // Between 2000 and 15000 of the 30000 pixels are visible.
    EXPECT_GT(visible, 2000u);
    EXPECT_LT(visible, 300u * 100u / 2);  // a mark and a word, not a filled box
}

// cairo's write callback: each chunk of PNG bytes is appended to the vector passed as the closure.
// Reporting success lets cairo go on writing.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A 2 × 1 PNG: half-transparent red, opaque green.
std::vector<std::uint8_t> make_png() {
    // As cairo requires, the surface is flushed before its memory is written directly and marked
    // dirty afterwards, so the PNG writer sees the new pixels.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1);
    cairo_surface_flush(surface);
    const std::uint32_t pixels[2] = {0x80800000u, 0xff00ff00u};  // premultiplied ARGB words
    std::memcpy(cairo_image_surface_get_data(surface), pixels, sizeof pixels);
    cairo_surface_mark_dirty(surface);
    std::vector<std::uint8_t> png;
    cairo_surface_write_to_png_stream(surface, append_png, &png);
    cairo_surface_destroy(surface);
    return png;
}

TEST(DecodeRasterImage, PngBecomesPremultipliedRgba) {
    // The decoded red keeps the premultiplied value of about 128 with alpha 128, and the opaque
    // green is unchanged.
    auto image = decode_raster_image(make_png());
    ASSERT_TRUE(image.has_value()) << image.error();
    ASSERT_EQ(image->width, 2u);
    ASSERT_EQ(image->height, 1u);
    const auto red = pixel(*image, 0, 0);
    EXPECT_NEAR(red[0], 128, 1);
    EXPECT_EQ(red[3], 128);
    EXPECT_EQ(pixel(*image, 1, 0), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_FALSE(decode_raster_image(bytes_of("not an image")).has_value());
}

TEST(ImageLoaders, InstalledOnceAndPickedByKind) {
    testing::HeadlessGui gui;
    GuiContext& ctx = gui.context();
    // Before any loader is installed, even a valid SVG gives an ImageError.
    const auto svg = ctx.image("bytes://a.svg", bytes_of(half_red_svg), ImVec2(4, 2));
    ASSERT_TRUE(std::holds_alternative<ImageError>(svg));  // no loader yet

    // The second call must leave the same loaders in place.
    install_image_loaders(ctx);
    install_image_loaders(ctx);
    EXPECT_TRUE(ctx.has_image_loader(svg_loader_id));
    EXPECT_TRUE(ctx.has_image_loader(raster_loader_id));

    const auto png = make_png();
    // The PNG bytes are sent to the raster loader, and the texture takes the image's own width of
    // 2.
    const auto raster = ctx.image("bytes://b.png", png, ImVec2(2, 1));
    ASSERT_TRUE(std::holds_alternative<Texture>(raster));
    EXPECT_EQ(std::get<Texture>(raster).width, 2u);

    // An SVG is rendered at the size asked for, 40 wide, not at the document's width of 4.
    const auto vector_image = ctx.image("bytes://c.svg", bytes_of(half_red_svg), ImVec2(40, 20));
    ASSERT_TRUE(std::holds_alternative<Texture>(vector_image));
    EXPECT_EQ(std::get<Texture>(vector_image).width, 40u);
    // Asked again: the same texture, not rendered anew.
    const auto again = ctx.image("bytes://c.svg", bytes_of(half_red_svg), ImVec2(40, 20));
    EXPECT_EQ(std::get<Texture>(again).id, std::get<Texture>(vector_image).id);
    // The texture is stored under the name plus the size, and one upload shows the second request
    // reused it.
    EXPECT_EQ(gui.textures().find("bytes://c.svg@40x20")->uploads, 1u);

    // A broken document gives an error, not a texture.
    const auto broken = ctx.image("bytes://d.svg", bytes_of("<svg"), ImVec2(4, 4));
    EXPECT_TRUE(std::holds_alternative<ImageError>(broken));
}

// A loader the context already holds is kept.
class CustomSvgLoader final : public ImageLoader {
  public:
    // Uses the built-in SVG loader's id, accepts any input and always returns a fixed 1 by 1
    // image. A width of 1 in the test below shows this loader, not the built-in one, served the
    // SVG.
    std::string_view id() const override { return svg_loader_id; }
    bool accepts(std::string_view, std::span<const std::uint8_t>) const override { return true; }
    std::expected<ColorImage, std::string> load(std::span<const std::uint8_t>, std::size_t,
                                                std::size_t) const override {
        return ColorImage{1, 1, {1, 2, 3, 4}};
    }
};

TEST(ImageLoaders, PresentLoaderIsNotReplaced) {
    testing::HeadlessGui gui;
    gui.context().add_image_loader(std::make_unique<CustomSvgLoader>());
    install_image_loaders(gui.context());
    const auto image = gui.context().image("bytes://x.svg", bytes_of(half_red_svg), ImVec2(4, 2));
    ASSERT_TRUE(std::holds_alternative<Texture>(image));
    EXPECT_EQ(std::get<Texture>(image).width, 1u);
}

TEST(Fonts, ProportionalFontAtThirtyWithFallback) {
    {
        ImFontAtlas atlas;
        // Without a path argument, add_fonts picks its own faces.
        const Fonts fonts = add_fonts(atlas);
        ASSERT_NE(fonts.proportional_30, nullptr);
        EXPECT_NE(fonts.proportional_30, fonts.body);
        // The atlas must be built before font sizes and glyph advances can be read.
        ASSERT_TRUE(atlas.Build());
        EXPECT_FLOAT_EQ(fonts.proportional_30->FontSize, 30.0f);
        EXPECT_FLOAT_EQ(fonts.body->FontSize, 13.0f);
        // A proportional face: an 'i' is narrower than an 'M'.
        EXPECT_LT(fonts.proportional_30->FindGlyph('i')->AdvanceX,
                  fonts.proportional_30->FindGlyph('M')->AdvanceX);
    }
    {
        ImFontAtlas atlas;
        // A font file that does not exist still yields a proportional font at size 30.
        const Fonts fonts = add_fonts(atlas, "/nonexistent/font.ttf");
        ASSERT_NE(fonts.proportional_30, nullptr);
        ASSERT_TRUE(atlas.Build());
        EXPECT_FLOAT_EQ(fonts.proportional_30->FontSize, 30.0f);
    }
}

}  // namespace
}  // namespace ranging_ui
