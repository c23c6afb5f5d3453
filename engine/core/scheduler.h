// The scheduler of one engine: timed sequences and their waits, delayed and repeating calls.
// Waits of game and real seconds sit in one timer wheel per clock and frame waits in their own
// list, so a frame touches only what is due; request waits are polled (they are few).
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <limits>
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

/// Ids filed by due time in buckets of 1/64 s, 1024 of them (16 s ahead); later ones wait in a
/// heap and move into the wheel as it turns. A far id is first only appended to a staging list
/// (with the least due time of the list kept), which goes into the heap when that least time
/// comes within the wheel's reach: filing a far wait costs no heap step. A pass takes every
/// bucket that lies wholly before the clock without comparing times, and compares only the one
/// or two buckets at the clock.
/// A bucket is a list linked through a table by id, so filing allocates only when that table
/// or the heap grows. Ids are small indices chosen by the user; one filing per id at a time.
class TimerWheel {
 public:
  TimerWheel();
  void add(uint32_t id, double due);
  void remove(uint32_t id);
  bool filed(uint32_t id) const { return id < nodes_.size() && nodes_[id].bucket != kNone; }
  /// Removes every id due at `clock` (due <= clock within a small tolerance) and calls `f(id)`
  /// for each, in no particular order. `f` must not add to or remove from this wheel.
  template <class F>
  void takeDue(double clock, F&& f);

  static constexpr uint32_t kBuckets = 1024;
  static constexpr double kPerSecond = 64;  ///< Buckets per second.
  static constexpr double kTolerance = 1e-9;  ///< Absorbs rounding in sums of frame times.

 private:
  static constexpr uint32_t kNone = 0xffffffffu, kFar = 0xfffffffeu, kStaged = 0xfffffffdu;
  struct Node {
    double due = 0;
    uint32_t bucket = kNone;  ///< A bucket, kFar (the heap), kStaged or kNone.
    uint32_t next = kNone;    ///< In the bucket; the index in the heap (kFar) or the staging list (kStaged).
    uint32_t prev = kNone;
  };
  struct Far {
    double due;
    uint32_t id;
  };
  struct Bucket {
    uint32_t head = kNone, tail = kNone;
  };
  void file(uint32_t id);
  void unlink(uint32_t id);
  void farErase(uint32_t pos);
  void farUp(uint32_t pos);
  void farDown(uint32_t pos);
  /// Moves every staged id into the heap.
  void unstage();
  /// The bucket of `due`, or kFar when it lies beyond the wheel (or is not a number).
  uint32_t bucketOf(double due) const;
  Bucket buckets_[kBuckets];
  std::vector<Node> nodes_;
  std::vector<Far> far_;  // a binary heap by due time
  std::vector<uint32_t> staged_;  // far ids not in the heap yet
  // No staged id is due before this (left as it is when one is removed).
  double stagedMin_ = std::numeric_limits<double>::infinity();
  int64_t cursor_ = 0;    ///< Every bucket before this index has been taken.
};

template <class F>
inline void TimerWheel::takeDue(double clock, F&& f) {
  // Buckets that end at or before the clock hold only due ids: taken whole.
  const double x = clock * kPerSecond;
  if (x >= static_cast<double>(cursor_ + 1)) {
    const bool all = x >= static_cast<double>(cursor_ + kBuckets);
    const int64_t target = all ? 0 : static_cast<int64_t>(x);
    const int64_t count = all ? kBuckets : target - cursor_;
    for (int64_t i = 0; i < count; ++i) {
      Bucket& b = buckets_[static_cast<size_t>((cursor_ + i) % kBuckets)];
      for (uint32_t id = b.head; id != kNone;) {
        Node& n = nodes_[id];
        const uint32_t next = n.next;
        n.bucket = kNone;
        f(id);
        id = next;
      }
      b = Bucket{};
    }
    cursor_ = all ? static_cast<int64_t>(std::min(x, 4e18)) : target;
    if (!staged_.empty() && stagedMin_ * kPerSecond < static_cast<double>(cursor_ + kBuckets)) unstage();
    // The wheel has turned: the heap gives it what now lies within its reach.
    while (!far_.empty() && far_[0].due * kPerSecond < static_cast<double>(cursor_ + kBuckets)) {
      const uint32_t id = far_[0].id;
      farErase(0);
      file(id);
    }
  }
  // The bucket at the clock, and the next one when the tolerance reaches into it: compared.
  for (int64_t index = cursor_; index <= cursor_ + 1; ++index) {
    if (index > cursor_ && (clock + kTolerance) * kPerSecond < static_cast<double>(index)) break;
    Bucket& b = buckets_[static_cast<size_t>(index % kBuckets)];
    for (uint32_t id = b.head; id != kNone;) {
      const uint32_t next = nodes_[id].next;
      if (clock >= nodes_[id].due - kTolerance) {
        unlink(id);
        f(id);
      }
      id = next;
    }
  }
}

/// Runs the timed sequences of one engine. Entries live in a slot table; a frame's pass
/// resumes those whose wait is over in slot order, and ends those whose owner has gone.
class Scheduler {
 public:
  explicit Scheduler(Engine& e);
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

  double gameTime() const;
  double realTime() const;
  uint64_t frame() const;

 private:
  // Where an entry's wait is filed.
  enum class Where : uint8_t { None, GameWheel, RealWheel, FrameList, RequestList };
  // What a pass reads of a due timed or request wait; the rest of an entry is in `Cold`. The
  // frame list's pass reads only the list and the coroutine's frame (its promise).
  struct Entry {
    Sequence::Handle h;
    double until = 0;             ///< Game or real time at which a timed wait is over.
    uint64_t notBeforeFrame = 0;  ///< Every timed or request wait lasts at least until the next frame.
    uint32_t pos = 0;             ///< Index in the request list.
    uint32_t generation = 1;
    WaitKind wait = WaitKind::None;
    Where where = Where::None;
  };
  struct Cold {
    const Request* request = nullptr;
    uint32_t epoch = 0;
    Ref<Component> owner;
    Ref<GameObject> object;
  };
  // Frame waits: one list is filled while the pass walks the other, which holds the waits of
  // earlier frames in slot order. An item holds the frame itself, so the pass resumes from the
  // list without a look into the entry table; a removed entry leaves a null frame behind.
  // Left unwritten when made: the pass sizes the list being filled for the whole walk up front
  // and writes the items through a cursor.
  struct FrameItem {
    FrameItem() noexcept {}  // NOLINT: deliberately uninitialised
    FrameItem(void* f, uint32_t s, uint32_t t) noexcept : frame(f), slot(s), stamp(t) {}
    void* frame;     ///< The coroutine's address; null: removed.
    uint32_t slot;
    uint32_t stamp;  ///< The low bits of the frame it was filed in: not due in that frame.
  };
  struct FrameList {
    std::vector<FrameItem> items;
    uint32_t last = 0;    ///< The last slot pushed.
    bool sorted = true;   ///< Slots pushed in rising order so far.
  };
  static constexpr uint32_t kDead = 0xffffffffu;
  // What can end sequences without their being resumed: activity changes and removals.
  struct Changes {
    uint64_t activity = 0;
    uint64_t removals = 0;
    bool operator==(const Changes&) const = default;
  };

  bool ownerGone(uint32_t slot) const;
  void finish(uint32_t index);
  void resume(uint32_t index);
  /// Resumes `h` once; an exception that ends it is logged (the sequence is then done).
  void run(Sequence::Handle h);
  /// Logs the exception being handled, which ended a sequence.
  [[gnu::cold]] void logException();
  /// After a resume of `index`: ends it when done or stopped, else files its new wait.
  void settle(uint32_t index, Sequence::Handle h);
  Changes changes() const;
  /// The pass that looks at every entry from `from` on (after something may have gone).
  void scan(uint32_t from, uint32_t end, uint64_t now, double game, double real);
  bool dueAt(uint32_t slot, uint64_t now, double game, double real) const;
  /// Files the wait the sequence of `slot` has just suspended on.
  void file(uint32_t slot);
  void unfile(uint32_t slot);
  void pushFrame(uint32_t slot);
  /// Files `item` again in the list being filled, keeping its stamp.
  void pushItem(const FrameItem& item);
  void listPush(std::vector<uint32_t>& list, uint32_t slot);
  void listErase(std::vector<uint32_t>& list, uint32_t pos);
  /// Puts the frame list the pass walks in slot order (dead marks dropped) when it is not.
  void sortFrameList(FrameList& fl, uint8_t which);

  // The frame pass's due set for timed and request waits: one bit per slot, and one summary
  // bit per word of them.
  void mark(uint32_t slot);
  void unmark(uint32_t slot);
  /// The lowest marked slot (not cleared), or kDead when none is.
  uint32_t lowestMark();
  void clearMarks();

  FramePool pool_;  // first: the frames go back to it in the destructor
  Engine& engine_;
  std::vector<Entry> entries_;
  std::vector<Cold> cold_;
  std::vector<uint32_t> free_;
  TimerWheel gameWheel_, realWheel_;
  // The two frame lists, and a side list that takes the frame waits filed from inside a resume
  // of the frame pass (starts there) while the pass writes the list being filled directly.
  static constexpr uint8_t kSide = 2;
  FrameList frameLists_[3];
  uint8_t pending_ = 0;  ///< The frame list new frame waits go to.
  std::vector<uint32_t> requestList_;
  std::vector<uint64_t> marks_, markSummary_;
  uint32_t markCursor_ = 0;  ///< No summary word below this one has a mark.
  uint32_t marked_ = 0;      ///< Slots marked.
  size_t alive_ = 0;
  uint64_t removals_ = 0;
  Changes seen_;  ///< Counters at the last pass that looked at every entry.
};

/// Delayed and repeating calls of components' operations, in game time. Calls due in the
/// same pass run in the order they were added; a timer wheel keeps the rest untouched.
class Invoker {
 public:
  explicit Invoker(Engine& e);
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
  };
  struct Ready {
    uint64_t order;
    uint32_t slot;
  };
  bool matches(const Call& call, const Component& c, std::string_view op) const;
  void release(uint32_t slot);

  Engine& engine_;
  std::vector<Call> calls_;
  std::vector<uint32_t> free_;
  TimerWheel wheel_;
  std::vector<Ready> ready_, again_;  // reused by each pass
  uint64_t nextOrder_ = 1;
};

}  // namespace eng
