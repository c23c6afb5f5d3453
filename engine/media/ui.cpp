// Buttons, sliders and hit testing on the scaled canvas.
#include "engine/media/ui.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"

namespace eng {

UIRect toScreen(const UIRect& r, float w, float h) {
  const float sx = w / kCanvasWidth, sy = h / kCanvasHeight;
  return {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
}

void Button::Click() {
  if (!isActiveAndEnabled() || !interactable) return;
  // A click whose bindings lead back to it is cut by the engine, which names this button.
  const Engine::CallStep step(engine(), object(), "Click");
  if (step.entered()) onClick.invoke();
}

void Slider::setValue(float v) {
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  value_ = std::clamp(v, lo, hi);
}

float Wheel::turn() const {
  const float z = toEulerDegrees(object().rotation()).z;
  return z >= 360 ? z - 360 : z;
}

float Wheel::sectorAngle(int k) const {
  const float step = sectors() > 0 ? 360.0f / static_cast<float>(sectors()) : 0;
  return std::fmod(turn() - step * static_cast<float>(k) + 720.0f, 360.0f);
}

int Wheel::sectorAtPointer() const {
  const int n = sectors();
  if (n == 0) return -1;
  // The pointer sees the sector whose middle lies nearest straight up.
  const float step = 360.0f / static_cast<float>(n);
  return static_cast<int>(std::lround(turn() / step)) % n;
}

void elementsInDrawOrder(Engine& e, std::vector<UIElement*>& out) { e.findObjectsOfType(out); }

bool blocksClicks(const UIElement& el) {
  if (dynamic_cast<const Text*>(&el)) return false;
  if (auto* img = dynamic_cast<const Image*>(&el)) return img->blocksClicks && img->color.a > 0;
  return true;
}

namespace {
Button* handlerOf(GameObject& o) {
  for (GameObject* at = &o; at; at = at->parent())
    if (auto* b = at->getComponent<Button>()) return b;
  return nullptr;
}
}  // namespace

UIHit hitAt(Engine& e, float px, float py, float w, float h) {
  std::vector<UIElement*> elements;
  elementsInDrawOrder(e, elements);
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    UIElement* el = *it;
    if (!el->isActiveAndEnabled() || !blocksClicks(*el) || !toScreen(el->rect, w, h).contains(px, py)) continue;
    return {el, handlerOf(el->object())};
  }
  return {};
}

Button* buttonAt(Engine& e, float px, float py, float w, float h) {
  Button* b = hitAt(e, px, py, w, h).button;
  return b && b->isActiveAndEnabled() && b->interactable ? b : nullptr;
}

namespace {
UIHit hitAtCentre(Engine& e, const Button& b, float w, float h) {
  const UIRect r = toScreen(b.rect, w, h);
  return hitAt(e, r.x + r.w / 2, r.y + r.h / 2, w, h);
}
}  // namespace

bool reachable(Engine& e, const Button& b, float w, float h) {
  if (!b.isActiveAndEnabled() || !b.interactable) return false;
  return hitAtCentre(e, b, w, h).button == &b;
}

Button* clickAt(Engine& e, float px, float py, float w, float h) {
  Button* b = buttonAt(e, px, py, w, h);
  if (b) b->Click();
  return b;
}

bool clickButton(Engine& e, Button& b, UIElement** covering) {
  if (covering) *covering = nullptr;
  if (!b.isActiveAndEnabled() || !b.interactable) return false;
  const UIHit hit = hitAtCentre(e, b, kCanvasWidth, kCanvasHeight);
  if (hit.button != &b) {
    if (covering) *covering = hit.element;
    return false;
  }
  b.Click();
  return true;
}

}  // namespace eng
