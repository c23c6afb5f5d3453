// Edges of buttons are collected between frames and published at the frame's start.
#include "engine/services/input.h"

#include <algorithm>

namespace eng {

// Keeps named axes and buttons in two layers: feeding calls write pending values, and beginFrame
// copies them into the ones the queries read. State therefore stays constant between two
// beginFrame calls. Names never fed read as zero or false.
float Input::axis(std::string_view name) const {
  auto it = axes_.find(name);
  return it == axes_.end() ? 0.0f : it->second.value;
}
bool Input::buttonDown(std::string_view name) const {
  auto it = buttons_.find(name);
  return it != buttons_.end() && it->second.down;
}
bool Input::buttonUp(std::string_view name) const {
  auto it = buttons_.find(name);
  return it != buttons_.end() && it->second.up;
}
bool Input::button(std::string_view name) const {
  auto it = buttons_.find(name);
  return it != buttons_.end() && it->second.held;
}

void Input::press(std::string_view name) {
  if (observer_) observer_("press", name, 0);
  auto it = buttons_.find(name);
  if (it == buttons_.end()) it = buttons_.emplace(std::string(name), Button{}).first;
  // pendingUp is left alone, so a release followed by a press before the next frame shows both
  // edges and ends held.
  it->second.pendingDown = true;
  it->second.pendingHeld = true;
}

void Input::release(std::string_view name) {
  auto it = buttons_.find(name);
  if (it == buttons_.end()) return;
  Button& b = it->second;
  // A release only counts for a button that is or will be held.
  if (b.held || b.pendingDown) {
    if (observer_) observer_("release", name, 0);
    // pendingDown stays set: a press and release between two frames still gives down and up
    // together, with held false.
    b.pendingUp = true;
    b.pendingHeld = false;
  }
}

void Input::setAxis(std::string_view name, float value) {
  value = std::clamp(value, -1.0f, 1.0f);
  auto it = axes_.find(name);
  if (it == axes_.end()) it = axes_.emplace(std::string(name), Axis{}).first;
  Axis& a = it->second;
  // Compares with the latest fed value, so the observer isn't told of repeats: feeding 0.5 twice
  // reports once.
  const float before = a.pending ? a.pendingValue : a.value;
  if (observer_ && before != value) observer_("axis", name, value);
  a.pendingValue = value;
  a.pending = true;
}

void Input::releaseAll() {
  for (auto& [name, b] : buttons_)
    if (b.held || b.pendingDown) {
      if (observer_) observer_("release", name, 0);
      b.pendingUp = true;
      b.pendingHeld = false;
    }
  for (auto& [name, a] : axes_)
    if (a.published) setAxis(name, 0.0f);
}

void Input::beginFrame() {
  for (auto& [name, b] : buttons_) {
    b.down = b.pendingDown;
    b.up = b.pendingUp;
    b.held = b.pendingHeld;
    // Edges last one frame; pendingHeld is kept, so a button stays held until released.
    b.pendingDown = b.pendingUp = false;
  }
  for (auto& [name, a] : axes_)
    if (a.pending) {
      a.value = a.pendingValue;
      a.pending = false;
      a.published = true;
    }
}

}  // namespace eng
