// Timed sequences, resumed when their wait is over.
// A frame's pass takes the due entries from the timer wheels, the frame list and the request
// list, and resumes them in slot order, the order a walk over every entry would give. When an
// object's activity changed or a component was removed since the last full walk, the pass
// walks every entry instead, ending those whose owner has gone at their place in that order.
#include "engine/core/scheduler.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string>

#include "engine/core/engine.h"

namespace eng {

namespace {
constexpr double kTimeEpsilon = 1e-9;  // absorbs rounding in sums of frame times

using detail::FrameHeader;
}  // namespace

// ---- Sequences -----------------------------------------------------------------------

// Room for a level's sequences, so that starting one mid-level does not grow the tables.
Scheduler::Scheduler(Engine& e) : engine_(e) {
  constexpr size_t kRoom = 256;
  entries_.reserve(kRoom);
  cold_.reserve(kRoom);
  free_.reserve(kRoom);
  for (FrameList& fl : frameLists_) fl.items.reserve(kRoom);
  requestList_.reserve(kRoom);
  marks_.reserve(kRoom / 64);
  markSummary_.reserve(1);
}

Scheduler::~Scheduler() {
  for (auto& e : entries_)
    if (e.h) e.h.destroy();
}

double Scheduler::gameTime() const { return engine_.time().time; }
double Scheduler::realTime() const { return engine_.realtime(); }
uint64_t Scheduler::frame() const { return engine_.time().frameCount; }

Scheduler::Changes Scheduler::changes() const { return {engine_.versions().activity, removals_}; }

void Scheduler::logException() {
  try {
    throw;
  } catch (const std::exception& ex) {
    engine_.log().error(std::string("timed sequence ended by an exception: ") + ex.what());
  } catch (...) {
    engine_.log().error("timed sequence ended by an exception");
  }
}

inline void Scheduler::run(Sequence::Handle h) {
  try {
    h.resume();
  } catch (...) {
    logException();
  }
}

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
    cold_.emplace_back();
    const size_t words = (entries_.size() + 63) / 64;
    if (words > marks_.size()) {
      marks_.resize(words);
      markSummary_.resize((words + 63) / 64);
    }
  }
  Entry& e = entries_[index];
  e.h = h;
  e.wait = WaitKind::None;
  e.where = Where::None;
  Cold& c = cold_[index];
  c.owner = &owner;
  c.object = &o;
  c.epoch = o.activationEpoch();
  ++alive_;
  const SequenceHandle handle{index, e.generation};
  resume(index);
  return handle;
}

void Scheduler::resume(uint32_t index) {
  Sequence::Handle h = entries_[index].h;
  auto& p = h.promise();
  p.running = true;
  run(h);
  p.running = false;
  settle(index, h);
}

void Scheduler::settle(uint32_t index, Sequence::Handle h) {
  const auto& p = h.promise();
  if (h.done() || p.stopRequested) {
    finish(index);
    return;
  }
  Entry& e = entries_[index];  // the table may have grown during the resume
  const FrameHeader& header = detail::headerOf(h.address());
  e.wait = p.wait;
  e.notBeforeFrame = frame() + 1;
  if (p.wait == WaitKind::GameSeconds) e.until = gameTime() + header.amount;
  else if (p.wait == WaitKind::RealSeconds) e.until = realTime() + header.amount;
  else if (p.wait == WaitKind::Request) cold_[index].request = header.request;
  file(index);
}

void Scheduler::finish(uint32_t index) {
  if (marked_) unmark(index);  // marks live only within a pass
  unfile(index);
  Entry& e = entries_[index];
  Sequence::Handle h = e.h;
  e.h = {};  // the cold part of a free slot is only read again after a start has written it
  if (++e.generation == 0) e.generation = 1;
  free_.push_back(index);
  --alive_;
  h.destroy();
}

void Scheduler::stop(SequenceHandle handle) {
  if (!handle || handle.index >= entries_.size()) return;
  Entry& e = entries_[handle.index];
  if (e.generation != handle.generation || !e.h) return;
  if (e.h.promise().running) e.h.promise().stopRequested = true;
  else finish(handle.index);
}

bool Scheduler::running(SequenceHandle handle) const {
  if (!handle || handle.index >= entries_.size()) return false;
  const Entry& e = entries_[handle.index];
  if (e.generation != handle.generation || !e.h || e.h.promise().stopRequested) return false;
  const Cold& c = cold_[handle.index];
  const Component* owner = c.owner.get();
  const GameObject* o = c.object.get();
  return owner && owner->alive() && o && !o->destroyed() && o->activeInHierarchy() && c.epoch == o->activationEpoch();
}

void Scheduler::stopAll(const Component& owner) {
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.h || cold_[i].owner.get() != &owner) continue;
    if (e.h.promise().running) e.h.promise().stopRequested = true;
    else finish(i);
  }
}

bool Scheduler::ownerGone(uint32_t slot) const {
  const Cold& c = cold_[slot];
  const GameObject* o = c.object.get();
  return !c.owner.get() || !o || !o->activeInHierarchy() || o->activationEpoch() != c.epoch;
}

bool Scheduler::dueAt(uint32_t slot, uint64_t now, double game, double real) const {
  const Entry& e = entries_[slot];
  if (e.where == Where::FrameList) {
    const auto& p = e.h.promise();
    return frameLists_[p.list].items[p.pos].stamp != static_cast<uint32_t>(now);
  }
  if (now < e.notBeforeFrame) return false;
  switch (e.wait) {
    case WaitKind::GameSeconds: return game >= e.until - kTimeEpsilon;
    case WaitKind::RealSeconds: return real >= e.until - kTimeEpsilon;
    case WaitKind::Request: return !cold_[slot].request || cold_[slot].request->isDone();
    case WaitKind::Frame:
    case WaitKind::None: return true;
  }
  return true;
}

struct Scheduler::Pass {
  FrameList& walked;  // the frame waits of earlier frames, in slot order
  uint32_t end;       // entries at the pass's start
  uint64_t now;
  double game, real;
};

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

  // Nothing has gone since the last full walk: only the due entries need a look. Frame waits
  // of earlier frames are walked in slot order from their list; the timed and request waits
  // that are due are marked in the due set and merged into that walk by slot.
  const uint8_t walked = pending_;
  pending_ ^= 1;
  FrameList& fresh = frameLists_[pending_];
  fresh.items.clear();
  fresh.sorted = true;
  FrameList& fl = frameLists_[walked];
  if (!fl.sorted) sortFrameList(fl, walked);

  markDue(now, game, real);
  walkFrameWaits(Pass{fl, end, now, game, real}, fresh);
}

// Marks the due timed and request waits in the due set.
void Scheduler::markDue(uint64_t now, double game, double real) {
  // A timed wait that is over but began this very frame moves to the frame list.
  auto take = [&](uint32_t slot) {
    Entry& e = entries_[slot];
    if (e.notBeforeFrame <= now) {
      e.where = Where::None;
      mark(slot);
    } else {
      e.where = Where::FrameList;
      pushFrame(slot);
    }
  };
  gameWheel_.takeDue(game, take);
  realWheel_.takeDue(real, take);
  for (const uint32_t slot : requestList_)
    if (entries_[slot].notBeforeFrame <= now) mark(slot);
}

// After a resume that changed activity the rest of the pass walks every entry after `slot`;
// the frame waits not reached yet go back to the list being filled first.
void Scheduler::bail(const Pass& pass, size_t from, uint32_t slot) {
  FrameList& fl = pass.walked;
  for (size_t j = from; j < fl.items.size(); ++j)
    if (fl.items[j].frame) pushItem(fl.items[j]);
  fl.items.clear();
  clearMarks();
  scan(slot + 1, pass.end, pass.now, pass.game, pass.real);
}

// Resumes the marked slots below `limit`; false when the pass went on as a full walk.
bool Scheduler::resumeMarked(const Pass& pass, uint32_t limit, size_t from) {
  while (marked_) {
    const uint32_t slot = lowestMark();
    if (slot >= limit) break;
    unmark(slot);
    const Entry& e = entries_[slot];
    if (e.wait == WaitKind::Request && cold_[slot].request && !cold_[slot].request->isDone()) continue;
    unfile(slot);
    resume(slot);
    if (changes() != seen_) {
      bail(pass, from, slot);
      return false;
    }
  }
  return true;
}

void Scheduler::walkFrameWaits(const Pass& pass, FrameList& fresh) {
  // The frame waits: resumed straight from the list. One that waits a frame again is written
  // at once into the list being filled, which is sized for the whole walk beforehand and written
  // through a cursor; any other outcome takes the general way through the entry. Frame waits
  // filed from inside a resume go to the side list, which joins the filled list whenever the
  // cursor is written back. The walk's slots rise, so the order of the filled list is checked
  // only where a stretch written through the cursor meets what came before it.
  // Nothing files into the walked list during the pass, so its items stay where they are.
  const auto stamp = static_cast<uint32_t>(pass.now);
  const uint8_t filling = pending_;
  const FrameItem* const items = pass.walked.items.data();
  const FrameItem* const stop = items + pass.walked.items.size();
  FrameItem* base = nullptr;
  FrameItem* out = nullptr;
  size_t first = 0;  // where the stretch written through the cursor begins
  // Gives the filled list room for the items from `from` on, to be written through the cursor.
  auto open = [&](const FrameItem* from) {
    first = fresh.items.size();
    fresh.items.resize(first + static_cast<size_t>(stop - from));
    base = fresh.items.data();
    out = base + first;
    pending_ = kSide;
  };
  // Writes the cursor back and files what the side list took.
  auto close = [&] {
    const auto n = static_cast<size_t>(out - base);
    fresh.items.resize(n);
    if (n > first) {
      if (first > 0 && base[first].slot < fresh.last) fresh.sorted = false;
      fresh.last = base[n - 1].slot;
    }
    pending_ = filling;
    FrameList& side = frameLists_[kSide];
    for (const FrameItem& item : side.items)
      if (item.frame) pushItem(item);
    side.items.clear();
  };
  const uint64_t& activity = engine_.versions().activity;
  const Changes seen = seen_;
  bool anyMarked = marked_ != 0;  // nothing marks during the walk, so this only turns false
  open(items);
  for (const FrameItem* it = items; it != stop; ++it) {
    void* const frame = it->frame;
    if (!frame) continue;
    if (anyMarked) [[unlikely]] {
      close();
      if (!resumeMarked(pass, it->slot, static_cast<size_t>(it - items))) return;
      anyMarked = marked_ != 0;
      open(it);
      if (!it->frame) continue;  // ended by a marked one just resumed
    }
    const auto h = Sequence::Handle::from_address(frame);
    auto& p = h.promise();
    // The item is left as it is: nothing unfiles a running entry, and the pass never looks back.
    if (it->stamp != stamp) [[likely]] {  // else it began this frame, before the pass
      p.running = true;
      run(h);
      p.running = false;
      // An ended sequence has no wait left, so this also says it is not done.
      if (p.wait != WaitKind::Frame || p.stopRequested) [[unlikely]] {
        entries_[it->slot].where = Where::None;
        settle(it->slot, h);
        if (activity != seen.activity || removals_ != seen.removals) {
          close();
          bail(pass, static_cast<size_t>(it - items) + 1, it->slot);
          return;
        }
        continue;
      }
    }
    p.list = filling;
    p.pos = static_cast<uint32_t>(out - base);
    *out++ = FrameItem(frame, it->slot, stamp);
    if (activity != seen.activity || removals_ != seen.removals) [[unlikely]] {
      close();
      bail(pass, static_cast<size_t>(it - items) + 1, it->slot);
      return;
    }
  }
  close();
  pass.walked.items.clear();
  resumeMarked(pass, kDead, 0);
}

void Scheduler::scan(uint32_t from, uint32_t end, uint64_t now, double game, double real) {
  for (uint32_t i = from; i < end; ++i) {
    Entry& e = entries_[i];
    if (!e.h || e.h.promise().running) continue;
    if (ownerGone(i)) {
      finish(i);
      continue;
    }
    if (!dueAt(i, now, game, real)) continue;
    unfile(i);
    resume(i);
  }
}

void Scheduler::sweep() {
  if (changes() == seen_) return;  // nothing can have gone since the last full walk
  const Changes before = changes();
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.h && !e.h.promise().running && ownerGone(i)) finish(i);
  }
  seen_ = before;
}

// ---- Where waits are filed -------------------------------------------------------------

void Scheduler::file(uint32_t slot) {
  Entry& e = entries_[slot];
  switch (e.wait) {
    case WaitKind::GameSeconds:
      e.where = Where::GameWheel;
      gameWheel_.add(slot, e.until);
      break;
    case WaitKind::RealSeconds:
      e.where = Where::RealWheel;
      realWheel_.add(slot, e.until);
      break;
    case WaitKind::Frame:
    case WaitKind::None:
      e.where = Where::FrameList;
      pushFrame(slot);
      break;
    case WaitKind::Request:
      e.where = Where::RequestList;
      listPush(requestList_, slot);
      break;
  }
}

void Scheduler::unfile(uint32_t slot) {
  Entry& e = entries_[slot];
  switch (e.where) {
    case Where::None: return;
    case Where::GameWheel: gameWheel_.remove(slot); break;
    case Where::RealWheel: realWheel_.remove(slot); break;
    case Where::FrameList: {
      const auto& p = e.h.promise();
      frameLists_[p.list].items[p.pos].frame = nullptr;
      break;
    }
    case Where::RequestList: listErase(requestList_, e.pos); break;
  }
  e.where = Where::None;
}

void Scheduler::pushFrame(uint32_t slot) {
  pushItem({entries_[slot].h.address(), slot, static_cast<uint32_t>(frame())});
}

void Scheduler::pushItem(const FrameItem& item) {
  FrameList& fl = frameLists_[pending_];
  if (!fl.items.empty() && item.slot < fl.last) fl.sorted = false;
  fl.last = item.slot;
  auto& p = Sequence::Handle::from_address(item.frame).promise();
  p.list = pending_;
  p.pos = static_cast<uint32_t>(fl.items.size());
  fl.items.push_back(item);
}

void Scheduler::sortFrameList(FrameList& fl, uint8_t which) {
  std::erase_if(fl.items, [](const FrameItem& item) { return !item.frame; });
  std::sort(fl.items.begin(), fl.items.end(), [](const FrameItem& a, const FrameItem& b) { return a.slot < b.slot; });
  for (uint32_t i = 0; i < fl.items.size(); ++i) {
    auto& p = Sequence::Handle::from_address(fl.items[i].frame).promise();
    p.list = which;
    p.pos = i;
  }
  fl.sorted = true;
  if (!fl.items.empty()) fl.last = fl.items.back().slot;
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
  const uint64_t bit = uint64_t{1} << (slot & 63);
  if (marks_[word] & bit) return;
  marks_[word] |= bit;
  markSummary_[word >> 6] |= uint64_t{1} << (word & 63);
  markCursor_ = std::min(markCursor_, word >> 6);
  ++marked_;
}

void Scheduler::unmark(uint32_t slot) {
  const uint32_t word = slot >> 6;
  uint64_t& w = marks_[word];
  const uint64_t bit = uint64_t{1} << (slot & 63);
  if (!(w & bit)) return;
  w &= ~bit;
  --marked_;
  if (!w) markSummary_[word >> 6] &= ~(uint64_t{1} << (word & 63));
}

uint32_t Scheduler::lowestMark() {
  const auto n = static_cast<uint32_t>(markSummary_.size());
  for (uint32_t s = markCursor_; s < n; ++s) {
    if (!markSummary_[s]) continue;
    markCursor_ = s;
    const uint32_t word = s * 64 + static_cast<uint32_t>(std::countr_zero(markSummary_[s]));
    return word * 64 + static_cast<uint32_t>(std::countr_zero(marks_[word]));
  }
  markCursor_ = n;
  return kDead;
}

void Scheduler::clearMarks() {
  std::fill(marks_.begin(), marks_.end(), 0);
  std::fill(markSummary_.begin(), markSummary_.end(), 0);
  markCursor_ = static_cast<uint32_t>(markSummary_.size());
  marked_ = 0;
}

}  // namespace eng
