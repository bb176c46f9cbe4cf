#pragma once
// Counts the bytes held through operator new (its aligned forms included),
// so that a test can bound the peak memory of one operation. Include this
// header in exactly one file of a test program: it replaces the global
// allocation functions of that program.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocation_peak {

inline std::atomic<std::size_t> current{0};
inline std::atomic<std::size_t> peak{0};

// Bytes held above the level when the window began, at their highest.
class Window {
  public:
    Window() : base_(current.load()) { peak.store(base_); }
    std::size_t peak_bytes() const {
        const std::size_t p = peak.load();
        return p > base_ ? p - base_ : 0;
    }

  private:
    std::size_t base_;
};

namespace detail {
// Each block carries its size in front, 16 bytes to keep new's alignment.
constexpr std::size_t header = 16;

// Blocks aligned beyond new's default keep the header in a whole alignment
// step in front.
inline void* allocate(std::size_t n, std::size_t alignment = header) noexcept {
    const std::size_t front = alignment < header ? header : alignment;
    auto* block = static_cast<unsigned char*>(std::aligned_alloc(front, (n + 2 * front - 1) / front * front));
    if (block == nullptr) {
        return nullptr;
    }
    unsigned char* p = block + front - header;
    *reinterpret_cast<std::size_t*>(p) = n;
    const std::size_t now = current.fetch_add(n) + n;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p + header;
}

inline void release(void* q, std::size_t alignment = header) noexcept {
    if (q == nullptr) {
        return;
    }
    const std::size_t front = alignment < header ? header : alignment;
    auto* p = static_cast<unsigned char*>(q) - header;
    current.fetch_sub(*reinterpret_cast<std::size_t*>(p));
    std::free(p - (front - header));
}
}  // namespace detail

}  // namespace allocation_peak

void* operator new(std::size_t n) {
    if (void* p = allocation_peak::detail::allocate(n)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return allocation_peak::detail::allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocation_peak::detail::allocate(n);
}
void operator delete(void* p) noexcept {
    allocation_peak::detail::release(p);
}
void operator delete[](void* p) noexcept {
    allocation_peak::detail::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    allocation_peak::detail::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    allocation_peak::detail::release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    allocation_peak::detail::release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    allocation_peak::detail::release(p);
}
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = allocation_peak::detail::allocate(n, static_cast<std::size_t>(a))) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return operator new(n, a);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocation_peak::detail::allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocation_peak::detail::allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::align_val_t a) noexcept {
    allocation_peak::detail::release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept {
    allocation_peak::detail::release(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
    allocation_peak::detail::release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
    allocation_peak::detail::release(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    allocation_peak::detail::release(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
    allocation_peak::detail::release(p, static_cast<std::size_t>(a));
}
