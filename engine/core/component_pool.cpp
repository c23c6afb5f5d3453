// The component pools: chunks cut into slots in address order, a list of released slots,
// and the start again from the first chunk once all are back.
#include "engine/core/component_pool.h"

#include <algorithm>
#include <cassert>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ENG_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENG_POOL_ASAN 1
#endif
#endif
#ifdef ENG_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A slot not handed out is poisoned, so that the address sanitizer still reports a use of a
// destroyed component.
#define ENG_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ENG_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ENG_POOL_POISON(p, n) ((void)(p), (void)(n))
#define ENG_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace eng::detail {

ComponentPool::ComponentPool(size_t slotSize, size_t align)
    : slot_((std::max(slotSize, sizeof(void*)) + align - 1) / align * align), align_(align) {
  assert(align && (align & (align - 1)) == 0 && "alignment must be a power of two");
}

ComponentPool::~ComponentPool() {
  assert(live_ == 0 && "a pool ended with slots still in use");
  const size_t align = std::max<size_t>(align_, 64);
  for (const Chunk& c : chunks_) {
    const size_t bytes = c.slots * slot_;
    ENG_POOL_UNPOISON(c.base, bytes);
    ::operator delete(c.base, bytes, std::align_val_t(align));
  }
}

void ComponentPool::addChunk() {
  const size_t most = std::max(kFirstChunkSlots, kChunkBytes / slot_);
  const size_t slots = chunks_.empty() ? kFirstChunkSlots : std::min(most, chunks_.back().slots * 2);
  // Chunks start on a cache line, so that a slot's lines are the same whichever chunk holds it.
  const size_t align = std::max<size_t>(align_, 64);
  auto* base = static_cast<std::byte*>(::operator new(slots* slot_, std::align_val_t(align)));
  ENG_POOL_POISON(base, slots * slot_);
  chunks_.push_back({base, slots});
  reserved_ += slots * slot_;
}

void* ComponentPool::allocate() {
  const std::lock_guard lock(mutex_);
  ++live_;
  if (free_) {
    void* p = free_;
    ENG_POOL_UNPOISON(p, slot_);
    free_ = *static_cast<void**>(p);
    return p;
  }
  if (chunk_ < chunks_.size() && used_ == chunks_[chunk_].slots) {
    ++chunk_;
    used_ = 0;
  }
  if (chunk_ == chunks_.size()) addChunk();
  void* p = chunks_[chunk_].base + used_++ * slot_;
  ENG_POOL_UNPOISON(p, slot_);
  return p;
}

void ComponentPool::release(void* p) {
  const std::lock_guard lock(mutex_);
  assert(live_ > 0 && "released more than was allocated");
  if (--live_ == 0) {
    // All are back: fresh slots again from the first chunk, in address order.
    free_ = nullptr;
    chunk_ = 0;
    used_ = 0;
    ENG_POOL_POISON(p, slot_);
    return;
  }
  *static_cast<void**>(p) = free_;
  free_ = p;
  ENG_POOL_POISON(p, slot_);
}

size_t ComponentPool::live() const {
  const std::lock_guard lock(mutex_);
  return live_;
}

size_t ComponentPool::reserved() const {
  const std::lock_guard lock(mutex_);
  return reserved_;
}

}  // namespace eng::detail
