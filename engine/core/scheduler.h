// The scheduler of one engine: timed sequences and their waits, delayed and repeating calls.
// Waits of game and real seconds sit in one timer heap per clock and frame waits in their own
// list, so a frame touches only what is due; request waits are polled (they are few).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/sequence.h"

namespace eng {

class Engine;
struct OpInfo;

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

/// Runs the timed sequences of one engine. Entries live in a slot table; a frame's pass
/// resumes those whose wait is over in slot order, and ends those whose owner has gone.
class Scheduler {
 public:
  explicit Scheduler(Engine& e) : engine_(e) {}
  ~Scheduler();

  SequenceHandle start(Component& owner, Sequence s);
  void stop(SequenceHandle h);
  void stopAll(const Component& owner);
  /// Resumes every sequence whose wait is over; ends those whose owner has gone.
  void resumeDue();
  /// Ends sequences whose owner object was deactivated or destroyed (before their memory goes).
  void sweep();
  /// Told when a component is removed from its object: its sequences must end.
  void noteRemoval() { ++removals_; }
  size_t alive() const { return alive_; }
  FramePool& pool() { return pool_; }

  // Used by the awaiters.
  double gameTime() const;
  double realTime() const;
  uint64_t frame() const;
  /// Records the wait a sequence suspends on and files it where the frame pass will find it.
  void suspend(uint32_t slot, WaitKind kind, double amount, const Request* request) noexcept;

 private:
  // Where an entry's wait is filed.
  enum class Where : uint8_t { None, GameHeap, RealHeap, FrameList, RequestList };
  struct Entry {
    Sequence::Handle h;
    double until = 0;             ///< Game or real time at which a timed wait is over.
    uint64_t notBeforeFrame = 0;  ///< Every wait lasts at least until the next frame.
    const Request* request = nullptr;
    uint32_t generation = 1;
    uint32_t pos = 0;  ///< Index in the heap or list named by `where`.
    WaitKind wait = WaitKind::None;
    Where where = Where::None;
    bool running = false;
    bool stopRequested = false;
    uint32_t epoch = 0;
    Ref<Component> owner;
    Ref<GameObject> object;
  };
  struct Timer {
    double until;
    uint32_t slot;
  };
  // What can end sequences without their being resumed: activity changes and removals.
  struct Changes {
    uint64_t activity = 0;
    uint64_t removals = 0;
    bool operator==(const Changes&) const = default;
  };

  bool ownerGone(const Entry& e) const;
  void finish(uint32_t index);
  void resume(uint32_t index);
  Changes changes() const;
  /// The pass that looks at every entry from `from` on (after something may have gone).
  void scan(uint32_t from, uint32_t end, uint64_t now, double game, double real);
  bool dueAt(const Entry& e, uint64_t now, double game, double real) const;

  void file(uint32_t slot);
  void unfile(uint32_t slot);
  void heapPush(std::vector<Timer>& heap, uint32_t slot);
  void heapErase(std::vector<Timer>& heap, uint32_t pos);
  void siftUp(std::vector<Timer>& heap, uint32_t pos);
  void siftDown(std::vector<Timer>& heap, uint32_t pos);
  void listPush(std::vector<uint32_t>& list, uint32_t slot);
  void listErase(std::vector<uint32_t>& list, uint32_t pos);

  // The frame pass's due set: one bit per slot, and one summary bit per word of them.
  void mark(uint32_t slot);
  void unmark(uint32_t slot);
  /// The lowest marked slot, cleared; false when none is left.
  bool takeLowest(uint32_t& slot);
  void clearMarks();

  FramePool pool_;  // first: the frames go back to it in the destructor
  Engine& engine_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> free_;
  std::vector<Timer> gameHeap_, realHeap_;
  std::vector<uint32_t> frameList_, requestList_;
  std::vector<uint64_t> marks_, markSummary_;
  uint32_t markCursor_ = 0;  ///< No summary word below this one has a mark.
  size_t alive_ = 0;
  uint64_t removals_ = 0;
  Changes seen_;  ///< Counters at the last pass that looked at every entry.
};

/// Delayed and repeating calls of components' operations, in game time. Calls due in the
/// same pass run in the order they were added; a timer heap keeps the rest untouched.
class Invoker {
 public:
  explicit Invoker(Engine& e) : engine_(e) {}
  void add(Component& c, std::string_view op, double delay, double rate);
  void cancel(const Component& c, std::string_view op);
  bool pending(const Component& c, std::string_view op) const;
  void runDue();

 private:
  struct Call {
    Ref<Component> target;
    const OpInfo* op = nullptr;
    double due = 0;
    double rate = -1;     // < 0: once
    uint64_t order = 0;   // 0: a free slot
    uint32_t heapPos = kNotFiled;
  };
  struct Timer {
    double due;
    uint32_t slot;
  };
  struct Ready {
    uint64_t order;
    uint32_t slot;
  };
  static constexpr uint32_t kNotFiled = 0xffffffffu;

  bool matches(const Call& call, const Component& c, std::string_view op) const;
  void release(uint32_t slot);
  void push(uint32_t slot);
  void erase(uint32_t pos);
  void siftUp(uint32_t pos);
  void siftDown(uint32_t pos);

  Engine& engine_;
  std::vector<Call> calls_;
  std::vector<uint32_t> free_;
  std::vector<Timer> heap_;
  std::vector<Ready> ready_, again_;  // reused by each pass
  uint64_t nextOrder_ = 1;
};

}  // namespace eng
