// The read-until's frame limit, cut loose from the port: what arrives in
// which refills, against what is delivered and how many warnings are logged.
#include "read_until.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <cstring>

#include "log_capture.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Kept small so the cases reach and exceed it with a few bytes; the warning text matched in run
// depends on it being 8.
constexpr std::size_t limit = 8;

Bytes filler(std::size_t n) {
    return Bytes(n, 0x5A);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct Outcome {
    std::vector<Bytes> delivered;
    std::size_t warnings = 0;
};

// Feeds `refills` one after another, then an end of data; collects what a
// task would deliver (an end of data that collected nothing delivers nothing).
Outcome run(const std::vector<Bytes>& refills) {
    transport::testing::LogCapture log;
    transport::detail::BufferedReader reader;
    transport::detail::ReadUntil read(reader, limit);
    Outcome out;
    auto next = refills.begin();
    for (;;) {
        Bytes frame;
        std::optional<boost::system::error_code> done;
        // advance returns nothing while more bytes are needed. Once the refills run out, an eof is
        // queued and the next advance reports it.
        while (!(done = read.advance(frame))) {
            if (next == refills.end()) {
                read.refill_failed(boost::asio::error::eof);
                continue;
            }
            // Each refill must fit the reader's free space.
            std::memcpy(reader.space().data(), next->data(), next->size());
            reader.filled(next->size());
            ++next;
        }
        EXPECT_LE(frame.size(), limit);
        // As in the task, an empty frame is not delivered: one from an eof that collected nothing,
        // or a discarded frame.
        if (!frame.empty()) {
            out.delivered.push_back(frame);
        }
        // A success means the frame ended with 0x00 and collecting goes on; any error, here only
        // eof, ends the run.
        if (*done) {
            break;
        }
    }
    for (const auto& line : log.lines()) {
        out.warnings += line.starts_with("W Discarding a frame longer than 8 bytes") ? 1 : 0;
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<Bytes> refills;
    std::vector<Bytes> delivered;
    std::size_t warnings;
};

TEST(ReadUntil, DiscardsEveryFrameBeyondTheLimitUpToItsZeroAndGoesOn) {
    // Seven filler bytes plus the zero make exactly 8, the largest frame kept.
    const Bytes at_limit = join({filler(7), {0x00}});
    // In the second case the first zero sits at index 8, so the chunk up to it is 9 bytes, over
    // the limit of 8. It is discarded with one warning, then 01 00 is delivered.
    const std::vector<Case> cases = {
        {"a frame of exactly the limit", {at_limit}, {at_limit}, 0},
        {"one byte beyond, then a frame", {join({filler(8), {0x00, 0x01, 0x00}})}, {{0x01, 0x00}}, 1},
        {"beyond across refills, its zero later",
         {{0x01, 0x00}, filler(5), filler(5), filler(3), join({{0x00}, at_limit})},
         {{0x01, 0x00}, at_limit},
         1},
        {"a frame grows to the limit in pieces, then one byte more",
         {filler(4), filler(4), {0x00, 0x02, 0x00}},
         {{0x02, 0x00}},
         1},
        {"two long frames: one warning each",
         {join({filler(9), {0x00}, filler(20), {0x00, 0x03, 0x00}})},
         {{0x03, 0x00}},
         2},
        {"an end of data ends a discarded frame", {filler(30)}, {}, 1},
        {"the rest at the end of data, within the limit",
         {{0x04, 0x00, 0x05, 0x06}},
         {{0x04, 0x00}, {0x05, 0x06}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = run(c.refills);
        EXPECT_EQ(out.delivered, c.delivered);
        EXPECT_EQ(out.warnings, c.warnings);
    }
}

}  // namespace
