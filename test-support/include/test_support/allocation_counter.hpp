#pragma once
// Counts the heap bytes held through operator new, so that a test or a
// benchmark can bound the memory of one operation. Linking the target
// test_support_allocation_counter replaces the global allocation functions of
// that program; this header alone replaces nothing.
#include <cstddef>

namespace test_support {

// Bytes held now, and at their highest since the last reset.
std::size_t heap_bytes_now();
std::size_t heap_bytes_peak();
// Starts the peak again from the bytes held now.
void reset_heap_peak();

// No count while it lives: for timing work on several threads, which would
// otherwise contend for the counter. What is taken meanwhile must be freed
// meanwhile, and nothing taken before freed, or the count drifts.
class UncountedHeap {
  public:
    UncountedHeap();
    ~UncountedHeap();
    UncountedHeap(const UncountedHeap&) = delete;
    UncountedHeap& operator=(const UncountedHeap&) = delete;
};

// While it lives, the k-th allocation through operator new from its start
// on fails, once: std::bad_alloc, or null from the nothrow forms. With k 0
// none fails, and it only counts them. One at a time.
class FailingAllocation {
  public:
    static constexpr std::size_t never = ~std::size_t{0};
    explicit FailingAllocation(std::size_t k);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // Taken since it began, the failed one included.
    std::size_t allocations() const;
    bool failed() const;
};

// Bytes held above the level when the window began: at their highest, and now.
class AllocationWindow {
  public:
    AllocationWindow() : base_(heap_bytes_now()) { reset_heap_peak(); }
    std::size_t peak_bytes() const {
        const std::size_t p = heap_bytes_peak();
        return p > base_ ? p - base_ : 0;
    }
    // Negative when the window released more than it took.
    std::ptrdiff_t held_bytes() const {
        return static_cast<std::ptrdiff_t>(heap_bytes_now()) - static_cast<std::ptrdiff_t>(base_);
    }

  private:
    std::size_t base_;
};

}  // namespace test_support
