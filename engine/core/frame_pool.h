// The coroutine frames of one engine's timed sequences: size classes of 64 bytes, each a free
// list refilled by chunks, so that starting a sequence allocates nothing once the pool has grown.
#pragma once

#include <cstddef>
#include <vector>

namespace eng {

/// Coroutine frames in size classes of 64 bytes, each class a free list refilled by chunks.
/// Frames larger than the biggest class come from the heap. Main thread only.
class FramePool {
 public:
  FramePool() = default;
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;
  ~FramePool();

  void* allocate(std::size_t size);
  /// Returns a frame from allocate() (or from the heap fallback) to where it came from.
  static void release(void* frame, std::size_t size) noexcept;
  /// Bytes taken from the heap in chunks so far (they are kept until the pool goes).
  std::size_t reservedBytes() const { return reserved_; }

  static constexpr std::size_t kHeader = 16;  ///< Keeps the pool of a frame; keeps alignment.
  static constexpr std::size_t kGranule = 64;
  static constexpr std::size_t kClasses = 32;  ///< Up to 2 KiB a frame.

 private:
  struct Block {
    Block* next;
  };
  Block* free_[kClasses] = {};
  std::vector<void*> chunks_;
  std::size_t reserved_ = 0;
};

}  // namespace eng
