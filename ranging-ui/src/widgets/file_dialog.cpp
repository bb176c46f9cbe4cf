#include "ranging_ui/widgets/file_dialog.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <system_error>

#include "ranging_ui/widgets/utf8_path.hpp"

namespace ranging_ui::widgets {

namespace fs = std::filesystem;

namespace {

// The dialogs that exist, by window slot; a free slot is empty. A new dialog
// takes the lowest free slot and the window named after it, so the toolkit
// never holds more dialog windows than there were dialogs at any one time.
std::vector<FileDialog*>& dialog_slots() {
    static std::vector<FileDialog*> slots;
    return slots;
}

// Counts the dialogs made, to tell each one's path field from its predecessors'.
unsigned next_serial() {
    static unsigned serial = 0;
    return ++serial;
}

std::size_t take_slot(FileDialog* dialog) {
    auto& slots = dialog_slots();
    const auto free = std::find(slots.begin(), slots.end(), nullptr);
    if (free != slots.end()) {
        *free = dialog;
        return static_cast<std::size_t>(free - slots.begin());
    }
    slots.push_back(dialog);
    return slots.size() - 1;
}

fs::path default_folder() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    if (ec || p.empty()) {
        return fs::path(".");
    }
    return p;
}

fs::path absolute_normal(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal();
}

// "a/b/" and "a/b" name the same folder; keep the form without the separator.
fs::path without_trailing_separator(fs::path p) {
    if (!p.has_filename() && p.has_relative_path()) {
        p = p.parent_path();
    }
    return p;
}

}  // namespace

FileDialog::FileDialog(FileDialogKind kind, std::string_view title, std::optional<fs::path> start)
    : kind_(kind), slot_(take_slot(this)), serial_(next_serial()) {
    // The window's identity is the slot; the title is only shown.
    window_name_ = fmt::format("{}###file_dialog_{}", title, slot_);
    directory_ = default_folder();
    if (start && !start->empty()) {
        std::error_code ec;
        const fs::path p = absolute_normal(*start);
        if (fs::is_directory(p, ec)) {
            directory_ = without_trailing_separator(p);
        } else if (fs::is_directory(p.parent_path(), ec)) {
            directory_ = p.parent_path();
            path_text_ = to_utf8(p.filename());
        }
    }
    directory_ = absolute_normal(directory_);
}

FileDialog::~FileDialog() {
    dialog_slots()[slot_] = nullptr;
}

void FileDialog::open() {
    state_ = FileDialogState::Open;
    just_opened_ = true;
    list_directory();
}

std::optional<fs::path> FileDialog::selected_path() const {
    if (state_ != FileDialogState::Selected) {
        return std::nullopt;
    }
    return chosen_;
}

void FileDialog::list_directory() {
    entries_.clear();
    error_.clear();
    std::error_code ec;
    fs::directory_iterator it(directory_, fs::directory_options::skip_permission_denied, ec);
    const fs::directory_iterator end;
    while (!ec && it != end) {
        std::error_code type_ec;
        entries_.push_back({to_utf8(it->path().filename()), it->is_directory(type_ec)});
        it.increment(ec);
    }
    if (ec) {
        error_ = fmt::format("Cannot read {}: {}", to_utf8(directory_), ec.message());
    }
    std::sort(entries_.begin(), entries_.end(), [](const FileDialogEntry& a, const FileDialogEntry& b) {
        if (a.is_directory != b.is_directory) {
            return a.is_directory;
        }
        return a.name < b.name;
    });
}

void FileDialog::enter(const fs::path& folder) {
    directory_ = without_trailing_separator(absolute_normal(folder));
    list_directory();
}

void FileDialog::go_up() {
    const fs::path parent = directory_.parent_path();
    if (!parent.empty() && parent != directory_) {
        enter(parent);
    }
}

void FileDialog::confirm() {
    if (path_text_.empty()) {
        error_ = "Enter a file name.";
        return;
    }
    fs::path p = from_utf8(path_text_);
    if (p.is_relative()) {
        p = directory_ / p;
    }
    p = p.lexically_normal();
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
        // A folder typed into the field is entered, not chosen.
        enter(p);
        path_text_.clear();
        return;
    }
    if (kind_ == FileDialogKind::Open) {
        if (!fs::is_regular_file(p, ec)) {
            error_ = fmt::format("No such file: {}", to_utf8(p));
            return;
        }
    } else if (!fs::is_directory(p.parent_path(), ec)) {
        error_ = fmt::format("No such folder: {}", to_utf8(p.parent_path()));
        return;
    }
    error_.clear();
    chosen_ = p;
    state_ = FileDialogState::Selected;
}

void FileDialog::show() {
    if (state_ != FileDialogState::Open) {
        state_ = FileDialogState::Closed;
        return;
    }

    // The window may still be on screen from the dialog that had the slot
    // before: a new dialog starts at its own place, in front.
    if (just_opened_) {
        // Dialogs opened together should not hide each other completely.
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        const float shift = 24.0f * static_cast<float>(slot_ % 3);
        ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f + shift,
                                       vp->WorkPos.y + vp->WorkSize.y * 0.5f + shift),
                                ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(560.0f, 380.0f), ImGuiCond_Always);
        ImGui::SetNextWindowFocus();
    }
    // Opaque: the plots' text must not show through.
    ImGui::SetNextWindowBgAlpha(1.0f);
    bool keep_open = true;
    bool focused = false;
    if (ImGui::Begin(window_name_.c_str(), &keep_open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
        const bool escape = focused && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);

        if (ImGui::Button("Up")) {
            go_up();
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(to_utf8(directory_).c_str());
        if (!error_.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.4f, 0.4f, 1.0f));
            ImGui::TextWrapped("%s", error_.c_str());
            ImGui::PopStyleColor();
        }

        std::optional<fs::path> folder_to_enter;
        bool confirm_entry = false;
        ImGui::BeginChild("entries", ImVec2(0.0f, -ImGui::GetFrameHeightWithSpacing()), true);
        if (just_opened_) {
            ImGui::SetScrollY(0.0f);
        }
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const FileDialogEntry& e = entries_[i];
            ImGui::PushID(static_cast<int>(i));
            const std::string label = e.is_directory ? e.name + "/" : e.name;
            if (ImGui::Selectable(label.c_str(), !e.is_directory && path_text_ == e.name,
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
                if (e.is_directory) {
                    folder_to_enter = directory_ / from_utf8(e.name);
                } else {
                    path_text_ = e.name;
                    confirm_entry = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
                }
            }
            ImGui::PopID();
        }
        ImGui::EndChild();

        const char* ok_label = kind_ == FileDialogKind::Save ? "Save" : "Open";
        const ImGuiStyle& style = ImGui::GetStyle();
        const float buttons = ImGui::CalcTextSize(ok_label).x + ImGui::CalcTextSize("Cancel").x +
                              style.FramePadding.x * 4.0f + style.ItemSpacing.x * 2.0f;
        if (just_opened_) {
            ImGui::SetKeyboardFocusHere();
            just_opened_ = false;
        }
        ImGui::SetNextItemWidth(-buttons);
        // The field's id is this dialog's own, not the reused window's: the
        // toolkit keeps one text state, reuses its cursor and undo for a
        // field activated again under the same id, and selects the text of
        // a field focused from code only when that state starts afresh. So
        // the name shown at the start is selected, and typing replaces it.
        ImGui::PushID(static_cast<int>(serial_));
        const bool entered = ImGui::InputText("##path", &path_text_, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::PopID();
        ImGui::SameLine();
        const bool ok = ImGui::Button(ok_label);
        ImGui::SameLine();
        const bool cancel = ImGui::Button("Cancel");

        if (cancel || escape) {
            state_ = FileDialogState::Cancelled;
        } else if (folder_to_enter) {
            enter(*folder_to_enter);
        } else if (entered || ok || confirm_entry) {
            confirm();
        }
    }
    ImGui::End();
    if (!keep_open && state_ == FileDialogState::Open) {
        state_ = FileDialogState::Cancelled;
    }
    if (focused && state_ != FileDialogState::Open) {
        hand_focus_to_another_dialog();
    }
}

// Otherwise the toolkit would give the focus back to the window focused
// before this one, often the controls, and Escape would stop reaching the
// dialogs that are still open.
void FileDialog::hand_focus_to_another_dialog() const {
    ImGuiWindow* next = nullptr;
    for (const FileDialog* d : dialog_slots()) {
        if (d == nullptr || d == this || d->state_ != FileDialogState::Open) {
            continue;
        }
        ImGuiWindow* w = ImGui::FindWindowByName(d->window_name_.c_str());
        if (w != nullptr && (w->Active || w->WasActive) &&
            (next == nullptr || w->FocusOrder > next->FocusOrder)) {
            next = w;
        }
    }
    if (next != nullptr) {
        ImGui::FocusWindow(next);
    }
}

}  // namespace ranging_ui::widgets
