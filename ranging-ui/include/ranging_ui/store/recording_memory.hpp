#pragma once

#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <span>
#include <type_traits>
#include <vector>

namespace ranging_ui::store {

// The memory of a recording's frames, CIRs and image columns: handed out
// in order from blocks in huge pages (where the system offers them) and
// given back only with the whole, as a recording only grows. Used by one
// thread at a time.
//
// Not std::pmr::monotonic_buffer_resource: that one makes each block half
// as large again as the one before, without a bound, so a long recording
// would hold up to a third of its memory unused. Here the blocks grow from
// small ones (a short recording stays small) up to a few huge pages.
class RecordingMemory final : public std::pmr::memory_resource {
  public:
    RecordingMemory() = default;
    RecordingMemory(const RecordingMemory&) = delete;
    RecordingMemory& operator=(const RecordingMemory&) = delete;
    ~RecordingMemory() override;

  private:
    struct Block {
        std::byte* data;
        std::size_t size;
        std::size_t alignment;
    };

    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* /*p*/, std::size_t /*bytes*/, std::size_t /*alignment*/) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    std::vector<Block> blocks_;
    std::size_t used_ = 0;  // of the last block
};

// The allocator of the arrays a recording keeps. An element made without a
// value is value-initialised (a vesk::Complex holds zeros), except where
// that does nothing anyway (bytes), or where the array was made for
// overwriting: an explicit choice for an array whose every element the
// caller writes at once, which zeros first would cost a second pass.
template <class T>
class RecordingAllocator : public std::pmr::polymorphic_allocator<T> {
  public:
    using std::pmr::polymorphic_allocator<T>::polymorphic_allocator;
    using std::pmr::polymorphic_allocator<T>::construct;
    template <class U>
    RecordingAllocator(const RecordingAllocator<U>& other) noexcept
        : std::pmr::polymorphic_allocator<T>(other.resource()), for_overwrite_(other.made_for_overwrite()) {}
    template <class U>
    struct rebind {
        using other = RecordingAllocator<U>;
    };

    // Elements made without a value are left unwritten, for plain values.
    static RecordingAllocator for_overwrite(std::pmr::memory_resource* memory) noexcept {
        RecordingAllocator a(memory);
        a.for_overwrite_ = true;
        return a;
    }
    bool made_for_overwrite() const noexcept { return for_overwrite_; }

    template <class U>
    requires std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>
    void construct(U* p) noexcept {
        if constexpr (std::is_trivially_default_constructible_v<U>) {
            ::new (static_cast<void*>(p)) U;
        } else if (!for_overwrite_) {
            ::new (static_cast<void*>(p)) U();
        }
    }

    // polymorphic_allocator's own destroy is deprecated since C++20.
    template <class U>
    void destroy(U* p) noexcept {
        p->~U();
    }

    // A copy of an array goes to the heap, not to another recording.
    RecordingAllocator select_on_container_copy_construction() const noexcept { return {}; }

  private:
    bool for_overwrite_ = false;
};

template <class T>
using RecordedArray = std::vector<T, RecordingAllocator<T>>;

// An array of `n` plain values in `memory` for the caller to write whole.
template <class T>
RecordedArray<T> for_overwrite(std::size_t n, std::pmr::memory_resource& memory) {
    return RecordedArray<T>(n, RecordingAllocator<T>::for_overwrite(&memory));
}

// A copy of `values` in `memory`, made as one memcpy.
template <class T>
RecordedArray<T> copy_in(std::span<const T> values, std::pmr::memory_resource& memory) {
    RecordedArray<T> copy = for_overwrite<T>(values.size(), memory);
    if (!values.empty()) {
        std::memcpy(copy.data(), values.data(), values.size_bytes());
    }
    return copy;
}

}  // namespace ranging_ui::store
