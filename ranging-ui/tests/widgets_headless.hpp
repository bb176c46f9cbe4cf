#pragma once

// A Dear ImGui context without a renderer, for driving widgets in tests: frames are laid out
// and rendered into draw lists only. Mouse and keys are set on ImGuiIO directly (1.86).

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace ranging_ui::widgets::testing {

class Headless {
  public:
    // `fonts`, when given, is shared and built once, for the many short contexts of a fuzzer.
    explicit Headless(ImVec2 display = ImVec2(1280.0f, 800.0f), ImFontAtlas* fonts = nullptr)
        : ctx_(ImGui::CreateContext(fonts)) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        for (int k = 0; k < ImGuiKey_COUNT; ++k) {
            io.KeyMap[k] = k;
        }
    }
    ~Headless() { ImGui::DestroyContext(ctx_); }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // One frame; f runs inside a full-screen host window.
    template <class F>
    void frame(F&& f) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("host", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        f();
        ImGui::End();
        ImGui::Render();
        io.MouseWheel = 0.0f;
        for (bool& k : io.KeysDown) {
            k = false;
        }
    }
    template <class F>
    void frames(int n, F&& f) {
        for (int i = 0; i < n; ++i) {
            frame(f);
        }
    }

    void move(ImVec2 p) { ImGui::GetIO().MousePos = p; }
    void button(int b, bool down) { ImGui::GetIO().MouseDown[b] = down; }
    void wheel(float w) { ImGui::GetIO().MouseWheel = w; }
    // The key is down for the next frame only.
    void key(ImGuiKey_ k) { ImGui::GetIO().KeysDown[k] = true; }
    void type(std::string_view text) {
        for (char c : text) {
            ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        }
    }

    // A click at p: frames for hover, press and release.
    template <class F>
    void click(ImVec2 p, F&& f, int b = 0) {
        move(p);
        frame(f);
        button(b, true);
        frame(f);
        button(b, false);
        frame(f);
    }

  private:
    ImGuiContext* ctx_;
};

}  // namespace ranging_ui::widgets::testing
