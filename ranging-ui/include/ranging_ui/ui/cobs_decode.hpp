#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ranging_ui::ui {

// Decodes one COBS frame over its own buffer. The input ends at the first
// 0x00 (the delimiter) or at the end of the buffer. Returns the length of
// the message now at the front of the buffer, or nothing when a block
// overruns the input.
std::optional<std::size_t> cobs_decode_in_place(std::span<std::uint8_t> frame);

}  // namespace ranging_ui::ui
