/*
 * Checks the start-up path of the ranging UI. It checks the fixed window minimum size and the app
 * name. It checks that create_app installs the SVG and raster image loaders around the app's own
 * factory in a headless GUI, and that the app renders the logo into one cached texture and leaves
 * a dark style. It also checks that run_native fails without calling the factory when no display
 * is available.
 */
#include "ranging_ui/startup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "harness/headless_gui.hpp"
#include "ranging_ui/app/app.hpp"
#include "ranging_ui/platform/image_loaders.hpp"
#include "ranging_ui/platform/logo.hpp"
#include "transport/runtime.hpp"

namespace ranging_ui {
namespace {

TEST(Startup, WindowOptionsHoldTheMinimumSize) {
    const WindowOptions options = window_options();
    EXPECT_EQ(options.min_inner_width, 800);
    EXPECT_EQ(options.min_inner_height, 600);
    EXPECT_STREQ(app_name, "Orvalet Ranging Demo");
}

TEST(Startup, CreateAppInstallsLoadersAndTheAppPaintsTheLogoOnce) {
    auto runtime = transport::build_runtime(1);
    ASSERT_TRUE(runtime.has_value());
    testing::HeadlessGui gui;
    const auto executor = (*runtime)->executor();
    gui.create([&](CreationContext& cc) {
        return create_app(cc, [&](CreationContext& c) -> AppResult {
            return app::App::create(c, app::AppServices{executor, nullptr});
        });
    });
    EXPECT_TRUE(gui.context().has_image_loader(svg_loader_id));
    EXPECT_TRUE(gui.context().has_image_loader(raster_loader_id));
    // Several frames give the logo time to be rendered and uploaded; an upload count of 1 after
    // five frames shows the later frames reuse the texture.
    gui.frames(5);

    const auto* logo = gui.textures().find(std::string(logo_uri) + "@300x100");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->width, 300u);
    EXPECT_EQ(logo->height, 100u);
    EXPECT_EQ(logo->uploads, 1u);  // rendered once, then kept
    std::size_t opaque = 0;
    // Starting at index 3 with a stride of 4 visits only the alpha byte of each RGBA pixel, so
    // more than 1000 fully opaque pixels out of 30000 shows the logo was really drawn.
    for (std::size_t i = 3; i < logo->rgba.size(); i += 4) {
        opaque += logo->rgba[i] == 255 ? 1 : 0;
    }
    EXPECT_GT(opaque, 1000u);

    // Dear ImGui's dark theme: dark window background.
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_LT(bg.x + bg.y + bg.z, 0.5f);
}

TEST(Startup, WindowlessRunReportsAnError) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // With both display variables removed no window can open, so the result must be an error with
    // a message and the factory must never run.
    bool created = false;
    auto result = run_native(app_name, window_options(), [&](CreationContext&) -> AppResult {
        created = true;
        return std::unexpected("unreachable");
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_FALSE(created);
}

}  // namespace
}  // namespace ranging_ui
