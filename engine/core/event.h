// Events: an ordered list of calls (target object, optional component type, operation,
// optional constant argument) set in scenes, plus listeners that code adds.
// Invoking makes the calls in order, then runs the listeners. A call's target is either an
// object of the event's own scene, resolved at load, or a path looked up each time the event
// runs, across every loaded scene and the kept objects (for objects that outlive scenes).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/registry.h"

namespace eng {

struct EventCall {
  Ref<GameObject> target;  ///< Resolved at load; empty for a call by `find`.
  std::string component;  ///< Only components of this type; empty: every component with the operation.
  std::string op;
  Arg arg;
  std::string find;          ///< A path looked up when the call runs; every live match is called.
  Engine* engine = nullptr;  ///< Where `find` looks.
};

class Event {
 public:
  std::vector<EventCall> calls;

  Event() = default;
  // Copies the calls and the listeners, never the state of a running invoke.
  // The copy for invokes is made here too, with the load, so a first invoke allocates nothing.
  Event(const Event& o) : calls(o.calls), copy_(o.calls) { o.listenersInto(listeners_); }
  Event& operator=(const Event& o);

  /// Makes the calls and runs the listeners as they were when it began: calls and listeners
  /// added or removed meanwhile take effect from the next invoke.
  void invoke() const;
  void addListener(std::function<void()> fn);
  void removeAllListeners();
  size_t listenerCount() const;

 private:
  // While an invoke runs the listeners, the list is not touched (a listener may be the one
  // running): additions wait in `added_`, a removal of all in `cleared_`.
  void settle() const;
  void listenersInto(std::vector<std::function<void()>>& out) const;
  mutable std::vector<std::function<void()>> listeners_;
  mutable std::vector<std::function<void()>> added_;
  mutable bool cleared_ = false;
  mutable int running_ = 0;
  mutable std::vector<EventCall> copy_;  // the calls of the running invoke
  mutable bool copying_ = false;
  friend struct FieldTraits<Event>;
};

}  // namespace eng
