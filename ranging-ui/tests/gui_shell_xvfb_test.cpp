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
    // Frames drawn after a repaint request with the frame state unchanged,
    // changing in the first 3 of them, and changing in every frame.
    int frames_unchanged = -1;
    int frames_settling = -1;
    int frames_never_settling = -1;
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
            const auto frames_after_request = [&](int changes) {
                const int before = seen_.frames.load();
                changes_.store(changes);
                repaint.request_repaint();
                return wait_until_idle(seen_.frames) ? seen_.frames.load() - before : -1;
            };
            seen_.frames_unchanged = frames_after_request(0);
            seen_.frames_settling = frames_after_request(3);
            seen_.frames_never_settling = frames_after_request(1'000'000);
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
        if (changes_.load() > 0) {
            changes_.fetch_sub(1);
            ++state_;
        }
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

    void add_frame_state(FrameState& state) const override { state.add(state_); }

  private:
    Observations& seen_;
    std::atomic<bool> close_{false};
    std::atomic<int> changes_{0};
    int state_ = 0;
    Texture last_;
    std::thread driver_;
};

TEST(GuiShell, IdlesUntilARepaintIsRequestedDrawsUntilSettledAndReturnsWhenClosed) {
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
    // One frame per request; while the state changes, until a frame repeats
    // it; a state that never repeats stops at the bound.
    EXPECT_EQ(seen.frames_unchanged, 1);
    EXPECT_EQ(seen.frames_settling, 4);
    EXPECT_EQ(seen.frames_never_settling, 1 + FrameSettling::max_frames_without_input);
    EXPECT_TRUE(seen.texture_same);
    kept.request_repaint();  // the window is gone: ignored
}

}  // namespace
}  // namespace ranging_ui
