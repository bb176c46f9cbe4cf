#pragma once

// A file dialog drawn as a window inside the application window: a path field,
// the entries of one folder, navigation up and into folders. Several dialogs can
// be open at once; each has its own window, titled by the caller. A dialog
// that goes takes no Dear ImGui window along: the next one reuses it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ranging_ui::widgets {

enum class FileDialogKind { Save, Open };

enum class FileDialogState {
    Open,       // shown, waiting for the user
    Selected,   // the user confirmed a file in this frame
    Cancelled,  // Cancel, the window's close button or Escape in this frame
    Closed,     // every frame after a selected or cancelled one, and before opening
};

struct FileDialogEntry {
    std::string name;  // UTF-8
    bool is_directory = false;
};

class FileDialog {
  public:
    // title: the window's title, e.g. the action it serves.
    // start: the file chosen last (its folder is shown, its name is in the path field) or a folder;
    // without one, or when it does not lead to a folder, the current folder.
    FileDialog(FileDialogKind kind, std::string_view title,
               std::optional<std::filesystem::path> start = std::nullopt);
    ~FileDialog();
    // Each dialog holds a window slot of its own.
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // Shows the window in front, with the keyboard focus on the path field
    // and its text selected: what the user types replaces it.
    void open();
    // Once per frame. Draws the window while open; a dialog that is not open turns to closed.
    // One that closes with the keyboard focus hands it to another open dialog.
    void show();

    FileDialogKind kind() const { return kind_; }
    FileDialogState state() const { return state_; }
    // The chosen file, in the selected state only.
    std::optional<std::filesystem::path> selected_path() const;

    const std::filesystem::path& directory() const { return directory_; }
    const std::vector<FileDialogEntry>& entries() const { return entries_; }
    const std::string& error() const { return error_; }
    const std::string& path_text() const { return path_text_; }
    // The ImGui window name, unique among the dialogs that exist.
    const std::string& window_name() const { return window_name_; }

    // Navigation, also reachable from the window.
    void enter(const std::filesystem::path& folder);
    void go_up();

  private:
    void confirm();
    void list_directory();
    void hand_focus_to_another_dialog() const;

    FileDialogKind kind_;
    FileDialogState state_ = FileDialogState::Closed;
    std::filesystem::path directory_;
    std::vector<FileDialogEntry> entries_;
    std::string error_;
    std::string path_text_;
    std::filesystem::path chosen_;
    std::string window_name_;
    std::size_t slot_ = 0;
    unsigned serial_ = 0;
    bool just_opened_ = false;
};

}  // namespace ranging_ui::widgets
