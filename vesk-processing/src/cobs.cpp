#include "vesk/cobs.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vesk/invariant.hpp"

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

std::optional<std::size_t> cobs_decode_into(std::span<const std::uint8_t> frame, std::span<std::uint8_t> out) {
    VESK_ASSERT(out.size() >= frame.size(), "the output of a COBS decode has room for the frame");
    if (frame.empty()) {
        return std::nullopt;
    }
    const std::uint8_t* const in = frame.data();
    std::uint8_t* const to = out.data();
    const std::size_t end = end_of_blocks(frame);
    // Most blocks are a few bytes long (a message holds many zeros): a block
    // of up to `wide` bytes is moved as `wide` bytes at once while the frame
    // has that many bytes left after the code. The write position never
    // passes the read position and `out` is as long as the frame, so such a
    // move stays inside both; what it writes past the block is overwritten
    // by the blocks after it or lies past the message.
    constexpr std::size_t wide = 32;
    std::size_t read = 0;
    std::size_t write = 0;
    std::size_t implied_zero = 0;  // of the last block
    while (read < end) {
        const std::size_t code = in[read];
        if (code == 1 && frame.size() - read >= sizeof(std::uint64_t)) {
            // Empty blocks, one per zero of a run of zeros, come in runs of
            // their own: up to 8 at once. The run stops before the
            // delimiter, which is no code 1.
            std::uint64_t codes = 0;
            std::memcpy(&codes, in + read, sizeof codes);
            const std::uint64_t others = codes ^ 0x0101010101010101u;
            const std::size_t run =
                others == 0 ? 8
                            : static_cast<std::size_t>(std::endian::native == std::endian::little
                                                           ? std::countr_zero(others)
                                                           : std::countl_zero(others)) /
                                  8;
            std::memset(to + write, 0, sizeof codes);
            read += run;
            write += run;
            implied_zero = 1;
            continue;
        }
        if (code > end - read) {
            return std::nullopt;
        }
        const std::size_t count = code - 1;
        if (count <= wide && frame.size() - read > wide) {
            std::memcpy(to + write, in + read + 1, wide);
        } else {
            std::memcpy(to + write, in + read + 1, count);
        }
        read += code;
        write += count;
        // write < read <= end here, so the zero lands inside `out`; a block
        // of 254 bytes implies none, and the next block writes over it.
        to[write] = 0;
        implied_zero = code != 0xFF ? 1 : 0;
        write += implied_zero;
    }
    // No zero is implied after the last block.
    return write - implied_zero;
}

std::optional<std::vector<std::uint8_t>> cobs_decode(std::span<const std::uint8_t> frame) {
    std::vector<std::uint8_t> out(frame.size());
    const auto length = cobs_decode_into(frame, out);
    if (!length) {
        return std::nullopt;
    }
    out.resize(*length);
    return out;
}

}  // namespace vesk
