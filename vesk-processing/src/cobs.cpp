#include "vesk/cobs.hpp"

#include <algorithm>
#include <cstring>

namespace vesk {

std::vector<std::uint8_t> cobs_encode(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + data.size() / 254 + 1);
    std::size_t code_at = out.size();
    out.push_back(0);
    std::uint8_t code = 1;
    for (const std::uint8_t byte : data) {
        if (byte == 0) {
            out[code_at] = code;
            code_at = out.size();
            out.push_back(0);
            code = 1;
            continue;
        }
        out.push_back(byte);
        ++code;
        if (code == 0xFF) {  // 254 bytes without a zero: a block with no implied zero
            out[code_at] = code;
            code_at = out.size();
            out.push_back(0);
            code = 1;
        }
    }
    out[code_at] = code;
    return out;
}

namespace {

// Where the frame's blocks end: at its first zero byte, or at its end.
std::size_t end_of_blocks(std::span<const std::uint8_t> frame) {
    const void* const delimiter = std::memchr(frame.data(), 0, frame.size());
    return delimiter == nullptr
               ? frame.size()
               : static_cast<std::size_t>(static_cast<const std::uint8_t*>(delimiter) - frame.data());
}

}  // namespace

std::optional<std::size_t> cobs_decode_in_place(std::span<std::uint8_t> frame) {
    if (frame.empty()) {
        return std::nullopt;
    }
    std::uint8_t* const bytes = frame.data();
    const std::size_t end = end_of_blocks(frame);
    std::size_t read = 0;
    std::size_t write = 0;
    // The write position never passes the read position, so decoding over
    // the frame's own bytes, front to back, is safe.
    while (read < end) {
        const std::size_t code = bytes[read];
        if (code > end - read) {
            return std::nullopt;
        }
        ++read;
        const std::size_t count = code - 1;
        // A message holds many zeros, so most blocks are a few bytes long:
        // those are copied without a call.
        if (count >= 32) {
            std::memmove(bytes + write, bytes + read, count);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                bytes[write + i] = bytes[read + i];
            }
        }
        read += count;
        write += count;
        if (code != 0xFF && read != end) {
            bytes[write++] = 0;
        }
    }
    return write;
}

std::optional<std::vector<std::uint8_t>> cobs_decode(std::span<const std::uint8_t> frame) {
    std::vector<std::uint8_t> out(frame.begin(), frame.end());
    const auto length = cobs_decode_in_place(out);
    if (!length) {
        return std::nullopt;
    }
    out.resize(*length);
    return out;
}

}  // namespace vesk
