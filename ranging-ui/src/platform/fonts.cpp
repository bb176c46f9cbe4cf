#include "ranging_ui/platform/fonts.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace ranging_ui {

namespace {

// The atlas asserts on a missing file, so the file is read here and handed
// over as memory (the atlas owns and frees it).
ImFont* add_font_file(ImFontAtlas& atlas, const std::string& path, float size) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return nullptr;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        return nullptr;
    }
    void* data = ImGui::MemAlloc(bytes.size());
    std::memcpy(data, bytes.data(), bytes.size());
    return atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size);
}

}  // namespace

Fonts add_fonts(ImFontAtlas& atlas, const std::string& proportional_path) {
    Fonts fonts;
    fonts.body = atlas.AddFontDefault();
    fonts.proportional_30 = add_font_file(atlas, proportional_path, status_font_size);
    if (fonts.proportional_30 == nullptr) {
        ImFontConfig config;
        config.SizePixels = status_font_size;
        fonts.proportional_30 = atlas.AddFontDefault(&config);
    }
    return fonts;
}

}  // namespace ranging_ui
