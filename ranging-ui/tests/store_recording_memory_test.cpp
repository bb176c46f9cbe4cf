#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "ranging_ui/store/measurement_data.hpp"
#include "ranging_ui/store/recording_memory.hpp"

namespace ranging_ui::store {
namespace {

// Pieces of many sizes and alignments, across many blocks and beyond the
// largest one, are aligned as asked and never overlap; a copy in holds the
// values.
TEST(RecordingMemory, PiecesAreAlignedAndNeverOverlap) {
    RecordingMemory memory;
    struct Piece {
        std::uintptr_t begin;
        std::size_t size;
        std::uint8_t fill;
    };
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < 3000; ++k) {
        const std::size_t size = k == 1000 ? std::size_t{20} << 20 : 1 + (k * 37) % 9000;
        const std::size_t alignment = std::size_t{1} << (k % 7);  // 1 to 64
        void* p = memory.allocate(size, alignment);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << k;
        std::memset(p, static_cast<int>(k % 251), size);
        pieces.push_back({reinterpret_cast<std::uintptr_t>(p), size, static_cast<std::uint8_t>(k % 251)});
    }
    for (const Piece& p : pieces) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.begin);
        ASSERT_TRUE(std::all_of(bytes, bytes + p.size, [&](std::uint8_t b) { return b == p.fill; }));
    }
    std::ranges::sort(pieces, {}, &Piece::begin);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        ASSERT_GE(pieces[i].begin, pieces[i - 1].begin + pieces[i - 1].size);
    }

    const std::vector<std::uint8_t> values = {1, 2, 3, 4, 5};
    const auto copy = copy_in(std::span<const std::uint8_t>(values), memory);
    EXPECT_TRUE(std::ranges::equal(copy, values));
    EXPECT_EQ(copy.get_allocator().resource(), &memory);
}

// Memory that hands out garbage, as a reused heap block may hold.
class DirtyMemory final : public std::pmr::memory_resource {
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        void* p = std::pmr::new_delete_resource()->allocate(bytes, alignment);
        std::memset(p, 0xAB, bytes);
        return p;
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

// A CIR made without values holds zeros, as a std::vector of them would;
// only bytes are left unwritten.
TEST(RecordingMemory, CirMadeWithoutValuesHoldsZeros) {
    DirtyMemory memory;
    const CirValues cir(1024, RecordingAllocator<vesk::Complex>(&memory));
    EXPECT_TRUE(
        std::ranges::all_of(cir, [](const vesk::Complex& z) { return z.re == 0.0f && z.im == 0.0f; }));
    const FrameBytes bytes(16, RecordingAllocator<std::uint8_t>(&memory));
    EXPECT_EQ(bytes[0], 0xAB);
}

}  // namespace
}  // namespace ranging_ui::store
