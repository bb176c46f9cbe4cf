#pragma once

#include <imgui.h>

#include <string>

namespace ranging_ui {

inline constexpr const char* proportional_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr float status_font_size = 30.0f;

struct Fonts {
    ImFont* body = nullptr;             // the toolkit's default font
    ImFont* proportional_30 = nullptr;  // the large status text
};

// Adds the default font and, next to it, the proportional font at 30 points
// to the atlas (before the atlas is built). Without the font file the status
// text falls back to the default font at that size.
Fonts add_fonts(ImFontAtlas& atlas, const std::string& proportional_path = proportional_font_path);

}  // namespace ranging_ui
