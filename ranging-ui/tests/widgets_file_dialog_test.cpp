/*
 * Drives FileDialog through a headless Dear ImGui context: each test calls show() once per frame
 * and feeds typed text, keys and mouse presses between frames. The fixture builds a fresh
 * temporary tree holding a.txt, sub/inner.bin and the empty folder sub/deeper. show() counts the
 * frames in which the dialog reported Selected. The tests cover the path from Closed through Open
 * to Selected or Cancelled, which lasts one frame before returning to Closed. They also cover
 * folder navigation, error reporting, and several dialogs open at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "ranging_ui/widgets/file_dialog.hpp"
#include "widgets_headless.hpp"

namespace ranging_ui::widgets {
namespace {

namespace fs = std::filesystem;
using testing::Headless;

class WidgetsFileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random suffix keeps parallel or leftover runs from sharing one directory.
        root = fs::temp_directory_path() / ("widgets_file_dialog_" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "sub" / "deeper");
        // The temporary stream writes and closes the file at the end of the statement.
        std::ofstream(root / "a.txt") << "a";
        std::ofstream(root / "sub" / "inner.bin") << "b";
    }
    // Removes the whole tree, including anything a test created in it.
    void TearDown() override { fs::remove_all(root); }

    // Shows the dialog for one frame and counts the frames it reported a selection.
    void show(FileDialog& d) {
        ui.frame([&] { d.show(); });
        if (d.state() == FileDialogState::Selected) {
            // Counting every frame lets a test prove that a selection is reported in exactly one
            // frame.
            ++selections;
        }
    }
    void settle(FileDialog& d) {
        // Three frames before any input, so the dialog's window exists and has a layout when keys
        // or clicks arrive.
        for (int i = 0; i < 3; ++i) {
            show(d);
        }
    }
    // Centre of the last item of the dialog's window (its Cancel button) after the last frame.
    static ImVec2 last_item_center(const FileDialog& d) {
        // These helpers read ImGui's internal window state, so the dialog must have been shown in
        // the last frame for its window to be found.
        const ImGuiWindow* w = ImGui::FindWindowByName(d.window_name().c_str());
        const float h = ImGui::GetFrameHeight();
        // CursorPosPrevLine is the cursor just after the last item on its line. Stepping 10 px
        // back and half a frame height down lands inside that item. The values are floored because
        // ImGui floors the pointer.
        return ImVec2(std::floor(w->DC.CursorPosPrevLine.x - 10.0f),
                      std::floor(w->DC.CursorPosPrevLine.y + h * 0.5f));
    }
    static ImVec2 first_item_center(const FileDialog& d) {
        const ImGuiWindow* w = ImGui::FindWindowByName(d.window_name().c_str());
        const float h = ImGui::GetFrameHeight();
        // CursorStartPos is where the window's first item begins, and 8 px in, at half a frame
        // height, is inside it.
        return ImVec2(std::floor(w->DC.CursorStartPos.x + 8.0f),
                      std::floor(w->DC.CursorStartPos.y + h * 0.5f));
    }

    static ImVec2 close_button_center(const FileDialog& d) {
        const ImGuiWindow* w = ImGui::FindWindowByName(d.window_name().c_str());
        const ImGuiStyle& style = ImGui::GetStyle();
        const float font = ImGui::GetFontSize();
        // The close button sits in the title bar's top right corner, about half a font size plus
        // the frame padding in from each edge.
        return ImVec2(std::floor(w->Pos.x + w->Size.x - style.FramePadding.x - font * 0.5f),
                      std::floor(w->Pos.y + style.FramePadding.y + font * 0.5f));
    }

    Headless ui;
    fs::path root;
    int selections = 0;
};

TEST_F(WidgetsFileDialogTest, TypedPathConfirmedWithEnterIsSelectedOnce) {
    FileDialog d(FileDialogKind::Save, "Store", root);
    // A dialog is closed until open() is called.
    EXPECT_EQ(d.state(), FileDialogState::Closed);
    d.open();
    // A directory given to the constructor becomes the starting folder.
    EXPECT_EQ(d.directory(), root);
    settle(d);
    ui.type("out.csv");
    show(d);
    // Typed characters reach the path field only during the next frame.
    EXPECT_EQ(d.path_text(), "out.csv");
    ui.key(ImGuiKey_Enter);
    show(d);
    ASSERT_EQ(d.state(), FileDialogState::Selected);
    // A typed relative name is resolved against the current directory.
    EXPECT_EQ(d.selected_path(), root / "out.csv");
    for (int i = 0; i < 5; ++i) {
        show(d);
    }
    // Five more frames after the selection add no second report, and the state and path are
    // cleared.
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(d.state(), FileDialogState::Closed);
    EXPECT_FALSE(d.selected_path().has_value());
}

TEST_F(WidgetsFileDialogTest, StartsAtTheLastChosenFile) {
    FileDialog d(FileDialogKind::Open, "Load", root / "sub" / "inner.bin");
    d.open();
    EXPECT_EQ(d.directory(), root / "sub");
    // A file given to the constructor opens its parent folder with its name already typed, so
    // Enter alone selects it.
    EXPECT_EQ(d.path_text(), "inner.bin");
    settle(d);
    ui.key(ImGuiKey_Enter);
    show(d);
    EXPECT_EQ(d.selected_path(), root / "sub" / "inner.bin");
}

TEST_F(WidgetsFileDialogTest, OpenRefusesAMissingFileAndStaysOpen) {
    FileDialog d(FileDialogKind::Open, "Load", root);
    d.open();
    settle(d);
    ui.type("missing.bin");
    show(d);
    ui.key(ImGuiKey_Enter);
    show(d);
    // For an Open dialog a missing file is refused. The dialog stays open and the error names the
    // file.
    EXPECT_EQ(d.state(), FileDialogState::Open);
    EXPECT_NE(d.error().find("missing.bin"), std::string::npos);
}

TEST_F(WidgetsFileDialogTest, CancelCloseAndEscapeCancel) {
    enum class Way { Cancel, Close, Escape };
    for (const Way way : {Way::Cancel, Way::Close, Way::Escape}) {
        SCOPED_TRACE(static_cast<int>(way));
        FileDialog d(FileDialogKind::Save, "Store", root);
        d.open();
        settle(d);
        if (way == Way::Escape) {
            ui.key(ImGuiKey_Escape);
            show(d);
        } else {
            // As in Headless::click, hover, press and release each take their own frame, so ImGui
            // sees a full click on the button.
            ui.move(way == Way::Cancel ? last_item_center(d) : close_button_center(d));
            show(d);
            ui.button(0, true);
            show(d);
            ui.button(0, false);
            show(d);
        }
        EXPECT_EQ(d.state(), FileDialogState::Cancelled);
        EXPECT_FALSE(d.selected_path().has_value());
        // Cancelled, like Selected, is reported for one frame and then becomes Closed.
        show(d);
        EXPECT_EQ(d.state(), FileDialogState::Closed);
        EXPECT_EQ(selections, 0);
    }
}

TEST_F(WidgetsFileDialogTest, NavigatesIntoAndOutOfFolders) {
    FileDialog d(FileDialogKind::Open, "Load", root);
    d.open();
    // Entries are listed on open(), before any frame is drawn.
    ASSERT_EQ(d.entries().size(), 2u);
    // sub comes before a.txt although a.txt sorts first by name, so folders are listed ahead of
    // files.
    EXPECT_EQ(d.entries()[0].name, "sub");
    EXPECT_TRUE(d.entries()[0].is_directory);
    EXPECT_EQ(d.entries()[1].name, "a.txt");
    settle(d);

    // A folder typed and confirmed is entered, not chosen.
    ui.type("sub");
    show(d);
    ui.key(ImGuiKey_Enter);
    show(d);
    EXPECT_EQ(d.state(), FileDialogState::Open);
    EXPECT_EQ(d.directory(), root / "sub");
    ASSERT_EQ(d.entries().size(), 2u);
    EXPECT_EQ(d.entries()[0].name, "deeper");
    EXPECT_TRUE(d.entries()[0].is_directory);
    EXPECT_EQ(d.entries()[1].name, "inner.bin");
    // Entering a folder leaves no error behind.
    EXPECT_TRUE(d.error().empty());

    // "Up", the first item of the window.
    ui.move(first_item_center(d));
    show(d);
    ui.button(0, true);
    show(d);
    ui.button(0, false);
    show(d);
    EXPECT_EQ(d.directory(), root);
    // Going up lists the root's two entries again.
    EXPECT_EQ(d.entries().size(), 2u);
}

TEST_F(WidgetsFileDialogTest, UnreadableFolderShowsAnErrorInsteadOfThrowing) {
    FileDialog d(FileDialogKind::Open, "Load", root);
    d.open();
    d.enter(root / "a.txt");  // not a folder
    // Entering a file instead of a folder empties the list and sets an error, without throwing.
    EXPECT_TRUE(d.entries().empty());
    EXPECT_FALSE(d.error().empty());
    d.enter(root / "gone");
    EXPECT_FALSE(d.error().empty());
    // Drawing the dialog while it holds an error must work too.
    settle(d);  // drawn with the error
    d.go_up();
    EXPECT_EQ(d.directory(), root);
    // go_up moves to the parent of the last entered path, here the root, and clears the error.
    EXPECT_TRUE(d.error().empty());
}

TEST_F(WidgetsFileDialogTest, ThreeDialogsAreOpenAtOnceInTheirOwnWindows) {
    FileDialog a(FileDialogKind::Save, "Store CSV", root);
    FileDialog b(FileDialogKind::Save, "Store binary", root);
    FileDialog c(FileDialogKind::Open, "Load binary", root);
    for (FileDialog* d : {&a, &b, &c}) {
        d->open();
    }
    // Three frames, so that all three windows are laid out and active.
    ui.frames(3, [&] {
        a.show();
        b.show();
        c.show();
    });
    // Window names differ even for two Save dialogs, so ImGui keeps them apart.
    EXPECT_NE(a.window_name(), b.window_name());
    EXPECT_NE(b.window_name(), c.window_name());
    for (FileDialog* d : {&a, &b, &c}) {
        const ImGuiWindow* w = ImGui::FindWindowByName(d->window_name().c_str());
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->Active);
        EXPECT_EQ(d->state(), FileDialogState::Open);
    }
    // Escape reaches the focused one only.
    ui.key(ImGuiKey_Escape);
    ui.frame([&] {
        a.show();
        b.show();
        c.show();
    });
    // Exactly one of the three dialogs is cancelled, whichever held focus.
    EXPECT_EQ(static_cast<int>(a.state() == FileDialogState::Cancelled) +
                  static_cast<int>(b.state() == FileDialogState::Cancelled) +
                  static_cast<int>(c.state() == FileDialogState::Cancelled),
              1);
}

}  // namespace
}  // namespace ranging_ui::widgets
