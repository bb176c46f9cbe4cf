/*
 * Checks in-place COBS decoding. Each code byte announces code minus one literal bytes followed by
 * an implied zero, a zero byte or the end of the buffer closes the frame, and the decoded length
 * comes back as an optional that is empty for a malformed frame.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "ranging_ui/ui/cobs_decode.hpp"

namespace ranging_ui::ui {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes a copy and trims it to the returned length, so only the message itself is compared.
std::optional<Bytes> decode(Bytes frame) {
    const auto len = cobs_decode_in_place(frame);
    if (!len) {
        return std::nullopt;
    }
    frame.resize(*len);
    return frame;
}

TEST(CobsDecode, Examples) {
    struct Case {
        Bytes frame;
        std::optional<Bytes> message;
    };
    // In the first case code 03 yields 11 22 and a zero, code 02 yields 33, and the zero implied
    // just before the delimiter is dropped.
    const std::vector<Case> cases = {
        {{0x03, 0x11, 0x22, 0x02, 0x33, 0x00}, Bytes{0x11, 0x22, 0x00, 0x33}},
        {{0x05, 0x11, 0x22, 0x00}, std::nullopt},  // the block overruns the delimiter
        {{0x00}, Bytes{}},
        {{0x01, 0x01, 0x00}, Bytes{0x00}},
        {{0x02, 0x44}, Bytes{0x44}},                    // no delimiter: ends with the buffer
        {{0x02, 0x44, 0x00, 0x05, 0x06}, Bytes{0x44}},  // bytes after the delimiter are ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.frame), c.message);
    }
}

// A code of 0xFF carries 254 bytes with no zero after them, so the next block 02 77 follows
// directly.
TEST(CobsDecode, FullBlockHasNoImpliedZero) {
    Bytes frame = {0xFF};
    Bytes expected;
    for (int i = 0; i < 254; ++i) {
        frame.push_back(static_cast<std::uint8_t>(i + 1));
        expected.push_back(static_cast<std::uint8_t>(i + 1));
    }
    frame.insert(frame.end(), {0x02, 0x77, 0x00});
    expected.push_back(0x77);
    EXPECT_EQ(decode(frame), expected);
}

}  // namespace
}  // namespace ranging_ui::ui
