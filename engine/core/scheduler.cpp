// Timed sequences (resumed when their wait is over) and delayed calls, in game time.
#include "engine/core/scheduler.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/core/engine.h"

namespace eng {

namespace {
constexpr double kTimeEpsilon = 1e-9;  // absorbs rounding in sums of frame times
}  // namespace

void detail::WaitAwaiter::await_suspend(Sequence::Handle h) const noexcept {
  auto& p = h.promise();
  p.wait = kind;
  p.notBeforeFrame = p.scheduler->frame() + 1;
  p.request = request;
  if (kind == WaitKind::GameSeconds) p.until = p.scheduler->gameTime() + amount;
  else if (kind == WaitKind::RealSeconds) p.until = p.scheduler->realTime() + amount;
}

Scheduler::~Scheduler() {
  for (auto& e : entries_)
    if (e.h) e.h.destroy();
}

double Scheduler::gameTime() const { return engine_.time().time; }
double Scheduler::realTime() const { return engine_.realtime(); }
uint64_t Scheduler::frame() const { return engine_.time().frameCount; }

SequenceHandle Scheduler::start(Component& owner, Sequence s) {
  GameObject& o = owner.object();
  if (!owner.alive() || !o.activeInHierarchy() || o.destroyed()) return {};
  Sequence::Handle h = s.release();
  if (!h) return {};
  h.promise().scheduler = this;
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  Entry& e = entries_[index];
  e.h = h;
  e.owner = &owner;
  e.object = &o;
  e.epoch = o.activationEpoch();
  e.running = false;
  e.stopRequested = false;
  ++alive_;
  const SequenceHandle handle{index, e.generation};
  resume(index);
  return handle;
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
  Entry& e = entries_[index];
  Sequence::Handle h = e.h;
  e.h = {};
  e.owner.reset();
  e.object.reset();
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

void Scheduler::resumeDue() {
  const uint64_t now = frame();
  const double game = gameTime(), real = realTime();
  const auto n = static_cast<uint32_t>(entries_.size());
  for (uint32_t i = 0; i < n; ++i) {
    Entry& e = entries_[i];
    if (!e.h || e.running) continue;
    if (ownerGone(e)) {
      finish(i);
      continue;
    }
    const auto& p = e.h.promise();
    if (now < p.notBeforeFrame) continue;
    bool due = false;
    switch (p.wait) {
      case WaitKind::GameSeconds: due = game >= p.until - kTimeEpsilon; break;
      case WaitKind::RealSeconds: due = real >= p.until - kTimeEpsilon; break;
      case WaitKind::Frame: due = true; break;
      case WaitKind::Request: due = !p.request || p.request->isDone(); break;
      case WaitKind::None: due = true; break;
    }
    if (due) resume(i);
  }
}

void Scheduler::sweep() {
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.h && !e.running && ownerGone(e)) finish(i);
  }
}

// ---- Delayed calls -----------------------------------------------------------------

void Invoker::add(Component& c, std::string_view op, double delay, double rate) {
  const OpInfo* info = c.type().findOp(op);
  if (!info) {
    engine_.log().error("invoke: " + c.type().name + " has no operation \"" + std::string(op) + "\"");
    return;
  }
  calls_.push_back({&c, info, engine_.time().time + delay, rate > 0 ? rate : -1});
}

void Invoker::cancel(const Component& c, std::string_view op) {
  for (auto& call : calls_)
    if (call.target.get() == &c && (op.empty() || call.op->name == op)) call.cancelled = true;
}

bool Invoker::pending(const Component& c, std::string_view op) const {
  for (const auto& call : calls_)
    if (!call.cancelled && call.target.get() == &c && (op.empty() || call.op->name == op)) return true;
  return false;
}

void Invoker::runDue() {
  const double now = engine_.time().time;
  bool any = false;
  for (size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].cancelled) {
      any = true;
      continue;
    }
    Component* c = calls_[i].target.get();
    if (!c) {
      calls_[i].cancelled = true;
      any = true;
      continue;
    }
    if (now < calls_[i].due - kTimeEpsilon) continue;
    const OpInfo* op = calls_[i].op;
    if (calls_[i].rate > 0) {
      calls_[i].due += calls_[i].rate;
    } else {
      calls_[i].cancelled = true;
      any = true;
    }
    op->call(*c, Arg());  // may add calls: nothing of calls_[i] is used after this
  }
  if (any) std::erase_if(calls_, [](const Call& c) { return c.cancelled; });
}

}  // namespace eng
