// The timer wheel: filing, unlinking, the staging list and the heap of far ids.
#include "engine/core/timer_wheel.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace eng {


// Room for a level's waits, so that filing one mid-level does not grow the lists.
TimerWheel::TimerWheel() {
  nodes_.reserve(256);
  far_.reserve(64);
  staged_.reserve(64);
}

// Scaled times are bucket numbers counted from time zero, then wrapped: with cursor_ at 1000, 20 s
// gives 1280 and lands in bucket 256, while 32 s gives 2048, not below 2024, and is far.
uint32_t TimerWheel::bucketOf(double due) const {
  const double x = due * kPerSecond;  // exact: a power of two
  // Negated so that a time that is not a number leaves here too, before the cast to an integer.
  if (!(x < static_cast<double>(cursor_ + kBuckets))) return kFar;
  // A time already past goes in the cursor's bucket, since its own has been taken.
  const int64_t index = x < static_cast<double>(cursor_ + 1) ? cursor_ : static_cast<int64_t>(x);
  return static_cast<uint32_t>(index % kBuckets);
}

// The id must not be filed at present: its old links are overwritten, not undone.
void TimerWheel::add(uint32_t id, double due) {
  if (id >= nodes_.size()) nodes_.resize(id + 1);
  nodes_[id].due = due;
  file(id);
}

void TimerWheel::file(uint32_t id) {
  Node& n = nodes_[id];
  n.bucket = bucketOf(n.due);
  if (n.bucket == kFar) {
    if (n.due < stagedMin_) stagedMin_ = n.due;  // not for a time that is not a number
    n.bucket = kStaged;
    n.next = static_cast<uint32_t>(staged_.size());
    staged_.push_back(id);
    return;
  }
  Bucket& b = buckets_[n.bucket];
  n.prev = b.tail;
  n.next = kNone;
  if (b.tail != kNone) nodes_[b.tail].next = id;
  else b.head = id;
  b.tail = id;
}

void TimerWheel::unlink(uint32_t id) {
  Node& n = nodes_[id];
  Bucket& b = buckets_[n.bucket];
  if (n.prev != kNone) nodes_[n.prev].next = n.next;
  else b.head = n.next;
  if (n.next != kNone) nodes_[n.next].prev = n.prev;
  else b.tail = n.prev;
  n.bucket = kNone;
}

void TimerWheel::unstage() {
  for (const uint32_t id : staged_) {
    Node& n = nodes_[id];
    n.bucket = kFar;
    n.next = static_cast<uint32_t>(far_.size());
    far_.push_back({n.due, id});
    farUp(n.next);
  }
  staged_.clear();
  stagedMin_ = std::numeric_limits<double>::infinity();
}

// An id no longer filed is left alone, but it must be within the table, which is read unchecked.
void TimerWheel::remove(uint32_t id) {
  Node& n = nodes_[id];
  if (n.bucket == kStaged) {
    const uint32_t moved = staged_.back();
    staged_[n.next] = moved;
    // When id is itself the last entry, this changes nothing and the pop drops it.
    nodes_[moved].next = n.next;
    staged_.pop_back();
    n.bucket = kNone;
  } else if (n.bucket == kFar) {
    farErase(n.next);
    n.bucket = kNone;
  } else if (n.bucket != kNone) {
    unlink(id);
  }
}

void TimerWheel::farErase(uint32_t pos) {
  const Far last = far_.back();
  far_.pop_back();
  if (pos >= far_.size()) return;
  far_[pos] = last;
  nodes_[last.id].next = pos;
  farUp(pos);
  // The entry from the end may belong above or below the hole. If farUp moved it, the former
  // parent now at pos is due no later than what lies below, so only an unmoved entry can need to
  // sink.
  if (far_[pos].id == last.id) farDown(pos);
}

void TimerWheel::farUp(uint32_t pos) {
  const Far t = far_[pos];
  while (pos > 0) {
    const uint32_t parent = (pos - 1) / 2;
    if (far_[parent].due <= t.due) break;
    far_[pos] = far_[parent];
    // Each shifted entry's node must follow it, since remove finds its heap place through next.
    nodes_[far_[pos].id].next = pos;
    pos = parent;
  }
  far_[pos] = t;
  nodes_[t.id].next = pos;
}

void TimerWheel::farDown(uint32_t pos) {
  const Far t = far_[pos];
  const auto n = static_cast<uint32_t>(far_.size());
  for (;;) {
    uint32_t child = 2 * pos + 1;
    if (child >= n) break;
    if (child + 1 < n && far_[child + 1].due < far_[child].due) ++child;
    if (t.due <= far_[child].due) break;
    far_[pos] = far_[child];
    nodes_[far_[pos].id].next = pos;
    pos = child;
  }
  far_[pos] = t;
  nodes_[t.id].next = pos;
}

}  // namespace eng
