#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace fuzz_support {

// Several messages in one input, cut at this marker, so that a flow can see
// both halves of a measurement.
inline constexpr std::uint8_t separator[8] = {'-', '-', 'n', 'e', 'x', 't', '-', '-'};

inline std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> input,
                                                        std::size_t max_parts) {
    std::vector<std::span<const std::uint8_t>> parts;
    std::size_t begin = 0;
    for (std::size_t i = 0; i + sizeof separator <= input.size() && parts.size() + 1 < max_parts;) {
        if (std::memcmp(input.data() + i, separator, sizeof separator) == 0) {
            parts.push_back(input.subspan(begin, i - begin));
            i += sizeof separator;
            begin = i;
        } else {
            ++i;
        }
    }
    parts.push_back(input.subspan(begin));
    return parts;
}

inline void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

}  // namespace fuzz_support
