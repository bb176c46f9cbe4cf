/*
 * Keeps named colour textures in the current OpenGL context behind the TextureStore interface,
 * recording for each name its OpenGL texture name and its size.
 */
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ranging_ui/platform/texture.hpp"

namespace ranging_ui {

// Textures in the current OpenGL context.
class GlTextureStore final : public TextureStore {
  public:
    GlTextureStore() = default;
    GlTextureStore(const GlTextureStore&) = delete;
    GlTextureStore& operator=(const GlTextureStore&) = delete;
    ~GlTextureStore() override;

    Texture load(const std::string& name, std::size_t width, std::size_t height,
                 std::span<const std::uint8_t> rgba) override;
    void free(const std::string& name) override;

  private:
    struct Entry {
        unsigned int gl_name = 0;
        std::size_t width = 0;
        std::size_t height = 0;
    };
    // The transparent comparator std::less<> lets lookups take any string-like key without first
    // building a std::string.
    std::map<std::string, Entry, std::less<>> textures_;
    std::vector<std::uint8_t> straight_;  // upload buffer, kept to avoid a per-frame allocation
};

}  // namespace ranging_ui
