// Delayed and repeating calls: added by operation name, filed in a timer wheel by due time, run
// in the order they were added.
#include "engine/core/invoker.h"

#include <algorithm>
#include <cassert>

#include "engine/core/engine.h"

namespace eng {


bool Invoker::matches(const Call& call, const Component& c, std::string_view op) const {
  return call.order != 0 && call.target.get() == &c && (op.empty() || call.op->name == op);
}

void Invoker::add(Component& c, std::string_view op, double delay, double rate) {
  const OpInfo* info = c.type().findOp(op);
  if (!info) {
    engine_.log().error("invoke: " + c.type().name + " has no operation " + eng::quoted(op));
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
  wheel_.add(slot, call.due);
}

void Invoker::cancel(const Component& c, std::string_view op) {
  for (uint32_t i = 0; i < calls_.size(); ++i)
    if (matches(calls_[i], c, op)) release(i);
}

// Room for a level's delayed calls, so that adding one mid-level does not grow the lists.
Invoker::Invoker(Engine& e) : engine_(e) {
  constexpr size_t kRoom = 64;
  calls_.reserve(kRoom);
  free_.reserve(kRoom);
  ready_.reserve(kRoom);
  again_.reserve(kRoom);
}

bool Invoker::pending(const Component& c, std::string_view op) const {
  for (const auto& call : calls_)
    if (matches(call, c, op)) return true;
  return false;
}

void Invoker::release(uint32_t slot) {
  Call& call = calls_[slot];
  if (wheel_.filed(slot)) wheel_.remove(slot);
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
    wheel_.takeDue(now, [&](uint32_t slot) { ready_.push_back({calls_[slot].order, slot}); });
    if (ready_.empty()) break;
    auto byOrder = [](const Ready& a, const Ready& b) { return a.order < b.order; };
    if (!std::is_sorted(ready_.begin(), ready_.end(), byOrder)) std::sort(ready_.begin(), ready_.end(), byOrder);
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
    if (calls_[r.slot].order == r.order) wheel_.add(r.slot, calls_[r.slot].due);
  again_.clear();
}

}  // namespace eng
