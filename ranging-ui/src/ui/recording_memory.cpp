#include "ranging_ui/ui/recording_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

#include "ranging_ui/ui/run_in_shares.hpp"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define RANGING_UI_PREFETCH 1
#endif

namespace ranging_ui::ui {

namespace {

// A huge page of x86-64 and of most 64-bit Linux systems.
constexpr std::size_t huge_page = std::size_t{2} << 20;

// The first block holds a few measurements; each next one is twice as
// large up to the cap, which bounds the room an arena holds unused, and
// the room that aligning a block on a huge page leaves unused before it.
constexpr std::size_t first_block = std::size_t{64} << 10;
constexpr std::size_t largest_block = std::size_t{32} << 20;

// Huge pages need blocks that start on a huge-page boundary.
std::align_val_t alignment_of_block(std::size_t size) {
    return std::align_val_t{size >= huge_page ? huge_page : __STDCPP_DEFAULT_NEW_ALIGNMENT__};
}

}  // namespace

void write_pages_first(std::span<std::byte> memory, std::size_t threads) {
    constexpr std::size_t page = 4096;  // the smallest page of the systems we run on
    const std::size_t pages = (memory.size() + page - 1) / page;
    const std::size_t shares = std::max<std::size_t>(threads, 1);
    run_in_shares(shares, [&](std::size_t s) {
        for (std::size_t p = pages * s / shares; p < pages * (s + 1) / shares; ++p) {
            memory[p * page] = std::byte{0};
        }
    });
}

void warm_cache(const void* data, std::size_t bytes) {
#ifdef RANGING_UI_PREFETCH
    constexpr std::size_t line = 64;  // a cache line of the CPUs we run on
    const char* const begin = static_cast<const char*>(data);
    for (std::size_t at = 0; at < bytes; at += line) {
        // To the second-level cache: the first is kept for the work before the writes.
        _mm_prefetch(begin + at, _MM_HINT_T1);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

RecordingArena::~RecordingArena() {
    for (const Block& b : blocks_) {
        ::operator delete(b.data, b.size, alignment_of_block(b.size));
    }
}

void RecordingArena::reserve(std::size_t bytes, std::size_t threads) {
    if (bytes == 0) {
        return;
    }
    const std::lock_guard lock(growing_);
    const Block* b = current_.load();
    const std::size_t used = b == nullptr ? 0 : std::min(b->used.load(), b->size);
    if (b == nullptr || b->size - used < bytes) {
        add_block(bytes);
        if (threads > 1) {
            write_pages_first(std::span(blocks_.back().data, blocks_.back().size), threads);
        }
    }
}

void RecordingArena::add_block(std::size_t bytes) {
    const std::size_t grown =
        blocks_.empty() ? first_block : std::min(blocks_.back().size * 2, largest_block);
    const std::size_t size = std::max(grown, bytes);
    auto* data = static_cast<std::byte*>(::operator new(size, alignment_of_block(size)));
    try {
        blocks_.emplace_back(data, size);
    } catch (...) {
        ::operator delete(data, size, alignment_of_block(size));
        throw;
    }
    advise_huge_pages(data, size);
    current_.store(&blocks_.back());
}

void* RecordingArena::do_allocate(std::size_t bytes, std::size_t alignment) {
    if (alignment > piece_alignment) {
        throw std::bad_alloc();  // the arena holds plain values only
    }
    const std::size_t room = room_for(bytes);
    for (;;) {
        Block* b = current_.load();
        if (b != nullptr) {
            const std::size_t at = b->used.fetch_add(room);
            if (at <= b->size && b->size - at >= room) {
                return b->data + at;
            }
        }
        const std::lock_guard lock(growing_);
        if (current_.load() == b) {  // no other thread has added a block meanwhile
            add_block(room);
        }
    }
}

void RecordingArena::warm_ahead(std::size_t bytes) const {
    const Block* b = current_.load();
    if (b == nullptr) {
        return;
    }
    const std::size_t used = std::min(b->used.load(std::memory_order_relaxed), b->size);
    warm_cache(b->data + used, std::min(bytes, b->size - used));
}

void RecordingArena::do_deallocate(void* p, std::size_t bytes, std::size_t /*alignment*/) {
    Block* b = current_.load();
    if (b == nullptr) {
        return;
    }
    // Unsigned: a piece of another block is no offset below size.
    const std::size_t at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(b->data);
    if (at >= b->size) {
        return;
    }
    // Only while no piece has been taken after it.
    std::size_t end = at + room_for(bytes);
    b->used.compare_exchange_strong(end, at);
}

}  // namespace ranging_ui::ui
