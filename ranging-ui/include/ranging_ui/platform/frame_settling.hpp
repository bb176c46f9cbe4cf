#pragma once

// When the window may stop drawing. A frame can show state that a part laid
// out later in the same frame changes, or that a widget takes from its
// previous frame, so the frame after the last input is not always the true
// picture: the loop keeps drawing until a frame leaves the state it found.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace ranging_ui {

// Plain values that one frame leaves for the next to read, compared byte for
// byte.
class FrameState {
  public:
    template <class... Values>
    FrameState& add(const Values&... values) {
        (put(values), ...);
        return *this;
    }
    void clear() { bytes_.clear(); }

    friend bool operator==(const FrameState&, const FrameState&) = default;

  private:
    template <class T>
    requires std::is_arithmetic_v<T>
    void put(const T& value) { put_bytes(&value, sizeof(T)); }
    template <class T, std::size_t N>
    requires std::is_arithmetic_v<T>
    void put(const T (&values)[N]) { put_bytes(values, sizeof(values)); }
    template <class T>
    void put(const std::optional<T>& value) {
        put(value.has_value());
        put(value.value_or(T{}));
    }
    void put(const ImVec2& value) {
        put(value.x);
        put(value.y);
    }
    void put_bytes(const void* data, std::size_t size) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + size);
        std::memcpy(bytes_.data() + at, data, size);
    }

    std::vector<std::byte> bytes_;
};

class Application;

// The rule the GUI shell draws by, in the current Dear ImGui context. After a
// frame with input the next one is drawn at once: what the input changed after
// it had been laid out (a switch, a focus change by key) shows there. After
// any other frame,
// another is drawn while the frame state (Dear ImGui's and the application's)
// differs from that of the frame before, at most max_frames_without_input after
// the last input or repaint request. Then the shell waits: a repaint request
// that changes nothing carried costs one frame.
class FrameSettling {
  public:
    // Well above the longest chains: three frames in the application (a
    // layout taken from the frame before moves what the pointer selects, which
    // a panel laid out earlier shows a frame later), three in Dear ImGui (a
    // new window hidden for one frame and sized over two). A state that keeps
    // changing on its own stops here.
    static constexpr int max_frames_without_input = 8;

    // Right after ImGui::NewFrame, with the number of repaint requests so far.
    void frame_started(std::uint64_t repaint_requests);
    // Once the frame has been laid out: true to draw the next one at once,
    // false to wait for input or a repaint request.
    bool frame_finished(const Application& app);

  private:
    bool started_ = false;
    bool input_ = false;
    bool repainted_ = false;
    int frames_without_input_ = 0;
    std::uint64_t repaint_requests_ = 0;
    FrameState input_state_;
    FrameState last_input_state_;
    FrameState state_;
    FrameState last_state_;
};

}  // namespace ranging_ui
