// The global allocation functions of a program that links this object: every
// block is counted at the size the C library reserved for it.
#include "test_support/allocation_counter.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace test_support {
namespace {

// Bytes held now by counted blocks, each at its usable size; counted() and release() add and
// subtract the same usable size for a block, so the total returns to its level once the block is
// freed.
std::atomic<std::size_t> held{0};
// Highest value of held since the last reset_heap_peak(); it only rises between resets.
std::atomic<std::size_t> peak{0};
// Cleared while an UncountedHeap lives; both counted() and release() check it, so blocks taken and
// freed in that time leave held unchanged.
std::atomic<bool> counting{true};
// Allocations taken while a FailingAllocation lives, and which of them
// fails (0: none).
std::atomic<std::size_t> taken{0};
// Zero when no FailingAllocation lives; fails() then neither counts nor fails.
std::atomic<std::size_t> fail_at{0};

// Whether this allocation is the one to fail.
bool fails() {
    // With k = 3: the calls see taken + 1 as 1, 2 and 3, so only the third returns true, and every
    // later call passes, so the failure happens once.
    const std::size_t at = fail_at.load(std::memory_order_relaxed);
    return at != 0 && taken.fetch_add(1, std::memory_order_relaxed) + 1 == at;
}

// fetch_add returns the total before the add, so adding the size again gives the total after it;
// the loop raises peak only while now is larger, and a failed compare_exchange_weak reloads seen,
// so a race with another thread cannot lower the peak.
void* counted(void* p) {
    if (p == nullptr || !counting.load(std::memory_order_relaxed)) {
        return p;
    }
    const std::size_t now = held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}

// Size 0 becomes 1 because operator new must return a usable block even for zero bytes; a null
// from malloc(0) would read as a failure and throw.
void* allocate(std::size_t n) noexcept {
    if (fails()) {
        return nullptr;
    }
    return counted(std::malloc(n == 0 ? 1 : n));
}

// aligned_alloc is given a size rounded up to a multiple of the alignment: n = 10 with a = 64
// gives (10 + 63) / 64 * 64 = 64, and n = 0 also gives 64.
void* allocate_aligned(std::size_t n, std::align_val_t align) noexcept {
    if (fails()) {
        return nullptr;
    }
    const auto a = static_cast<std::size_t>(align);
    return counted(std::aligned_alloc(a, ((n == 0 ? 1 : n) + a - 1) / a * a));
}

// The throwing forms pass their result through here, so an injected failure reaches them as
// std::bad_alloc and the nothrow forms as null.
void* allocate_or_throw(void* p) {
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// Null is ignored, as operator delete requires; the size is read back from the block itself, so
// every delete form can share this one path.
void release(void* p) noexcept {
    if (p != nullptr) {
        if (counting.load(std::memory_order_relaxed)) {
            held.fetch_sub(malloc_usable_size(p));
        }
        std::free(p);
    }
}

}  // namespace

std::size_t heap_bytes_now() {
    return held.load();
}
std::size_t heap_bytes_peak() {
    return peak.load();
}
void reset_heap_peak() {
    // Starts the peak from what is held at the call, so a window measures only what it adds.
    peak.store(held.load());
}

// taken is reset before fail_at is set, so counting for this object starts from zero; k 0 maps to
// never, which keeps fails() counting but never matching.
FailingAllocation::FailingAllocation(std::size_t k) {
    taken = 0;
    fail_at = k == 0 ? never : k;
}
FailingAllocation::~FailingAllocation() {
    // Back to 0 so later allocations are neither counted nor failed.
    fail_at = 0;
}
std::size_t FailingAllocation::allocations() const {
    return taken.load();
}
bool FailingAllocation::failed() const {
    // Once the k-th allocation has been taken, taken has reached fail_at; with never it stays
    // below.
    return taken.load() >= fail_at.load();
}

UncountedHeap::UncountedHeap() {
    counting = false;
}
UncountedHeap::~UncountedHeap() {
    counting = true;
}

}  // namespace test_support

using test_support::allocate;
using test_support::allocate_aligned;
using test_support::allocate_or_throw;
using test_support::release;

void* operator new(std::size_t n) {
    return allocate_or_throw(allocate(n));
}
void* operator new[](std::size_t n) {
    return allocate_or_throw(allocate(n));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate_or_throw(allocate_aligned(n, a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate_or_throw(allocate_aligned(n, a));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate_aligned(n, a);
}
// The size and alignment arguments of every delete form are ignored: release() finds the size
// itself, and free also releases blocks from aligned_alloc.
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}
