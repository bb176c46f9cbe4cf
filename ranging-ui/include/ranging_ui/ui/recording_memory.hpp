#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory_resource>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

namespace ranging_ui::ui {

// How a recording takes its memory. On some machines every first write to
// an ordinary 4 KiB page costs a slow fault, and a recording writes about
// 13.9 KB of fresh memory per measurement; huge pages, where the system
// offers them, take one fault per 2 MiB instead.

// Asks the system to back [data, data + bytes) with huge pages from its
// first writes on; does nothing where the system has no such request.
void advise_huge_pages(void* data, std::size_t bytes);

// Writes every page of `memory` first, with zeros, shared out over
// `threads` threads. Where first writes are slow, they are faster in
// parallel than one by one later, by whoever fills the memory.
void write_pages_first(std::span<std::byte> memory, std::size_t threads);

// Asks the CPU to bring [data, data + bytes) into its cache ahead of the
// writes that will fill it. Memory a recording takes is new to the cache;
// asked for early, it comes while other work goes on. Only a hint.
void warm_cache(const void* data, std::size_t bytes);

// Room for `n` elements, asked for in huge pages before the elements held
// are moved into it.
template <class T, class Allocator>
void reserve_in_huge_pages(std::vector<T, Allocator>& v, std::size_t n) {
    if (n <= v.capacity()) {
        return;
    }
    std::vector<T, Allocator> room(v.get_allocator());
    room.reserve(n);
    advise_huge_pages(room.data(), n * sizeof(T));
    room.insert(room.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(room);
}

// Memory for what a recording keeps of each measurement in an array of its
// own (its frame and its CIR): taken in blocks, the large ones in huge
// pages, and handed out in order. A recording only grows, so nothing goes
// back before the arena goes, except the piece handed out last while no
// other has been taken after it (the room taken for a frame that is then
// refused). The blocks grow from small ones, so that a
// short recording stays small, unless room is reserved for what is coming.
// They come from operator new, so whatever counts the heap sees them.
// Thread-safe.
class RecordingArena final : public std::pmr::memory_resource {
  public:
    RecordingArena() = default;
    RecordingArena(const RecordingArena&) = delete;
    RecordingArena& operator=(const RecordingArena&) = delete;
    ~RecordingArena() override;

    // Room for pieces of these many bytes in all, in one block. With more
    // than one thread, its pages are written first on that many threads (see
    // write_pages_first).
    void reserve(std::size_t bytes, std::size_t threads = 1);

    // Warms (warm_cache) the next `bytes` of room the arena will hand out
    // from its current block.
    void warm_ahead(std::size_t bytes) const;

    // What a piece of `bytes` takes of the arena.
    static constexpr std::size_t room_for(std::size_t bytes) {
        return (bytes + piece_alignment - 1) / piece_alignment * piece_alignment;
    }

  private:
    // Every piece starts on the default boundary of new: a frame must start
    // on an 8-byte boundary to be read in place.
    static constexpr std::size_t piece_alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

    struct Block {
        std::byte* data;
        std::size_t size;
        std::atomic<std::size_t> used{0};  // may run past size once the block is full
    };

    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t /*alignment*/) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    // Makes a block of at least `bytes` the current one; under `growing_`.
    void add_block(std::size_t bytes);

    std::mutex growing_;
    std::deque<Block> blocks_;  // a block stays where it is while others are added
    std::atomic<Block*> current_{nullptr};
};

// The allocator of the arrays that a recording keeps in its arena (or, made
// without an arena, in the heap). An element of a plain type made without a
// value is left unwritten: such an array is made to be filled whole at once
// (see copy_in), and zeros first would cost a second pass.
template <class T>
class RecordingAllocator : public std::pmr::polymorphic_allocator<T> {
  public:
    using std::pmr::polymorphic_allocator<T>::polymorphic_allocator;
    using std::pmr::polymorphic_allocator<T>::construct;
    template <class U>
    RecordingAllocator(const RecordingAllocator<U>& other) noexcept
        : std::pmr::polymorphic_allocator<T>(other.resource()) {}
    template <class U>
    struct rebind {
        using other = RecordingAllocator<U>;
    };

    template <class U>
    requires std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>
    void construct(U* /*p*/) noexcept {}

    // polymorphic_allocator's own destroy is deprecated since C++20.
    template <class U>
    void destroy(U* p) noexcept {
        p->~U();
    }

    // A copy of an array goes to the heap, not to the arena of another store.
    RecordingAllocator select_on_container_copy_construction() const noexcept { return {}; }
};

template <class T>
using RecordedArray = std::vector<T, RecordingAllocator<T>>;

// A copy of `values` in `memory`, made as one memcpy.
template <class T>
RecordedArray<T> copy_in(std::span<const T> values, std::pmr::memory_resource& memory) {
    RecordedArray<T> copy(values.size(), RecordingAllocator<T>(&memory));
    if (!values.empty()) {
        std::memcpy(copy.data(), values.data(), values.size_bytes());
    }
    return copy;
}

}  // namespace ranging_ui::ui
