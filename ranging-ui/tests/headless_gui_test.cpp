/*
 * Runs Dear ImGui with no display through HeadlessGui and checks what its simulated pointer,
 * keyboard, textures, repaint requests and frame settling produce. ButtonProbe draws one fixed
 * window holding a button and records what ImGui reports about the pointer. The fixture wraps the
 * probe in a FunctionApp, attaches it and draws two frames, so the button's rectangle is known
 * before any test aims at it. The texture and repaint tests use a bare HeadlessGui. The settling
 * tests attach apps whose frame state they control, then count the frames settle() draws after
 * each kind of wake-up.
 */
#include "harness/headless_gui.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ranging_ui::testing {
namespace {

// A small window with one button at a known place, recording what Dear ImGui
// reports about the pointer.
struct ButtonProbe {
    int clicks = 0;
    int double_clicks = 0;
    bool hovered = false;
    bool dragging = false;
    ImVec2 drag_delta{0, 0};
    float wheel = 0.0f;
    ImVec2 button_min{0, 0};
    ImVec2 button_max{0, 0};

    // Draws the same 400 by 300 window at the origin in every frame, so the button keeps its place
    // from frame to frame. NoMove keeps a drag from moving the window instead of being reported as
    // a drag.
    void frame() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        if (ImGui::Button("Start", ImVec2(120, 40))) {
            ++clicks;
        }
        // Read right after Button, so the item rectangle is the button's. centre() depends on
        // these, so it only means something after at least one frame has been drawn.
        button_min = ImGui::GetItemRectMin();
        button_max = ImGui::GetItemRectMax();
        hovered = ImGui::IsItemHovered();
        // Counted only while the button is hovered, so a double click elsewhere in the window
        // leaves the count alone.
        if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            ++double_clicks;
        }
        // Once set, dragging stays true and drag_delta keeps the last delta reported. Neither is
        // cleared between frames, so a test reads the drag after it has ended.
        if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            dragging = true;
            drag_delta = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left);
        }
        // Added rather than assigned: a wheel value that lasts only one frame adds to the total
        // once, and every later frame adds zero.
        wheel += ImGui::GetIO().MouseWheel;
        ImGui::End();
    }

    // Midpoint of the stored rectangle. For example, a min of (8, 8) and a max of (128, 48) give
    // (68, 28).
    ImVec2 centre() const {
        return ImVec2((button_min.x + button_max.x) / 2, (button_min.y + button_max.y) / 2);
    }
};

class HeadlessGuiTest : public ::testing::Test {
  protected:
    // Members are built in declaration order: probe_, then app_, then gui_. So the lambda's probe_
    // exists before the gui can call it, and attach runs in the body once all three are built.
    HeadlessGuiTest() : app_([this](GuiContext&) { probe_.frame(); }) {
        gui_.attach(app_);
        gui_.frames(2);  // layout
    }

    ButtonProbe probe_;
    FunctionApp app_;
    HeadlessGui gui_;
};

TEST_F(HeadlessGuiTest, ClickOnButtonPressesItOnce) {
    // A non-empty rectangle shows that the fixture's frames laid the button out before the test
    // aims at its centre.
    EXPECT_GT(probe_.button_max.x, probe_.button_min.x);
    gui_.click(probe_.centre());
    EXPECT_EQ(probe_.clicks, 1);
    // Idle frames with no input must not count as further presses.
    gui_.frames(3);
    EXPECT_EQ(probe_.clicks, 1);
    gui_.click(probe_.centre());
    EXPECT_EQ(probe_.clicks, 2);
}

TEST_F(HeadlessGuiTest, ClickBesideButtonOrWithOtherButtonDoesNothing) {
    // Fifty points right of and below the button's far corner: still inside the 400 by 300 window,
    // but off the button.
    gui_.click(ImVec2(probe_.button_max.x + 50, probe_.button_max.y + 50));
    // ImGui::Button reacts to the left button by default, so a right click on it leaves clicks at
    // zero.
    gui_.click(probe_.centre(), ImGuiMouseButton_Right);
    EXPECT_EQ(probe_.clicks, 0);
}

TEST_F(HeadlessGuiTest, HoverFollowsThePointer) {
    gui_.move_mouse_to(probe_.centre());
    EXPECT_TRUE(probe_.hovered);
    gui_.mouse_away();
    EXPECT_FALSE(probe_.hovered);
}

TEST_F(HeadlessGuiTest, DoubleClickIsSeenAsOne) {
    // Each press of a double click is also a click, so one double click gives two clicks and one
    // double click.
    gui_.double_click(probe_.centre());
    EXPECT_EQ(probe_.double_clicks, 1);
    EXPECT_EQ(probe_.clicks, 2);
}

TEST_F(HeadlessGuiTest, DragReportsItsDistanceAndScrollItsWheel) {
    // The delta is the end minus the start, (260 - 200, 180 - 200) = (60, -20). The press starts
    // beyond the 120-point-wide button, so nothing is clicked.
    gui_.drag(ImVec2(200, 200), ImVec2(260, 180));
    EXPECT_TRUE(probe_.dragging);
    EXPECT_FLOAT_EQ(probe_.drag_delta.x, 60.0f);
    EXPECT_FLOAT_EQ(probe_.drag_delta.y, -20.0f);
    EXPECT_EQ(probe_.clicks, 0);

    gui_.scroll(ImVec2(200, 200), 2.0f);
    EXPECT_FLOAT_EQ(probe_.wheel, 2.0f);
    // The wheel is summed, so the total stays at 2 only if this extra frame reports a wheel of
    // zero.
    gui_.frame();
    EXPECT_FLOAT_EQ(probe_.wheel, 2.0f);  // the wheel counts for one frame only
}

TEST(HeadlessTextures, ReloadingANameKeepsItsTexture) {
    HeadlessGui gui;
    // 4 by 3 RGBA pixels is 48 bytes. The reload is 4 by 5, or 80 bytes of another value, so the
    // stored entry must hold the second call's pixels.
    std::vector<std::uint8_t> pixels(4 * 3 * 4, 7);
    const Texture first = gui.context().load_texture("sar_image", 4, 3, pixels);
    pixels.assign(4 * 5 * 4, 9);
    const Texture second = gui.context().load_texture("sar_image", 4, 5, pixels);
    // Loading the same name again keeps the texture id but takes the new size, and the entry
    // counts both uploads.
    EXPECT_EQ(first.id, second.id);
    EXPECT_EQ(second.height, 5u);
    const auto* entry = gui.textures().find("sar_image");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->uploads, 2u);
    EXPECT_EQ(entry->rgba, pixels);
    // A different name gets a new id.
    EXPECT_NE(gui.context().load_texture("other", 1, 1, std::vector<std::uint8_t>(4)).id, first.id);
}

TEST(HeadlessRepaint, RequestsFromOtherThreadsAreCountedAndOutliveTheGui) {
    // Declared outside the block, so the handle outlives the HeadlessGui it came from.
    RepaintHandle handle;
    {
        HeadlessGui gui;
        handle = gui.context().repaint_handle();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each thread captures its own copy of the handle by value.
            threads.emplace_back([handle] {
                for (int i = 0; i < 100; ++i) {
                    handle.request_repaint();
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // Four threads times 100 requests each: 400 requests must be counted, none lost between
        // threads.
        EXPECT_EQ(gui.repaint_requests(), 400u);
    }
    handle.request_repaint();  // the GUI is gone: nothing happens
}

// Its frame state changes in each of the next `changes` frames, then stays.
class SettlingProbe final : public Application {
  public:
    // Each frame that still has changes left raises value, so that frame's state differs from the
    // one before. Once changes reaches zero, every frame's state repeats.
    void on_frame(GuiContext&) override {
        if (changes > 0) {
            --changes;
            ++value;
        }
    }
    // The frame state holds only value, so settling sees a change only through it.
    void add_frame_state(FrameState& state) const override { state.add(value); }

    int changes = 0;
    int value = 0;
};

// Frames drawn at once after a wake-up: the state settles on its own, or the
// bound stops a state that never repeats; then the window waits.
TEST(FrameSettling, DrawsUntilTheStateRepeatsAtMostTheBound) {
    constexpr int bound = FrameSettling::max_frames_without_input;
    constexpr int endless = 1000;
    using Wake = std::function<void(HeadlessGui&)>;
    const Wake pointer = [](HeadlessGui& gui) { gui.move_mouse_to(ImVec2(120, 80)); };
    const Wake wheel = [](HeadlessGui& gui) { gui.scroll(ImVec2(50, 50), 1.0f); };
    const Wake character = [](HeadlessGui& gui) {
        gui.io().AddInputCharacter('x');
        gui.frame();
    };
    const Wake repaint = [](HeadlessGui& gui) {
        gui.context().request_repaint();
        gui.frame();
    };
    struct Case {
        const char* name;
        Wake wake;
        int changes;
        int changes_before_wake;  // frames without input that changed the state
        // frames is the count settle() must return after the wake-up.
        int frames;
    };
    // With no state change, pointer, wheel and character input each give one frame, while a bare
    // repaint request gives none. In the last case, bound - 2 changing frames before the wake-up
    // still leave the full bound after it.
    const std::vector<Case> cases = {
        {"pointer, nothing changes", pointer, 0, 0, 1},
        {"wheel", wheel, 0, 0, 1},
        {"character", character, 0, 0, 1},
        {"repaint request, nothing changes", repaint, 0, 0, 0},
        {"changes in the wake-up frame", pointer, 1, 0, 1},
        {"changes in four frames", repaint, 4, 0, 4},
        {"never settles", pointer, endless, 0, bound},
        {"never settles, bound counted from the wake-up", pointer, endless, bound - 2, bound},
    };
    HeadlessGui gui;
    SettlingProbe probe;
    gui.attach(probe);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a settled window with the pointer parked, so nothing is left
        // pending from the previous case.
        gui.move_mouse_to(ImVec2(50, 50));
        gui.settle();
        // These frames each change the state before the wake-up. The last case uses them to show
        // they do not use up the bound counted from the wake-up.
        probe.changes = c.changes_before_wake;
        gui.frames(c.changes_before_wake);
        probe.changes = c.changes;
        c.wake(gui);
        EXPECT_EQ(gui.settle(), c.frames);
        // With no changes left, the next frame repeats the state, so settle must draw nothing
        // more.
        probe.changes = 0;
        gui.frame();  // woken without input: the state repeats, the window waits
        EXPECT_EQ(gui.settle(), 0);
    }
}

// Dear ImGui keeps a new window hidden in its first frame and sizes it from
// that frame's contents: one that opens without input, here on a repaint
// request, is still drawn once it shows.
TEST(FrameSettling, AWindowOpenedWithoutInputIsDrawnShown) {
    bool open = false;
    FunctionApp app([&](GuiContext&) {
        if (open) {
            ImGui::Begin("opened", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
            ImGui::TextUnformatted("a measurement arrived");
            ImGui::End();
        }
    });
    HeadlessGui gui;
    gui.attach(app);
    gui.frame();
    // Settled before the window opens, so the frames counted next come only from the repaint
    // request.
    gui.settle();
    open = true;
    gui.context().request_repaint();
    // This frame is the first in which the window exists, and Dear ImGui keeps it hidden in that
    // frame. settle() must still draw at least one more frame for the window to show.
    gui.frame();
    EXPECT_GT(gui.settle(), 0);
    // FindWindowByName comes from imgui_internal and gives access to the window's Active and
    // Hidden flags.
    const ImGuiWindow* window = ImGui::FindWindowByName("opened");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active && !window->Hidden);
    // One more frame leaves the picture as it was: the settled frames already showed the window at
    // its final size.
    const std::string last = gui.picture();
    gui.frame();
    EXPECT_TRUE(gui.picture() == last);
}

}  // namespace
}  // namespace ranging_ui::testing
