// A timer wheel: ids filed by due time in buckets of 1/64 s, with a heap for the far ones.
// The scheduler keeps one per clock for its timed waits; the delayed calls keep one.
#pragma once

#include <cstdint>
#include <cstddef>
#include <limits>
#include <vector>

namespace eng {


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

}  // namespace eng
