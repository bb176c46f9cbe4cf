#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk {

// Consistent overhead byte stuffing. The encoded bytes hold no zero; no zero
// delimiter is appended (a sender appends its own).
std::vector<std::uint8_t> cobs_encode(std::span<const std::uint8_t> data);

// Decodes one frame over its own bytes. The frame ends at its first zero byte
// (the delimiter, which may be left on) or at the end of the buffer; bytes
// after the delimiter are ignored. Returns the decoded length (the message is
// then the first bytes of `frame`), or nothing for an empty buffer or a frame
// whose block runs past its end. Never touches a byte outside `frame`.
std::optional<std::size_t> cobs_decode_in_place(std::span<std::uint8_t> frame);

// The same into a new buffer, leaving `frame` as it was.
std::optional<std::vector<std::uint8_t>> cobs_decode(std::span<const std::uint8_t> frame);

}  // namespace vesk
