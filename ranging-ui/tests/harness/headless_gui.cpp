/*
 * Runs an application frame by frame in a private Dear ImGui context with no window, keeping
 * uploaded textures in memory. The constructor builds the context, the GuiContext and the font
 * atlas texture. Each input helper writes to ImGuiIO and then calls frame(). frame() runs the app
 * between NewFrame and Render and asks FrameSettling whether another frame must follow at once;
 * settle() repeats frames while that answer holds. picture, drawn_text and drawn_vertices read
 * what the last frame drew.
 */
#include "harness/headless_gui.hpp"

#include <imgui_internal.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace ranging_ui::testing {

// The byte count must be exactly width × height × 4; for example, 16 × 4 needs 256 bytes.
// Reloading a name replaces its pixels and size but keeps its id, and each call adds one to
// uploads.
Texture MemoryTextureStore::load(const std::string& name, std::size_t width, std::size_t height,
                                 std::span<const std::uint8_t> rgba) {
    if (rgba.size() != width * height * 4) {
        throw std::invalid_argument("texture pixels do not match width × height");
    }
    // try_emplace creates an entry only on the first load of a name, so each name gets one id from
    // next_id_, which starts at 1000.
    auto [it, inserted] = entries_.try_emplace(name);
    Entry& entry = it->second;
    if (inserted) {
        entry.id = next_id_++;
    }
    entry.width = width;
    entry.height = height;
    entry.rgba.assign(rgba.begin(), rgba.end());
    ++entry.uploads;
    return Texture{reinterpret_cast<ImTextureID>(entry.id), width, height};
}

// Erasing drops the id, so a later load of the same name gets a fresh one.
void MemoryTextureStore::free(const std::string& name) {
    entries_.erase(name);
}

// The pointer stays valid until that name is freed.
const MemoryTextureStore::Entry* MemoryTextureStore::find(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

// The context exists before the GuiContext, whose fonts live in its atlas.
static ImGuiContext* make_imgui_context(ImVec2 display_size) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display_size;
    io.DeltaTime = HeadlessGui::frame_seconds;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Keys go in as io.KeysDown[key] for the toolkit's own key names.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        io.KeyMap[key] = key;
    }
    ImGui::StyleColorsDark();
    return context;
}

// Members initialise in declaration order. imgui_ must come before ctx_ so that add_fonts fills
// the atlas of the context just made current.
HeadlessGui::HeadlessGui(ImVec2 display_size)
    : imgui_(make_imgui_context(display_size)),
      repaint_(std::make_shared<RepaintTarget>()),
      ctx_(std::make_unique<GuiContext>(textures_, repaint_, add_fonts(*ImGui::GetIO().Fonts))),
      creation_{*ctx_} {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // The atlas is built only after add_fonts has run. It is stored like any texture, and its id
    // is set on the atlas, so draw commands carry a known id.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    const Texture font =
        textures_.load("font_atlas", static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                       std::span<const std::uint8_t>(pixels, static_cast<std::size_t>(width) * height * 4));
    io.Fonts->SetTexID(font.id);
    // The pointer starts off the display, so nothing is hovered in the first frame.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

// The owned app is released while its context is still current and before that context is
// destroyed. An attached app is left alone.
HeadlessGui::~HeadlessGui() {
    ImGui::SetCurrentContext(imgui_);
    owned_app_.reset();
    ImGui::DestroyContext(imgui_);
}

ImGuiIO& HeadlessGui::io() {
    ImGui::SetCurrentContext(imgui_);
    return ImGui::GetIO();
}

void HeadlessGui::create(const AppCreator& create_app) {
    ImGui::SetCurrentContext(imgui_);
    AppResult result = create_app(creation_);
    // Both a creation error and an empty result throw, so app_ is never set from a failed
    // creation.
    if (!result || *result == nullptr) {
        throw std::runtime_error("application could not be created");
    }
    owned_app_ = std::move(*result);
    app_ = owned_app_.get();
}

void HeadlessGui::frame() {
    ImGui::SetCurrentContext(imgui_);
    ImGui::GetIO().DeltaTime = frame_seconds;
    ImGui::NewFrame();
    // FrameSettling sees the repaint count before the app draws. After Render it decides from the
    // app's frame state whether the next frame is due at once; with no app, a static empty app
    // stands in.
    settling_.frame_started(repaint_->requests());
    if (app_ != nullptr) {
        app_->on_frame(*ctx_);
    }
    ImGui::Render();
    static const FunctionApp no_app([](GuiContext&) {});
    draw_at_once_ =
        settling_.frame_finished(app_ != nullptr ? static_cast<const Application&>(*app_) : no_app);
    // The wheel is cleared after each frame, so one scroll() counts once.
    ImGui::GetIO().MouseWheel = 0.0f;
    ImGui::GetIO().MouseWheelH = 0.0f;
}

void HeadlessGui::frames(int count) {
    for (int i = 0; i < count; ++i) {
        frame();
    }
}

int HeadlessGui::settle() {
    int drawn = 0;
    // draw_at_once_ starts true, so settle() on a fresh harness draws at least one frame.
    while (draw_at_once_ && drawn < 100) {
        frame();
        ++drawn;
    }
    return drawn;
}

std::string HeadlessGui::picture() {
    // Called only to make this harness's context current.
    io();
    const ImDrawData* data = ImGui::GetDrawData();
    std::string bytes;
    // The vertex and index bytes of every draw list are joined, so equal strings mean identical
    // geometry and colours.
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
        const ImDrawList& list = *data->CmdLists[i];
        bytes.append(reinterpret_cast<const char*>(list.VtxBuffer.Data),
                     static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        bytes.append(reinterpret_cast<const char*>(list.IdxBuffer.Data),
                     static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    }
    return bytes;
}

std::string HeadlessGui::drawn_text(const std::string& window_name, ImU32 colour) {
    ImGuiWindow* window = ImGui::FindWindowByName(window_name.c_str());
    if (window == nullptr) {
        return {};
    }
    // A glyph is a quad from the top-left to the bottom-right corner of its
    // place in the font atlas.
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;
    for (const ImFont* font : io().Fonts->Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            glyphs.emplace(std::make_pair(glyph.U0, glyph.V0), &glyph);
        }
    }
    const ImVector<ImDrawVert>& vertices = window->DrawList->VtxBuffer;
    std::string text;
    // A glyph matches when the first vertex has its U0,V0 and the third has its U1,V1. i += 3 then
    // skips the rest of the quad, and i + 3 < Size keeps all four vertices in range.
    for (int i = 0; i + 3 < vertices.Size; ++i) {
        const ImDrawVert& first = vertices[i];
        const ImDrawVert& third = vertices[i + 2];
        const auto found = glyphs.find(std::make_pair(first.uv.x, first.uv.y));
        if (first.col == colour && found != glyphs.end() && third.uv.x == found->second->U1 &&
            third.uv.y == found->second->V1) {
            text += static_cast<char>(found->second->Codepoint);
            i += 3;
        }
    }
    return text;
}

std::size_t HeadlessGui::drawn_vertices(const std::string& window_name, ImU32 colour) {
    ImGuiWindow* window = ImGui::FindWindowByName(window_name.c_str());
    if (window == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    for (const ImDrawVert& vertex : window->DrawList->VtxBuffer) {
        count += vertex.col == colour ? 1 : 0;
    }
    return count;
}

void HeadlessGui::move_mouse_to(ImVec2 pos) {
    io().MousePos = pos;
    frame();
}

void HeadlessGui::mouse_down(int button) {
    io().MouseDown[button] = true;
    frame();
}

void HeadlessGui::mouse_up(int button) {
    io().MouseDown[button] = false;
    frame();
}

// The extra frame lets hover register before the press.
void HeadlessGui::click(ImVec2 pos, int button) {
    move_mouse_to(pos);
    frame();  // hover settles
    mouse_down(button);
    mouse_up(button);
}

// Both press and release pairs fall in consecutive 1/60 s frames, well within the double-click
// time.
void HeadlessGui::double_click(ImVec2 pos, int button) {
    move_mouse_to(pos);
    frame();
    mouse_down(button);
    mouse_up(button);
    mouse_down(button);
    mouse_up(button);
}

void HeadlessGui::drag(ImVec2 from, ImVec2 to, int steps, int button) {
    move_mouse_to(from);
    frame();
    mouse_down(button);
    for (int i = 1; i <= steps; ++i) {
        // With steps 8 from x = 0 to x = 80, the pointer moves 10 per frame and ends exactly on
        // `to`.
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        move_mouse_to(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
    }
    mouse_up(button);
}

void HeadlessGui::scroll(ImVec2 pos, float wheel) {
    move_mouse_to(pos);
    io().MouseWheel = wheel;
    frame();
}

void HeadlessGui::mouse_away() {
    move_mouse_to(ImVec2(-FLT_MAX, -FLT_MAX));
}

void HeadlessGui::key(ImGuiKey key, bool shift) {
    ImGuiIO& in = io();
    in.KeyShift = shift;
    in.KeysDown[key] = true;
    frame();
    in.KeysDown[key] = false;
    frame();
    // Shift is cleared only after the release frame, so both frames of the press see it.
    in.KeyShift = false;
}

}  // namespace ranging_ui::testing
