#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "ranging_ui/ui/recording_memory.hpp"

namespace ranging_ui::ui {
namespace {

// Pieces taken by several threads at once, across many blocks, are aligned
// for new and never overlap; a copy in holds the values.
TEST(RecordingArena, PiecesOfSeveralThreadsNeverOverlap) {
    RecordingArena arena;
    constexpr std::size_t threads = 4;
    constexpr std::size_t pieces = 2000;
    struct Piece {
        std::uintptr_t begin;
        std::size_t size;
    };
    std::vector<std::vector<Piece>> taken(threads);
    {
        std::vector<std::jthread> takers;
        for (std::size_t t = 0; t < threads; ++t) {
            takers.emplace_back([&arena, &taken, t] {
                for (std::size_t k = 0; k < pieces; ++k) {
                    const std::size_t size = 1 + (k * 37 + t * 11) % 9000;
                    void* p = arena.allocate(size);
                    std::fill_n(static_cast<std::uint8_t*>(p), size, std::uint8_t(t));
                    taken[t].push_back({reinterpret_cast<std::uintptr_t>(p), size});
                }
            });
        }
    }
    std::vector<Piece> all;
    for (const auto& mine : taken) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end(), [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i].begin % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
        if (i > 0) {
            ASSERT_GE(all[i].begin, all[i - 1].begin + all[i - 1].size);
        }
    }
    for (std::size_t t = 0; t < threads; ++t) {
        for (const Piece& p : taken[t]) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.begin);
            ASSERT_TRUE(std::all_of(bytes, bytes + p.size, [t](std::uint8_t b) { return b == t; }));
        }
    }

    const std::vector<std::uint8_t> values = {1, 2, 3, 4, 5};
    const auto copy = copy_in(std::span<const std::uint8_t>(values), arena);
    EXPECT_TRUE(std::ranges::equal(copy, values));
    EXPECT_EQ(copy.get_allocator().resource(), &arena);
}

// Room reserved first is one block: what follows fits in it.
TEST(RecordingArena, ReservedRoomHoldsWhatFollows) {
    RecordingArena arena;
    arena.reserve(100 * RecordingArena::room_for(1000));
    const auto* first = static_cast<const std::uint8_t*>(arena.allocate(1000));
    for (std::size_t k = 1; k < 100; ++k) {
        EXPECT_EQ(static_cast<const std::uint8_t*>(arena.allocate(1000)),
                  first + k * RecordingArena::room_for(1000));
    }
}

// Only the piece taken last goes back, and only until another is taken: a
// refused frame's room is used again, and no piece is ever handed out twice.
TEST(RecordingArena, GivesBackOnlyThePieceTakenLast) {
    RecordingArena arena;
    void* a = arena.allocate(100);
    void* b = arena.allocate(300);
    arena.deallocate(a, 100);  // not the last one: stays taken
    void* c = arena.allocate(50);
    EXPECT_GT(static_cast<std::uint8_t*>(c), static_cast<std::uint8_t*>(b));
    arena.deallocate(c, 50);
    EXPECT_EQ(arena.allocate(70), c);
    arena.deallocate(b, 300);  // another piece was taken after it
    EXPECT_GT(static_cast<std::uint8_t*>(arena.allocate(10)), static_cast<std::uint8_t*>(c));
    // A piece of a block before the current one stays taken.
    void* last_of_first_block = arena.allocate(1000);
    arena.reserve(std::size_t{1} << 20);
    arena.deallocate(last_of_first_block, 1000);
    void* in_new_block = arena.allocate(1000);
    arena.deallocate(in_new_block, 1000);
    EXPECT_EQ(arena.allocate(1000), in_new_block);
    EXPECT_NE(in_new_block, last_of_first_block);
}

TEST(WritePagesFirst, WritesZerosOverEveryShare) {
    for (const std::size_t threads : {1u, 3u, 8u}) {
        std::vector<std::byte> memory(5 * 4096 + 123, std::byte{0xAB});
        write_pages_first(memory, threads);
        for (std::size_t k = 0; k < memory.size(); ++k) {
            ASSERT_EQ(memory[k], k % 4096 == 0 ? std::byte{0} : std::byte{0xAB}) << threads << " " << k;
        }
    }
}

}  // namespace
}  // namespace ranging_ui::ui
