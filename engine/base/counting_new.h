// Global operator new and delete that count every allocation: malloc and free underneath,
// every form replaced (nothrow and aligned too), so that whatever a form allocates its
// matching delete frees. The count covers all threads and is relaxed: a figure, not a
// synchronisation.
//
// Include this in exactly one source of a program that wants its allocations counted (the
// horror-escape executables, the engine test program); it defines the replacements, which a
// program may hold only once. `countedAllocations()` reads the count.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace counting_new {

inline std::atomic<uint64_t> allocations{0};

inline void* allocate(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

inline void* allocateAligned(std::size_t n, std::align_val_t a) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t align = static_cast<std::size_t>(a);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t size = ((n ? n : 1) + align - 1) / align * align;
  if (void* p = std::aligned_alloc(align, size)) return p;
  throw std::bad_alloc();
}

template <class F>
void* orNull(F&& allocate) noexcept {
  try {
    return allocate();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace counting_new

/// The heap allocations made by the process so far.
inline uint64_t countedAllocations() { return counting_new::allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t n) { return counting_new::allocate(n); }
void* operator new[](std::size_t n) { return counting_new::allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return counting_new::orNull([n] { return counting_new::allocate(n); });
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return counting_new::orNull([n] { return counting_new::allocate(n); });
}
void* operator new(std::size_t n, std::align_val_t a) { return counting_new::allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counting_new::allocateAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counting_new::orNull([n, a] { return counting_new::allocateAligned(n, a); });
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counting_new::orNull([n, a] { return counting_new::allocateAligned(n, a); });
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
