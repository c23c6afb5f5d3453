// The scheduler of one engine: timed sequences and their waits, delayed and repeating calls.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/sequence.h"

namespace eng {

class Engine;
struct OpInfo;

/// Runs the timed sequences of one engine. Entries live in a slot table; a frame's pass
/// resumes those whose wait is over, in slot order.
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
  size_t alive() const { return alive_; }

  // Used by the awaiters.
  double gameTime() const;
  double realTime() const;
  uint64_t frame() const;

 private:
  struct Entry {
    Sequence::Handle h;
    uint32_t generation = 1;
    Ref<Component> owner;
    Ref<GameObject> object;
    uint32_t epoch = 0;
    bool running = false;
    bool stopRequested = false;
  };
  bool ownerGone(const Entry& e) const;
  void finish(uint32_t index);
  void resume(uint32_t index);

  Engine& engine_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> free_;
  size_t alive_ = 0;
};

/// Delayed and repeating calls of components' operations, in game time.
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
    const OpInfo* op;
    double due;
    double rate;  // < 0: once
    bool cancelled = false;
  };
  Engine& engine_;
  std::vector<Call> calls_;
};

}  // namespace eng
