// Buttons, sliders, the layering of modal panels and hit testing on the scaled canvas.
#include "engine/media/ui.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/suggest.h"

namespace eng {

// Each axis scales on its own: in a 640 x 720 window, {100, 40, 200, 80} becomes {50, 40, 100,
// 80}.
UIRect toScreen(const UIRect& r, float w, float h) {
  const float sx = w / kCanvasWidth, sy = h / kCanvasHeight;
  return {r.x * sx, r.y * sy, r.w * sx, r.h * sy};
}

std::string unknownSpriteDetail(const std::string& sprite) {
  if (sprite.empty()) return {};
  for (const char* n : kSpriteNames)
    if (sprite == n) return {};
  const std::vector<std::string> names(std::begin(kSpriteNames), std::end(kSpriteNames));
  std::string near = suggestion(sprite, names);
  if (near.empty()) {
    near = "; the names are";
    for (size_t i = 0; i < names.size(); ++i) near += (i ? ", \"" : " \"") + names[i] + "\"";
  }
  return ": \"" + sprite + "\" is none of them" + near;
}

void Button::Click() {
  if (!isActiveAndEnabled() || !interactable) return;
  // A click whose bindings lead back to it is cut by the engine, which names this button.
  const Engine::CallStep step(engine(), object(), "Click");
  if (step.entered()) onClick.invoke();
}

void Slider::setValue(float v) {
  // The limits are sorted first because std::clamp needs its lower bound not above the upper; with
  // limits 1 and 0, a value of 3 becomes 1.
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

void Image::onEnable() {
  // Every image is counted, so that one made modal after it was shown still has its place.
  shownOrder_ = ++mediaOf(engine()).imageShowings;
}

const Image* modalPanelOf(const UIElement& el) {
  for (const GameObject* at = &el.object(); at; at = at->parent())
    if (auto* img = at->getComponent<Image>(); img && img->modal && img->isActiveAndEnabled()) return img;
  return nullptr;
}

void elementsInDrawOrder(Engine& e, std::vector<UIElement*>& out) {
  const size_t first = out.size();
  e.findObjectsOfType(out);
  const bool anyModal = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), [](const UIElement* el) {
    auto* img = dynamic_cast<const Image*>(el);
    return img && img->modal && img->isActiveAndEnabled();
  });
  if (!anyModal) return;
  // Each element's layer: 0 for the plain canvas, else when its panel was shown. Sorting by
  // (layer, place in the order found) keeps the order within a layer; the buffer is kept
  // between calls, so a steady frame allocates nothing here.
  struct Entry {
    uint64_t layer;
    size_t at;
    UIElement* el;
  };
  thread_local std::vector<Entry> entries;
  entries.clear();
  for (size_t i = first; i < out.size(); ++i) {
    // The latest showing along the element's chain of modal panels: a panel inside another lies
    // over it even when the outer one was shown again after it.
    uint64_t layer = 0;
    for (const GameObject* at = &out[i]->object(); at; at = at->parent())
      if (auto* img = at->getComponent<Image>(); img && img->modal && img->isActiveAndEnabled())
        layer = std::max(layer, img->shownOrder());
    entries.push_back({layer, i, out[i]});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.layer != b.layer ? a.layer < b.layer : a.at < b.at; });
  for (size_t i = 0; i < entries.size(); ++i) out[first + i] = entries[i].el;
}

bool onOpaquePanel(const std::vector<UIElement*>& order, size_t at) {
  const UIRect& r = order[at]->rect;
  for (size_t i = 0; i < at; ++i) {
    const UIElement* el = order[i];
    if (!el->isActiveAndEnabled()) continue;
    const bool solid = dynamic_cast<const RawImage*>(el) || (dynamic_cast<const Image*>(el) && el->color.a >= 0.7f);
    const UIRect& p = el->rect;
    if (solid && p.x <= r.x && p.y <= r.y && p.x + p.w >= r.x + r.w && p.y + p.h >= r.y + r.h) return true;
  }
  return false;
}

const Image* topModalPanel(Engine& e) {
  thread_local std::vector<Image*> images;
  images.clear();
  e.findObjectsOfType(images);
  const Image* top = nullptr;
  for (const Image* img : images)
    if (img->modal && img->isActiveAndEnabled() && (!top || img->shownOrder() > top->shownOrder())) top = img;
  return top;
}

bool blocksClicks(const UIElement& el) {
  if (dynamic_cast<const Text*>(&el)) return false;
  if (auto* img = dynamic_cast<const Image*>(&el)) return img->blocksClicks && img->color.a > 0;
  return true;
}

namespace {
// Climbs from the object through its parents, so a click on a button's child image finds that
// button. The nearest one is returned even when disabled, and buttonAt then rejects it without
// trying ancestors further up.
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
    if (!el->isActiveAndEnabled()) continue;
    const bool inside = toScreen(el->rect, w, h).contains(px, py);
    if (auto* img = dynamic_cast<Image*>(el); img && img->modal) {
      // Everything drawn before a modal panel lies under it, wherever the point is.
      if (inside) return {el, handlerOf(el->object())};
      return {el, nullptr};
    }
    if (!blocksClicks(*el) || !inside) continue;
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
  // Compares handlers, not elements, so a child image covering the centre still counts as reaching
  // `b`.
  return hitAtCentre(e, b, w, h).button == &b;
}

Button* clickAt(Engine& e, float px, float py, float w, float h) {
  Button* b = buttonAt(e, px, py, w, h);
  if (b) b->Click();
  return b;
}

bool clickButton(Engine& e, Button& b, UIElement** covering) {
  // Cleared before the early return, so an inactive button reports no covering element.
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
