/*
 * Keeps named OpenGL textures for the GUI. On first use, load creates a texture under a name;
 * later loads re-upload pixels into the same texture. free deletes one texture, and the destructor
 * deletes all that remain. Before upload, pixels pass through to_straight_alpha into a member
 * buffer that is reused between loads. The returned Texture carries the GL name as its
 * ImTextureID. Every call needs the GL context to be current.
 */
#include "ranging_ui/platform/gl_texture_store.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif
#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ranging_ui/platform/straight_alpha.hpp"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace ranging_ui {

namespace {

// A caller's fault, reported as the library's assertions report theirs
// (message and exit status alike), without linking the library for it.
[[noreturn]] void pixels_do_not_match() {
    // Writes the message and exits with status 101 without running atexit handlers or static
    // destructors.
    std::fputs("assertion failed: texture pixels match width × height\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace

GlTextureStore::~GlTextureStore() {
    for (auto& [name, entry] : textures_) {
        glDeleteTextures(1, &entry.gl_name);
    }
}

Texture GlTextureStore::load(const std::string& name, std::size_t width, std::size_t height,
                             std::span<const std::uint8_t> rgba) {
    // Precondition: exactly four bytes per pixel. For example, 2×3 needs 24 bytes; any other count
    // ends the process.
    if (rgba.size() != width * height * 4) {
        pixels_do_not_match();
    }
    auto it = textures_.find(name);
    if (it == textures_.end()) {
        Entry entry;
        glGenTextures(1, &entry.gl_name);
        glBindTexture(GL_TEXTURE_2D, entry.gl_name);
        // Linear filtering and edge clamping are set once, when the texture is created, and stay
        // with it.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        it = textures_.emplace(name, entry).first;
    }
    Entry& entry = it->second;
    // Converts into straight_, a buffer reused across loads, so repeated uploads can reuse its
    // storage.
    to_straight_alpha(rgba, straight_);
    glBindTexture(GL_TEXTURE_2D, entry.gl_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto w = static_cast<GLsizei>(width);
    const auto h = static_cast<GLsizei>(height);
    // If the size matches what is stored and is non-empty, the pixels are updated in place.
    // Otherwise storage is reallocated and the new size recorded. A zero-sized load always
    // reallocates.
    if (entry.width == width && entry.height == height && width > 0 && height > 0) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, straight_.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, straight_.data());
        entry.width = width;
        entry.height = height;
    }
    // The GL name, widened to uintptr_t, becomes the ImTextureID that the OpenGL backend binds
    // when drawing.
    return Texture{reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(entry.gl_name)), width, height};
}

void GlTextureStore::free(const std::string& name) {
    auto it = textures_.find(name);
    if (it != textures_.end()) {
        glDeleteTextures(1, &it->second.gl_name);
        textures_.erase(it);
    }
}

}  // namespace ranging_ui
