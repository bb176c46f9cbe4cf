#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ranging_ui {

struct Texture {
    ImTextureID id = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
};

// Named colour textures: RGBA, 8 bits per channel, premultiplied alpha, rows
// top to bottom; linear filtering, edges clamped, no mipmaps. Loading a name
// again replaces its pixels in place, so a texture refreshed every frame keeps
// one texture object. Used on the GUI thread only.
class TextureStore {
  public:
    virtual ~TextureStore() = default;

    // `rgba` holds width × height × 4 bytes. The id stays the same for the
    // name until it is freed or the store destroyed.
    virtual Texture load(const std::string& name, std::size_t width, std::size_t height,
                         std::span<const std::uint8_t> rgba) = 0;
    virtual void free(const std::string& name) = 0;
};

}  // namespace ranging_ui
