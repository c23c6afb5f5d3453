// Where components live: the components of one type are placed side by side, in the order
// they are made, in chunks kept for the process, so that a step over all of a type walks
// memory in one direction instead of hopping from object to object.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace eng::detail {

/// Slots of one size and alignment. A slot is handed out from the chunks in address order;
/// a released one is handed out again before fresh room is. Once every slot is back, the pool
/// starts again from its first chunk (a level unloaded as a whole: the next one's components
/// lie in creation order again). Chunks are never given back. Safe to use from any thread.
class ComponentPool {
 public:
  /// `slotSize` bytes a slot (at least a pointer's), aligned to `align` (a power of two).
  ComponentPool(size_t slotSize, size_t align);
  /// Frees the chunks: every slot must have been released (the pools of `poolOf` never end).
  ~ComponentPool();
  ComponentPool(const ComponentPool&) = delete;
  ComponentPool& operator=(const ComponentPool&) = delete;

  void* allocate();
  /// `p` must come from this pool's allocate() and not be released yet.
  void release(void* p);

  /// Slots handed out and not released.
  size_t live() const;
  /// Bytes of the chunks made so far.
  size_t reserved() const;

  /// Slots in the first chunk; each later chunk doubles, up to about kChunkBytes.
  static constexpr size_t kFirstChunkSlots = 8;
  static constexpr size_t kChunkBytes = 128 * 1024;

 private:
  struct Chunk {
    std::byte* base;
    size_t slots;
  };
  void addChunk();

  mutable std::mutex mutex_;
  const size_t slot_, align_;
  std::vector<Chunk> chunks_;
  size_t chunk_ = 0;      // the chunk fresh slots are cut from
  size_t used_ = 0;       // slots of that chunk handed out fresh
  void* free_ = nullptr;  // released slots, each holding the next one's address
  size_t live_ = 0;
  size_t reserved_ = 0;
};

/// The pool of the components whose exact size and alignment are those of `T`; made on first
/// use and kept to the process's end (components may be destroyed by static destructors).
template <class T>
ComponentPool& poolOf() {
  static ComponentPool* const pool = new ComponentPool(sizeof(T), alignof(T));
  return *pool;
}

}  // namespace eng::detail
