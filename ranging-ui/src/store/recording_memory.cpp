#include "ranging_ui/store/recording_memory.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

#include "huge_pages.hpp"

namespace ranging_ui::store {

namespace {

// A huge page of x86-64 and of most 64-bit Linux systems.
constexpr std::size_t huge_page = std::size_t{2} << 20;

// A few measurements first, twice as much in each next block, up to the
// largest: the most room a recording holds unused.
constexpr std::size_t first_block = std::size_t{64} << 10;
constexpr std::size_t largest_block = 4 * huge_page;

// Huge pages need blocks that start on a huge-page boundary.
std::size_t alignment_for(std::size_t bytes, std::size_t alignment) {
    return bytes >= huge_page ? std::max(alignment, huge_page) : alignment;
}

class HugePageMemory final : public std::pmr::memory_resource {
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        void* p = ::operator new (bytes, std::align_val_t{alignment_for(bytes, alignment)});
        advise_huge_pages(p, bytes);
        return p;
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        ::operator delete (p, bytes, std::align_val_t{alignment_for(bytes, alignment)});
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

}  // namespace

std::pmr::memory_resource& huge_page_memory() {
    static HugePageMemory memory;
    return memory;
}

RecordingMemory::~RecordingMemory() {
    for (const Block& b : blocks_) {
        huge_page_memory().deallocate(b.data, b.size, b.alignment);
    }
}

void* RecordingMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (!blocks_.empty()) {
        const Block& b = blocks_.back();
        const auto base = reinterpret_cast<std::uintptr_t>(b.data);
        const std::size_t at = ((base + used_ + alignment - 1) & ~(alignment - 1)) - base;
        if (at <= b.size && b.size - at >= bytes) {
            used_ = at + bytes;
            return b.data + at;
        }
    }
    const std::size_t grown =
        blocks_.empty() ? first_block : std::min(blocks_.back().size * 2, largest_block);
    const std::size_t size = std::max(grown, bytes);
    blocks_.reserve(blocks_.size() + 1);  // so that the block below cannot be lost
    const std::size_t block_alignment = std::max(alignment, alignof(std::max_align_t));
    auto* data = static_cast<std::byte*>(huge_page_memory().allocate(size, block_alignment));
    blocks_.push_back({data, size, block_alignment});
    used_ = bytes;
    return data;
}

}  // namespace ranging_ui::store
