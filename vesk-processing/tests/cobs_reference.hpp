#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::testing {

// COBS decoding as defined, block by block into a new buffer: what the fast
// decoder is compared with.
inline std::optional<std::vector<std::uint8_t>> cobs_decode_reference(std::span<const std::uint8_t> frame) {
    if (frame.empty()) {
        return std::nullopt;
    }
    std::size_t end = 0;
    while (end < frame.size() && frame[end] != 0) {
        ++end;
    }
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    while (at < end) {
        const std::size_t code = frame[at];
        if (code > end - at) {
            return std::nullopt;
        }
        out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(at + 1),
                   frame.begin() + static_cast<std::ptrdiff_t>(at + code));
        at += code;
        if (code != 0xFF && at != end) {
            out.push_back(0);
        }
    }
    return out;
}

}  // namespace vesk::testing
