// Events: an ordered list of calls (target object, optional component type, operation,
// optional constant argument) set in scenes, plus listeners that code adds.
// Invoking makes the calls in order, then runs the listeners.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/object.h"

namespace eng {

struct EventCall {
  Ref<GameObject> target;
  std::string component;  ///< Only components of this type; empty: every component with the operation.
  std::string op;
  Arg arg;
};

class Event {
 public:
  std::vector<EventCall> calls;

  void invoke() const;
  void addListener(std::function<void()> fn) { listeners_.push_back(std::move(fn)); }
  void removeAllListeners() { listeners_.clear(); }
  size_t listenerCount() const { return listeners_.size(); }

 private:
  std::vector<std::function<void()>> listeners_;
};

/// Events are written as [{"target": path, "component": type, "op": name, "arg": value}, ...].
template <>
struct FieldTraits<Event> {
  static const char* name() { return "event"; }
  static Json toJson(const Event& e, const FieldContext& ctx);
  static std::string fromJson(Event& e, const Json& j, const FieldContext& ctx);
  static void remap(Event& e, const FieldContext& ctx) {
    for (auto& c : e.calls) c.target = ctx.mapped(c.target.get());
  }
};

}  // namespace eng
