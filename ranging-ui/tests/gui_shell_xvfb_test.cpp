// The GUI shell with a real window; run in a virtual X server.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ranging_ui/platform/gui_shell.hpp"

namespace ranging_ui {
namespace {

using namespace std::chrono_literals;

struct Observations {
    std::atomic<int> frames{0};
    std::atomic<bool> destroyed{false};
    bool idled_at_start = false;
    bool woke_on_request = false;
    bool idled_after_request = false;
    bool texture_same = false;
};

// Waits until no frame has been drawn for a while; false if that never happens.
bool wait_until_idle(const std::atomic<int>& frames) {
    for (int i = 0; i < 50; ++i) {
        const int before = frames.load();
        std::this_thread::sleep_for(300ms);
        if (before > 0 && frames.load() == before) {
            return true;
        }
    }
    return false;
}

class CountingApp final : public Application {
  public:
    CountingApp(Observations& seen, RepaintHandle repaint) : seen_(seen) {
        // Drives the window from another thread, as the device link does.
        driver_ = std::thread([this, repaint] {
            seen_.idled_at_start = wait_until_idle(seen_.frames);
            const int before = seen_.frames.load();
            repaint.request_repaint();
            seen_.idled_after_request = wait_until_idle(seen_.frames);
            seen_.woke_on_request = seen_.frames.load() > before;
            close_.store(true);
            repaint.request_repaint();
        });
    }
    ~CountingApp() override {
        driver_.join();
        seen_.destroyed.store(true);
    }

    void on_frame(GuiContext& ctx) override {
        ++seen_.frames;
        std::vector<std::uint8_t> pixels(16 * 4 * 4, static_cast<std::uint8_t>(seen_.frames.load()));
        const Texture texture = ctx.load_texture("sar_image", 16, 4, pixels);
        if (last_.id != nullptr) {
            seen_.texture_same = texture.id == last_.id;
        }
        last_ = texture;
        ImGui::Begin("probe");
        ImGui::Image(texture.id, ImVec2(64, 16));
        ImGui::End();
        if (close_.load()) {
            glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
        }
    }

  private:
    Observations& seen_;
    std::atomic<bool> close_{false};
    Texture last_;
    std::thread driver_;
};

TEST(GuiShell, IdlesUntilARepaintIsRequestedAndReturnsWhenClosed) {
    Observations seen;
    RepaintHandle kept;
    int creations = 0;
    auto result = run_native("shell test", WindowOptions{}, [&](CreationContext& cc) -> AppResult {
        ++creations;
        kept = cc.gui.repaint_handle();
        return std::make_unique<CountingApp>(seen, cc.gui.repaint_handle());
    });
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(creations, 1);
    EXPECT_TRUE(seen.destroyed.load());
    EXPECT_TRUE(seen.idled_at_start);  // without input the loop waits
    EXPECT_TRUE(seen.woke_on_request);
    EXPECT_TRUE(seen.idled_after_request);
    EXPECT_TRUE(seen.texture_same);
    kept.request_repaint();  // the window is gone: ignored
}

}  // namespace
}  // namespace ranging_ui
