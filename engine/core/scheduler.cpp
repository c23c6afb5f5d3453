// Timed sequences (resumed when their wait is over), their frame pool, and delayed calls.
// A frame's pass takes the due entries from the timer heaps, the frame list and the request
// list, and resumes them in slot order, the order a walk over every entry would give. When an
// object's activity changed or a component was removed since the last full walk, the pass
// walks every entry instead, ending those whose owner has gone at their place in that order.
#include "engine/core/scheduler.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <exception>
#include <new>
#include <string>

#include "engine/core/engine.h"

namespace eng {

namespace {
constexpr double kTimeEpsilon = 1e-9;  // absorbs rounding in sums of frame times

// Sits before every coroutine frame: the pool it came from, or null for the heap.
struct alignas(16) FrameHeader {
  FramePool* pool;
};
static_assert(sizeof(FrameHeader) == FramePool::kHeader);
}  // namespace

// ---- Frame pool ----------------------------------------------------------------------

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
    char* chunk = static_cast<char*>(::operator new(block * count));
    chunks_.push_back(chunk);
    reserved_ += block * count;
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

// ---- Sequences -----------------------------------------------------------------------

void detail::WaitAwaiter::await_suspend(Sequence::Handle h) const noexcept {
  auto& p = h.promise();
  p.scheduler->suspend(p.slot, kind, amount, request);
}

Scheduler::~Scheduler() {
  for (auto& e : entries_)
    if (e.h) e.h.destroy();
}

double Scheduler::gameTime() const { return engine_.time().time; }
double Scheduler::realTime() const { return engine_.realtime(); }
uint64_t Scheduler::frame() const { return engine_.time().frameCount; }

Scheduler::Changes Scheduler::changes() const { return {engine_.versions().activity, removals_}; }

SequenceHandle Scheduler::start(Component& owner, Sequence s) {
  GameObject& o = owner.object();
  if (!owner.alive() || !o.activeInHierarchy() || o.destroyed()) return {};
  Sequence::Handle h = s.release();
  if (!h) return {};
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
    const size_t words = (entries_.size() + 63) / 64;
    if (words > marks_.size()) {
      marks_.resize(words);
      markSummary_.resize((words + 63) / 64);
    }
  }
  h.promise().scheduler = this;
  h.promise().slot = index;
  Entry& e = entries_[index];
  e.h = h;
  e.owner = &owner;
  e.object = &o;
  e.epoch = o.activationEpoch();
  e.wait = WaitKind::None;
  e.where = Where::None;
  e.running = false;
  e.stopRequested = false;
  ++alive_;
  const SequenceHandle handle{index, e.generation};
  resume(index);
  return handle;
}

void Scheduler::suspend(uint32_t slot, WaitKind kind, double amount, const Request* request) noexcept {
  Entry& e = entries_[slot];
  e.wait = kind;
  e.notBeforeFrame = frame() + 1;
  e.request = request;
  if (kind == WaitKind::GameSeconds) e.until = gameTime() + amount;
  else if (kind == WaitKind::RealSeconds) e.until = realTime() + amount;
  file(slot);
}

void Scheduler::resume(uint32_t index) {
  Sequence::Handle h = entries_[index].h;
  entries_[index].running = true;
  h.resume();
  Entry& e = entries_[index];  // the table may have grown during the resume
  e.running = false;
  if (h.done() || e.stopRequested) {
    if (h.promise().error) {
      try {
        std::rethrow_exception(h.promise().error);
      } catch (const std::exception& ex) {
        engine_.log().error(std::string("timed sequence ended by an exception: ") + ex.what());
      } catch (...) {
        engine_.log().error("timed sequence ended by an exception");
      }
    }
    finish(index);
  }
}

void Scheduler::finish(uint32_t index) {
  unmark(index);
  unfile(index);
  Entry& e = entries_[index];
  Sequence::Handle h = e.h;
  e.h = {};
  e.owner.reset();
  e.object.reset();
  e.request = nullptr;
  if (++e.generation == 0) e.generation = 1;
  free_.push_back(index);
  --alive_;
  h.destroy();
}

void Scheduler::stop(SequenceHandle handle) {
  if (!handle || handle.index >= entries_.size()) return;
  Entry& e = entries_[handle.index];
  if (e.generation != handle.generation || !e.h) return;
  if (e.running) e.stopRequested = true;
  else finish(handle.index);
}

void Scheduler::stopAll(const Component& owner) {
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.h || e.owner.get() != &owner) continue;
    if (e.running) e.stopRequested = true;
    else finish(i);
  }
}

bool Scheduler::ownerGone(const Entry& e) const {
  const GameObject* o = e.object.get();
  return !e.owner.get() || !o || !o->activeInHierarchy() || o->activationEpoch() != e.epoch;
}

bool Scheduler::dueAt(const Entry& e, uint64_t now, double game, double real) const {
  if (now < e.notBeforeFrame) return false;
  switch (e.wait) {
    case WaitKind::GameSeconds: return game >= e.until - kTimeEpsilon;
    case WaitKind::RealSeconds: return real >= e.until - kTimeEpsilon;
    case WaitKind::Request: return !e.request || e.request->isDone();
    case WaitKind::Frame:
    case WaitKind::None: return true;
  }
  return true;
}

void Scheduler::resumeDue() {
  const uint64_t now = frame();
  const double game = gameTime(), real = realTime();
  const auto end = static_cast<uint32_t>(entries_.size());
  if (changes() != seen_) {
    const Changes before = changes();
    scan(0, end, now, game, real);
    seen_ = before;  // what changed during the walk is looked at by the next one
    return;
  }

  // Nothing has gone since the last full walk: only the due entries need a look.
  // A timed wait that is over but began this very frame moves to the frame list.
  auto takeTimers = [&](std::vector<Timer>& heap, double clock) {
    while (!heap.empty() && clock >= heap[0].until - kTimeEpsilon) {
      const uint32_t slot = heap[0].slot;
      heapErase(heap, 0);
      Entry& e = entries_[slot];
      if (e.notBeforeFrame <= now) {
        e.where = Where::None;
        mark(slot);
      } else {
        e.where = Where::FrameList;
        listPush(frameList_, slot);
      }
    }
  };
  takeTimers(gameHeap_, game);
  takeTimers(realHeap_, real);
  size_t kept = 0;
  for (const uint32_t slot : frameList_) {
    Entry& e = entries_[slot];
    if (e.notBeforeFrame <= now) {
      e.where = Where::None;
      mark(slot);
    } else {
      e.pos = static_cast<uint32_t>(kept);
      frameList_[kept++] = slot;
    }
  }
  frameList_.resize(kept);
  for (const uint32_t slot : requestList_)
    if (entries_[slot].notBeforeFrame <= now) mark(slot);

  uint32_t slot;
  while (takeLowest(slot)) {
    const Entry& e = entries_[slot];
    if (e.wait == WaitKind::Request && e.request && !e.request->isDone()) continue;
    unfile(slot);
    resume(slot);
    if (changes() != seen_) {
      // Something may have gone: the rest of the pass walks every entry after this one.
      clearMarks();
      scan(slot + 1, end, now, game, real);
      return;
    }
  }
}

void Scheduler::scan(uint32_t from, uint32_t end, uint64_t now, double game, double real) {
  for (uint32_t i = from; i < end; ++i) {
    Entry& e = entries_[i];
    if (!e.h || e.running) continue;
    if (ownerGone(e)) {
      finish(i);
      continue;
    }
    if (!dueAt(e, now, game, real)) continue;
    unfile(i);
    resume(i);
  }
}

void Scheduler::sweep() {
  if (changes() == seen_) return;  // nothing can have gone since the last full walk
  const Changes before = changes();
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.h && !e.running && ownerGone(e)) finish(i);
  }
  seen_ = before;
}

// ---- Where waits are filed -------------------------------------------------------------

void Scheduler::file(uint32_t slot) {
  switch (entries_[slot].wait) {
    case WaitKind::GameSeconds:
      entries_[slot].where = Where::GameHeap;
      heapPush(gameHeap_, slot);
      break;
    case WaitKind::RealSeconds:
      entries_[slot].where = Where::RealHeap;
      heapPush(realHeap_, slot);
      break;
    case WaitKind::Frame:
    case WaitKind::None:
      entries_[slot].where = Where::FrameList;
      listPush(frameList_, slot);
      break;
    case WaitKind::Request:
      entries_[slot].where = Where::RequestList;
      listPush(requestList_, slot);
      break;
  }
}

void Scheduler::unfile(uint32_t slot) {
  Entry& e = entries_[slot];
  switch (e.where) {
    case Where::None: return;
    case Where::GameHeap: heapErase(gameHeap_, e.pos); break;
    case Where::RealHeap: heapErase(realHeap_, e.pos); break;
    case Where::FrameList: listErase(frameList_, e.pos); break;
    case Where::RequestList: listErase(requestList_, e.pos); break;
  }
  e.where = Where::None;
}

void Scheduler::heapPush(std::vector<Timer>& heap, uint32_t slot) {
  heap.push_back({entries_[slot].until, slot});
  siftUp(heap, static_cast<uint32_t>(heap.size() - 1));
}

void Scheduler::heapErase(std::vector<Timer>& heap, uint32_t pos) {
  const Timer last = heap.back();
  heap.pop_back();
  if (pos >= heap.size()) return;
  heap[pos] = last;
  entries_[last.slot].pos = pos;
  siftUp(heap, pos);
  if (heap[pos].slot == last.slot) siftDown(heap, pos);
}

void Scheduler::siftUp(std::vector<Timer>& heap, uint32_t pos) {
  const Timer t = heap[pos];
  while (pos > 0) {
    const uint32_t parent = (pos - 1) / 2;
    if (heap[parent].until <= t.until) break;
    heap[pos] = heap[parent];
    entries_[heap[pos].slot].pos = pos;
    pos = parent;
  }
  heap[pos] = t;
  entries_[t.slot].pos = pos;
}

void Scheduler::siftDown(std::vector<Timer>& heap, uint32_t pos) {
  const Timer t = heap[pos];
  const auto n = static_cast<uint32_t>(heap.size());
  for (;;) {
    uint32_t child = 2 * pos + 1;
    if (child >= n) break;
    if (child + 1 < n && heap[child + 1].until < heap[child].until) ++child;
    if (t.until <= heap[child].until) break;
    heap[pos] = heap[child];
    entries_[heap[pos].slot].pos = pos;
    pos = child;
  }
  heap[pos] = t;
  entries_[t.slot].pos = pos;
}

void Scheduler::listPush(std::vector<uint32_t>& list, uint32_t slot) {
  entries_[slot].pos = static_cast<uint32_t>(list.size());
  list.push_back(slot);
}

void Scheduler::listErase(std::vector<uint32_t>& list, uint32_t pos) {
  const uint32_t moved = list.back();
  list[pos] = moved;
  entries_[moved].pos = pos;
  list.pop_back();
}

// ---- The due set ----------------------------------------------------------------------

void Scheduler::mark(uint32_t slot) {
  const uint32_t word = slot >> 6;
  marks_[word] |= uint64_t{1} << (slot & 63);
  markSummary_[word >> 6] |= uint64_t{1} << (word & 63);
  markCursor_ = std::min(markCursor_, word >> 6);
}

void Scheduler::unmark(uint32_t slot) {
  const uint32_t word = slot >> 6;
  uint64_t& w = marks_[word];
  const uint64_t bit = uint64_t{1} << (slot & 63);
  if (!(w & bit)) return;
  w &= ~bit;
  if (!w) markSummary_[word >> 6] &= ~(uint64_t{1} << (word & 63));
}

bool Scheduler::takeLowest(uint32_t& slot) {
  const auto n = static_cast<uint32_t>(markSummary_.size());
  for (uint32_t s = markCursor_; s < n; ++s) {
    if (!markSummary_[s]) continue;
    markCursor_ = s;
    const uint32_t word = s * 64 + static_cast<uint32_t>(std::countr_zero(markSummary_[s]));
    uint64_t& w = marks_[word];
    slot = word * 64 + static_cast<uint32_t>(std::countr_zero(w));
    w &= w - 1;
    if (!w) markSummary_[s] &= ~(uint64_t{1} << (word & 63));
    return true;
  }
  markCursor_ = n;
  return false;
}

void Scheduler::clearMarks() {
  std::fill(marks_.begin(), marks_.end(), 0);
  std::fill(markSummary_.begin(), markSummary_.end(), 0);
  markCursor_ = static_cast<uint32_t>(markSummary_.size());
}

// ---- Delayed calls -----------------------------------------------------------------

bool Invoker::matches(const Call& call, const Component& c, std::string_view op) const {
  return call.order != 0 && call.target.get() == &c && (op.empty() || call.op->name == op);
}

void Invoker::add(Component& c, std::string_view op, double delay, double rate) {
  const OpInfo* info = c.type().findOp(op);
  if (!info) {
    engine_.log().error("invoke: " + c.type().name + " has no operation \"" + std::string(op) + "\"");
    return;
  }
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<uint32_t>(calls_.size());
    calls_.emplace_back();
  }
  Call& call = calls_[slot];
  call.target = &c;
  call.op = info;
  call.due = engine_.time().time + delay;
  call.rate = rate > 0 ? rate : -1;
  call.order = nextOrder_++;
  push(slot);
}

void Invoker::cancel(const Component& c, std::string_view op) {
  for (uint32_t i = 0; i < calls_.size(); ++i)
    if (matches(calls_[i], c, op)) release(i);
}

bool Invoker::pending(const Component& c, std::string_view op) const {
  for (const auto& call : calls_)
    if (matches(call, c, op)) return true;
  return false;
}

void Invoker::release(uint32_t slot) {
  Call& call = calls_[slot];
  if (call.heapPos != kNotFiled) erase(call.heapPos);
  call.target.reset();
  call.order = 0;
  free_.push_back(slot);
}

void Invoker::runDue() {
  const double now = engine_.time().time;
  again_.clear();
  // Rounds: a call added by a call of this pass and already due runs in this pass too, after
  // every call that was there before it (the order of adding).
  for (;;) {
    ready_.clear();
    while (!heap_.empty() && now >= heap_[0].due - kTimeEpsilon) {
      const uint32_t slot = heap_[0].slot;
      erase(0);
      ready_.push_back({calls_[slot].order, slot});
    }
    if (ready_.empty()) break;
    std::sort(ready_.begin(), ready_.end(), [](const Ready& a, const Ready& b) { return a.order < b.order; });
    for (size_t i = 0; i < ready_.size(); ++i) {
      const Ready r = ready_[i];
      Call& call = calls_[r.slot];
      if (call.order != r.order) continue;  // cancelled by an earlier call of this pass
      Component* c = call.target.get();
      if (!c) {
        release(r.slot);
        continue;
      }
      const OpInfo* op = call.op;
      if (call.rate > 0) {
        call.due += call.rate;
        again_.push_back(r);  // filed again after the pass: once a pass at most
      } else {
        release(r.slot);
      }
      op->call(*c, Arg());  // may add or cancel calls: nothing of `call` is used after this
    }
  }
  for (const Ready& r : again_)
    if (calls_[r.slot].order == r.order) push(r.slot);
  again_.clear();
}

void Invoker::push(uint32_t slot) {
  heap_.push_back({calls_[slot].due, slot});
  siftUp(static_cast<uint32_t>(heap_.size() - 1));
}

void Invoker::erase(uint32_t pos) {
  calls_[heap_[pos].slot].heapPos = kNotFiled;
  const Timer last = heap_.back();
  heap_.pop_back();
  if (pos >= heap_.size()) return;
  heap_[pos] = last;
  calls_[last.slot].heapPos = pos;
  siftUp(pos);
  if (heap_[pos].slot == last.slot) siftDown(pos);
}

void Invoker::siftUp(uint32_t pos) {
  const Timer t = heap_[pos];
  while (pos > 0) {
    const uint32_t parent = (pos - 1) / 2;
    if (heap_[parent].due <= t.due) break;
    heap_[pos] = heap_[parent];
    calls_[heap_[pos].slot].heapPos = pos;
    pos = parent;
  }
  heap_[pos] = t;
  calls_[t.slot].heapPos = pos;
}

void Invoker::siftDown(uint32_t pos) {
  const Timer t = heap_[pos];
  const auto n = static_cast<uint32_t>(heap_.size());
  for (;;) {
    uint32_t child = 2 * pos + 1;
    if (child >= n) break;
    if (child + 1 < n && heap_[child + 1].due < heap_[child].due) ++child;
    if (t.due <= heap_[child].due) break;
    heap_[pos] = heap_[child];
    calls_[heap_[pos].slot].heapPos = pos;
    pos = child;
  }
  heap_[pos] = t;
  calls_[t.slot].heapPos = pos;
}

}  // namespace eng
