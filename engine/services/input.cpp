// Edges of buttons are collected between frames and published at the frame's start.
#include "engine/services/input.h"

#include <algorithm>

namespace eng {

// Scans the entries in turn and returns null for an unknown name; the pointer leads into the
// vector, so an add() that inserts can invalidate it.
template <class V>
V* Input::Named<V>::find(std::string_view name) {
  for (auto& [n, v] : items)
    if (n.size() == name.size() && n == name) return &v;
  return nullptr;
}

template <class V>
V& Input::Named<V>::add(std::string_view name) {
  if (V* v = find(name)) return *v;
  // Inserting at the lower bound keeps the list in name order without duplicates, as find() has
  // already ruled the name out.
  auto at = std::lower_bound(items.begin(), items.end(), name, [](const auto& item, std::string_view n) { return item.first < n; });
  return items.emplace(at, std::string(name), V{})->second;
}

float Input::axis(std::string_view name) const {
  const Axis* a = axes_.find(name);
  return a ? a->value : 0.0f;
}
bool Input::buttonDown(std::string_view name) const {
  const Button* b = buttons_.find(name);
  return b && b->down;
}
bool Input::buttonUp(std::string_view name) const {
  const Button* b = buttons_.find(name);
  return b && b->up;
}
bool Input::button(std::string_view name) const {
  const Button* b = buttons_.find(name);
  return b && b->held;
}

void Input::press(std::string_view name) {
  if (observer_) observer_("press", name, 0);
  Button& b = buttons_.add(name);
  b.pendingDown = true;
  b.pendingHeld = true;
}

void Input::release(std::string_view name) {
  Button* found = buttons_.find(name);
  if (!found) return;
  Button& b = *found;
  // A release only counts for a button that is or will be held.
  if (b.held || b.pendingDown) {
    if (observer_) observer_("release", name, 0);
    b.pendingUp = true;
    // pendingDown stays set, so a press and release between two frames publish down and up
    // together with held false.
    b.pendingHeld = false;
  }
}

void Input::setAxis(std::string_view name, float value) {
  value = std::clamp(value, -1.0f, 1.0f);
  Axis& a = axes_.add(name);
  // Compares with the latest value fed, not the published one: with 0 published and 0.5 pending,
  // feeding 0.5 again tells the observer nothing, while feeding 0 does.
  const float before = a.pending ? a.pendingValue : a.value;
  if (observer_ && before != value) observer_("axis", name, value);
  a.pendingValue = value;
  a.pending = true;
}

void Input::releaseAll() {
  for (auto& [name, b] : buttons_.items)
    if (b.held || b.pendingDown) {
      if (observer_) observer_("release", name, 0);
      b.pendingUp = true;
      b.pendingHeld = false;
    }
  for (auto& [name, a] : axes_.items)
    if (a.published) setAxis(name, 0.0f);
}

void Input::beginFrame() {
  for (auto& [name, b] : buttons_.items) {
    b.down = b.pendingDown;
    b.up = b.pendingUp;
    b.held = b.pendingHeld;
    // Clearing only the edges limits them to one frame; pendingHeld carries over, so a button
    // stays held until released.
    b.pendingDown = b.pendingUp = false;
  }
  for (auto& [name, a] : axes_.items)
    if (a.pending) {
      a.value = a.pendingValue;
      a.pending = false;
      a.published = true;
    }
}

}  // namespace eng
