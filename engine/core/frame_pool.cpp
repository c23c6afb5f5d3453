// The frame pool of timed sequences: size classes, their free lists and the heap fallback.
#include "engine/core/frame_pool.h"

#include <bit>
#include <cassert>
#include <new>

#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/scheduler.h"
#include "engine/core/sequence.h"

namespace eng {

namespace {
using detail::FrameHeader;
static_assert(sizeof(FrameHeader) == FramePool::kHeader);
}  // namespace

FramePool::~FramePool() {
  for (void* chunk : chunks_) ::operator delete(chunk);
}

void* FramePool::allocate(std::size_t size) {
  const std::size_t total = size + kHeader;
  const std::size_t cls = (total - 1) / kGranule;
  if (cls >= kClasses) {
    auto* h = static_cast<FrameHeader*>(::operator new(total));
    h->pool = nullptr;
    return reinterpret_cast<char*>(h) + kHeader;
  }
  if (!free_[cls]) {
    // A chunk of at least 16 blocks, about 16 KiB for small frames.
    const std::size_t block = (cls + 1) * kGranule;
    const std::size_t count = std::max<std::size_t>(16, 16384 / block);
    // Blocks on cache-line boundaries (the chunk's start rounded up): a frame of one granule then
    // takes one line.
    void* raw = ::operator new(block * count + kGranule);
    chunks_.push_back(raw);
    reserved_ += block * count + kGranule;
    auto at = reinterpret_cast<std::uintptr_t>(raw);
    char* chunk = static_cast<char*>(raw) + ((kGranule - at % kGranule) % kGranule);
    for (std::size_t i = count; i-- > 0;) {
      auto* b = reinterpret_cast<Block*>(chunk + i * block);
      b->next = free_[cls];
      free_[cls] = b;
    }
  }
  Block* b = free_[cls];
  free_[cls] = b->next;
  auto* h = reinterpret_cast<FrameHeader*>(b);
  h->pool = this;
  return reinterpret_cast<char*>(h) + kHeader;
}

void FramePool::release(void* frame, std::size_t size) noexcept {
  auto* h = reinterpret_cast<FrameHeader*>(static_cast<char*>(frame) - kHeader);
  FramePool* pool = h->pool;
  if (!pool) {
    ::operator delete(h);
    return;
  }
  const std::size_t cls = (size + kHeader - 1) / kGranule;
  auto* b = reinterpret_cast<Block*>(h);
  b->next = pool->free_[cls];
  pool->free_[cls] = b;
}

void* detail::allocateFrame(std::size_t size, const Component& owner) {
  return owner.engine().scheduler().pool().allocate(size);
}

void* detail::allocateFrame(std::size_t size) {
  auto* h = static_cast<FrameHeader*>(::operator new(size + FramePool::kHeader));
  h->pool = nullptr;
  return reinterpret_cast<char*>(h) + FramePool::kHeader;
}

void detail::freeFrame(void* frame, std::size_t size) noexcept { FramePool::release(frame, size); }

}  // namespace eng
