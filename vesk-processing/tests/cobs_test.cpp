#include "vesk/cobs.hpp"

#include "cobs_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes in place, into a new buffer and as defined, which must agree.
Bytes decode_frame(Bytes frame, bool* ok) {
    const auto reference = vesk::testing::cobs_decode_reference(frame);
    const auto copy = vesk::cobs_decode(frame);
    EXPECT_EQ(copy, reference) << ::testing::PrintToString(frame);
    const auto length = vesk::cobs_decode_in_place(frame);
    EXPECT_EQ(reference.has_value(), length.has_value()) << ::testing::PrintToString(frame);
    *ok = length.has_value();
    if (length) {
        frame.resize(*length);
        EXPECT_EQ(frame, *reference);
    }
    return frame;
}

TEST(Cobs, KnownEncodings) {
    const Bytes run(254, 0x11);
    // 254 data bytes need no implied zero; the final block is empty.
    Bytes run_encoded(256, 0x11);
    run_encoded.front() = 0xFF;
    run_encoded.back() = 0x01;
    struct Case {
        Bytes plain;
        Bytes encoded;
    };
    const std::vector<Case> cases = {
        {{}, {0x01}},
        {{0x00}, {0x01, 0x01}},
        {{0x00, 0x00}, {0x01, 0x01, 0x01}},
        {{0x11, 0x22, 0x00, 0x33}, {0x03, 0x11, 0x22, 0x02, 0x33}},
        {{0x11, 0x00}, {0x02, 0x11, 0x01}},
        {run, run_encoded},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vesk::cobs_encode(c.plain), c.encoded);
        bool ok = false;
        EXPECT_EQ(decode_frame(c.encoded, &ok), c.plain);
        EXPECT_TRUE(ok);
    }
}

TEST(Cobs, RoundTripsEveryLengthAroundTheBlockLimit) {
    std::mt19937 random(7);
    for (std::size_t n : {1u, 2u, 253u, 254u, 255u, 256u, 507u, 508u, 509u, 1000u, 3000u}) {
        for (int zeros : {0, 1, 50}) {
            Bytes plain(n);
            for (auto& b : plain) {
                b = static_cast<std::uint8_t>(1 + random() % 255);
            }
            for (int z = 0; z < zeros; ++z) {
                plain[random() % n] = 0;
            }
            Bytes encoded = vesk::cobs_encode(plain);
            EXPECT_EQ(std::count(encoded.begin(), encoded.end(), 0), 0);
            encoded.push_back(0x00);  // as read from the link, delimiter included
            const auto decoded = vesk::cobs_decode(encoded);
            ASSERT_TRUE(decoded.has_value()) << n;
            EXPECT_EQ(*decoded, plain) << n;
        }
    }
}

TEST(Cobs, FramesAsReadFromTheLink) {
    struct Case {
        Bytes frame;
        bool ok;
        Bytes plain;
    };
    Bytes long_block(258, 0x44);
    long_block[0] = 0xFF;
    long_block[255] = 0x02;
    long_block[256] = 0x55;
    long_block[257] = 0x00;
    Bytes long_plain(254, 0x44);
    long_plain.push_back(0x55);
    const std::vector<Case> cases = {
        {{0x03, 0x11, 0x22, 0x02, 0x33, 0x00}, true, {0x11, 0x22, 0x00, 0x33}},
        {{0x05, 0x11, 0x22, 0x00}, false, {}},  // the block runs past the delimiter
        {{0x00}, true, {}},                     // only the delimiter: an empty message
        {{0x01, 0x01, 0x00}, true, {0x00}},
        {long_block, true, long_plain},
        {{}, false, {}},                                 // empty frame
        {{0x02, 0x11}, true, {0x11}},                    // no delimiter: ends at the end
        {{0x02, 0x11, 0x00, 0x05, 0x99}, true, {0x11}},  // bytes after the delimiter are ignored
        {{0xFF, 0x11}, false, {}},                       // code past the end of the buffer
        {{0x03, 0x11, 0x00, 0x22}, false, {}},           // a zero inside a block
    };
    for (const Case& c : cases) {
        bool ok = false;
        const Bytes plain = decode_frame(c.frame, &ok);
        EXPECT_EQ(ok, c.ok) << ::testing::PrintToString(c.frame);
        if (c.ok) {
            EXPECT_EQ(plain, c.plain) << ::testing::PrintToString(c.frame);
        }
    }
}

TEST(Cobs, ArbitraryFramesDecodeAsDefinedInsideTheirBuffers) {
    // Each buffer is its own allocation of the least size allowed, so the
    // sanitizer sees any overrun. Half are random bytes; half are encoded
    // messages, some with long runs without a zero (blocks of 254 bytes),
    // with a few bytes changed and sometimes bytes after the delimiter.
    std::mt19937 random(11);
    for (int i = 0; i < 6000; ++i) {
        Bytes bytes;
        if (i % 2 == 0) {
            bytes.resize(random() % 120);
            for (auto& b : bytes) {
                b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 8 : random());
            }
        } else {
            Bytes plain(random() % 1200);
            const unsigned zero_in = 1 + random() % 600;
            for (auto& b : plain) {
                b = static_cast<std::uint8_t>(random() % zero_in == 0 ? 0 : 1 + random() % 255);
            }
            bytes = vesk::cobs_encode(plain);
            for (unsigned changes = random() % 3; changes > 0; --changes) {
                bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
            }
            if (random() % 2 == 0) {
                bytes.push_back(0x00);
                bytes.push_back(0x07);
            }
        }
        const std::size_t n = bytes.size();
        auto frame = std::make_unique<std::uint8_t[]>(n);
        std::copy(bytes.begin(), bytes.end(), frame.get());
        const auto length = vesk::cobs_decode_in_place(std::span<std::uint8_t>(frame.get(), n));
        const auto reference = vesk::testing::cobs_decode_reference(bytes);
        ASSERT_EQ(length.has_value(), reference.has_value()) << ::testing::PrintToString(bytes);
        if (length) {
            ASSERT_EQ(Bytes(frame.get(), frame.get() + *length), *reference) << ::testing::PrintToString(bytes);
        }
    }
}

}  // namespace
